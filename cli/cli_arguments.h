// What the command line asks for, read with Qt's parser.
#pragma once

#include <QString>
#include <QStringList>

namespace nelvo::cli {

struct CliRequest {
    enum class Kind { Repair, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    // Repair: the output folder and the files, as given.
    QString output_dir;
    QStringList files;
    // Help: the full help text. UsageError: what was wrong.
    QString text;
};

// `arguments` begins with the program's own path.
CliRequest parse_arguments(const QStringList& arguments);

// The short reminder printed after a usage error.
QString usage_hint();

}  // namespace nelvo::cli
