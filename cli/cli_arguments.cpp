#include "cli_arguments.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace nelvo::cli {

namespace {

const char* const DESCRIPTION =
    "Repairs PDF files whose cross-reference table or trailer is missing or damaged. Each\n"
    "repaired copy goes into DIR under the input's own name (a later input with an earlier\n"
    "one's name gets \"name (2).pdf\"); the inputs are only read.\n"
    "\n"
    "Exit status: 0 when every file was repaired, 1 when some were not (or Ctrl-C stopped\n"
    "the batch before its end), 2 for a usage error or a failure of the file system.";

}  // namespace

QString usage_hint() {
    const QString name = QCoreApplication::applicationName();
    return "Usage: " + name + " -o DIR FILE...\nTry '" + name + " --help' for more information.";
}

CliRequest parse_arguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(DESCRIPTION);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption output_dir({"o", "output-dir"},
                                        "Folder that receives the repaired copies; it is created "
                                        "when missing.",
                                        "DIR");
    parser.addOption(output_dir);
    parser.addPositionalArgument("FILE", "PDF files to repair, in the order given.", "FILE...");

    CliRequest request;
    if (!parser.parse(arguments)) {
        request.text = parser.errorText();
        return request;
    }
    if (parser.isSet(help) || parser.isSet("help-all")) {
        request.kind = CliRequest::Kind::Help;
        // Qt names the program by the path it was started with; the usage
        // line reads better with the bare name.
        request.text = parser.helpText();
        const qsizetype end_of_usage = request.text.indexOf('\n');
        if (end_of_usage > 0) {
            request.text.replace(
                0, end_of_usage,
                "Usage: " + QCoreApplication::applicationName() + " -o DIR FILE...");
        }
        while (request.text.endsWith('\n')) request.text.chop(1);
        return request;
    }
    if (parser.isSet(version)) {
        request.kind = CliRequest::Kind::Version;
        return request;
    }
    request.output_dir = parser.value(output_dir);
    request.files = parser.positionalArguments();
    if (request.output_dir.isEmpty()) {
        request.text = "No output folder given: name one with -o DIR.";
    } else if (request.files.isEmpty()) {
        request.text = "No file given.";
    } else {
        request.kind = CliRequest::Kind::Repair;
    }
    return request;
}

}  // namespace nelvo::cli
