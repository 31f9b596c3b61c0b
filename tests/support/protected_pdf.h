// A damaged file protected by a password, made by qpdf from a fixture:
// ghostscript.pdf encrypted with AES-256 under the user password
// PROTECTED_PASSWORD, its objects packed into object streams so that nothing
// of it can be read without the password, then cut before its last
// "startxref" so that its index is lost.
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace nelvo::testing {

inline const QString PROTECTED_PASSWORD = QStringLiteral("secret");

// Writes the file to `path`; an empty text when it is there, else what went
// wrong.
inline QString write_protected_pdf(const QString& path) {
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    if (qpdf.isEmpty()) return "qpdf is needed to make a file protected by a password";
    const QString whole = path + ".whole";
    QProcess process;
    process.start(
        qpdf, {"--encrypt", PROTECTED_PASSWORD, "owner", "256", "--", "--object-streams=generate",
               QStringLiteral(NELVO_TEST_DATA_DIR) + "/ghostscript.pdf", whole});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return "qpdf failed: " + QString::fromLocal8Bit(process.readAllStandardError());
    }
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly)) return "cannot read " + whole;
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(whole);
    const qsizetype cut = bytes.lastIndexOf("startxref");
    if (cut <= 0) return "no startxref in " + whole;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.left(cut)) != cut) {
        return "cannot write " + path;
    }
    return {};
}

}  // namespace nelvo::testing
