// nelvo-pdf-repair-cli started as a process, as a script would: its lines,
// its exit statuses, and Ctrl-C during a batch.
#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;
using nelvo::testing::read_file;
using nelvo::testing::TempDir;
using nelvo::testing::write_file;

namespace {

std::string repairable(std::size_t size = 1000) {
    return nelvo::testing::repairable_with_filler(size);
}

const char* const UNREPAIRABLE = "no objects in here\n";

std::string expected_copy(const std::string& input) {
    const nelvo::detail::RepairPlan plan = nelvo::detail::plan_repair(input);
    return plan.prefix + input + plan.suffix;
}

const QString FOUND = "Found 3 object(s); using object 1 as the document root.";
const QString OK_NOTE = QString::fromStdString(nelvo::messages::rebuilt_note(3, 1));
const QString FAIL_NOTE = QString::fromStdString(nelvo::messages::no_objects_note());
// A name outside ASCII, which must travel through UTF-16 unchanged.
const fs::path WIDE_NAME = u"r\u00e9sum\u00e9 \u6587.pdf";
const QString WIDE = QString::fromStdU16String(WIDE_NAME.u16string());
const QString USAGE = "Usage: nelvo-pdf-repair-cli -o DIR FILE...";

QStringList lines_of(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

struct Run {
    int status = -1;
    QStringList out;
    QStringList err;
};

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir;

    // Runs the program in the test's folder, so that the names it prints
    // are the relative ones given.
    Run run(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdU16String(dir->path().u16string()));
        process.start(NELVO_CLI_PATH, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            qWarning("the program did not end normally");
            return {};
        }
        return {process.exitCode(), lines_of(process.readAllStandardOutput()),
                lines_of(process.readAllStandardError())};
    }

    void file(const std::string& relative, const std::string& data) {
        fs::create_directories((*dir / relative).parent_path());
        write_file(*dir / relative, data);
    }

    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::exists(*dir / folder)) return names;
        for (const auto& entry : fs::directory_iterator(*dir / folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private slots:
    void init() { dir = std::make_unique<TempDir>(); }
    void cleanup() { dir.reset(); }

    void prints_the_batch_and_answers_with_its_status_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("status");

        QTest::newRow("every file repaired") << QStringList{"-o", "out", "a.pdf", "b.pdf"}
                                             << QStringList{"Repairing 2 file(s)...",
                                                            "Repairing a.pdf...",
                                                            FOUND,
                                                            "Repairing b.pdf...",
                                                            FOUND,
                                                            "OK  a.pdf -- " + OK_NOTE,
                                                            "OK  b.pdf -- " + OK_NOTE,
                                                            "",
                                                            "Done. 2 of 2 file(s) repaired."}
                                             << 0;
        QTest::newRow("one not repaired, long option")
            << QStringList{"--output-dir", "out", "a.pdf", "bad.pdf", "b.pdf"}
            << QStringList{"Repairing 3 file(s)...",
                           "Repairing a.pdf...",
                           FOUND,
                           "Repairing bad.pdf...",
                           "Repairing b.pdf...",
                           FOUND,
                           "OK  a.pdf -- " + OK_NOTE,
                           "FAIL bad.pdf -- " + FAIL_NOTE,
                           "OK  b.pdf -- " + OK_NOTE,
                           "",
                           "Done. 2 of 3 file(s) repaired."}
            << 1;
        QTest::newRow("none repaired")
            << QStringList{"-o", "out", "bad.pdf"}
            << QStringList{"Repairing 1 file(s)...", "Repairing bad.pdf...",
                           "FAIL bad.pdf -- " + FAIL_NOTE, "", "Done. 0 of 1 file(s) repaired."}
            << 1;
        QTest::newRow("a name outside ASCII") << QStringList{"-o", "out", WIDE}
                                              << QStringList{"Repairing 1 file(s)...",
                                                             "Repairing " + WIDE + "...",
                                                             FOUND,
                                                             "OK  " + WIDE + " -- " + OK_NOTE,
                                                             "",
                                                             "Done. 1 of 1 file(s) repaired."}
                                              << 0;
        QTest::newRow("a name like an option after --")
            << QStringList{"-o", "out", "--", "-dash.pdf"}
            << QStringList{"Repairing 1 file(s)...",
                           "Repairing -dash.pdf...",
                           FOUND,
                           "OK  -dash.pdf -- " + OK_NOTE,
                           "",
                           "Done. 1 of 1 file(s) repaired."}
            << 0;
    }
    void prints_the_batch_and_answers_with_its_status() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QFETCH(int, status);
        file("a.pdf", repairable());
        file("b.pdf", repairable(2000));
        file("-dash.pdf", repairable());
        file("bad.pdf", UNREPAIRABLE);
        write_file(dir->path() / WIDE_NAME, repairable());

        const Run result = run(arguments);
        QCOMPARE(result.out, expected);
        QCOMPARE(result.err, QStringList{});
        QCOMPARE(result.status, status);
        if (arguments.contains(WIDE)) {
            QVERIFY(fs::exists(dir->path() / "out" / WIDE_NAME));
        }
        if (arguments.contains("b.pdf")) {
            QVERIFY(read_file(*dir / "out" / "b.pdf") == expected_copy(repairable(2000)));
        }
        QVERIFY(read_file(*dir / "bad.pdf") == UNREPAIRABLE);
    }

    void inputs_with_one_name_get_copies_of_their_own() {
        file("x/report.pdf", repairable(1000));
        file("y/report.pdf", repairable(2000));
        const Run result = run({"-o", "out", "x/report.pdf", "y/report.pdf"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out.mid(0, 5),
                 (QStringList{"Repairing 2 file(s)...", "Repairing report.pdf...", FOUND,
                              "Repairing report.pdf...", FOUND}));
        QCOMPARE(entries("out"), (std::vector<std::string>{"report (2).pdf", "report.pdf"}));
        QVERIFY(read_file(*dir / "out" / "report (2).pdf") == expected_copy(repairable(2000)));
    }

    void help_and_version_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
        QTest::newRow("--version") << "--version";
        QTest::newRow("-v") << "-v";
    }
    void help_and_version() {
        QFETCH(QString, option);
        const Run result = run({option});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QStringList{});
        if (option.contains('v')) {
            QCOMPARE(result.out, QStringList{"nelvo-pdf-repair-cli " NELVO_VERSION});
            return;
        }
        QVERIFY(!result.out.isEmpty());
        QCOMPARE(result.out.first(), USAGE);
        const QString text = result.out.join('\n');
        QVERIFY(text.contains("-o, --output-dir <DIR>"));
        QVERIFY(text.contains("Exit status: 0 when every file was repaired, 1 when some were not"));
    }

    void usage_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown short option")
            << QStringList{"-x", "-o", "out", "a.pdf"} << "ERROR: Unknown option 'x'.";
        QTest::newRow("unknown long option")
            << QStringList{"--bogus", "-o", "out", "a.pdf"} << "ERROR: Unknown option 'bogus'.";
        QTest::newRow("no -o") << QStringList{"a.pdf"}
                               << "ERROR: No output folder given: name one with -o DIR.";
        QTest::newRow("empty -o") << QStringList{"-o", "", "a.pdf"}
                                  << "ERROR: No output folder given: name one with -o DIR.";
        QTest::newRow("-o without its value")
            << QStringList{"a.pdf", "-o"} << "ERROR: Missing value after '-o'.";
        QTest::newRow("no file") << QStringList{"-o", "out"} << "ERROR: No file given.";
        QTest::newRow("nothing at all")
            << QStringList{} << "ERROR: No output folder given: name one with -o DIR.";
    }
    void usage_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        file("a.pdf", repairable());
        const Run result = run(arguments);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.out, QStringList{});
        QCOMPARE(
            result.err,
            (QStringList{error, USAGE, "Try 'nelvo-pdf-repair-cli --help' for more information."}));
        QVERIFY(!fs::exists(*dir / "out"));
    }

    // A failure of the file system ends the batch at once: the lines so far,
    // one ERROR line on standard error, no summary, status 2.
    void file_system_failures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("an input that is a folder")
            << QStringList{"-o", "out", "folder"}
            << QStringList{"Repairing 1 file(s)...", "Repairing folder..."}
            << "ERROR: Cannot read \"folder\": it is a folder, not a file";
        QTest::newRow("a missing second input")
            << QStringList{"-o", "out", "a.pdf", "missing.pdf", "b.pdf"}
            << QStringList{"Repairing 3 file(s)...", "Repairing a.pdf...", FOUND,
                           "Repairing missing.pdf..."}
            << "ERROR: Cannot read \"missing.pdf\": ";
        QTest::newRow("an output folder blocked by a file")
            << QStringList{"-o", "a.pdf/out", "b.pdf"}
            << QStringList{"Repairing 1 file(s)...", "Repairing b.pdf...", FOUND}
            << "ERROR: Cannot create the folder \"a.pdf/out\": ";
    }
    void file_system_failures() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        file("a.pdf", repairable());
        file("b.pdf", repairable());
        fs::create_directories(*dir / "folder");

        const Run result = run(arguments);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.out, expected);
        QCOMPARE(result.err.size(), 1);
        QVERIFY2(result.err.first().startsWith(error), qPrintable(result.err.first()));
        QVERIFY(read_file(*dir / "a.pdf") == repairable());
        // Copies written before the failure stay; the rest are not started.
        if (arguments.contains("missing.pdf")) {
            QCOMPARE(entries("out"), std::vector<std::string>{"a.pdf"});
        }
    }

    // Ctrl-C while the first of five larger files is written: "Stopping..."
    // once, the file under way finished, the rest not started, the summary
    // counting only the files processed. A second Ctrl-C changes nothing.
    void ctrl_c_stops_between_files() {
#ifdef _WIN32
        QSKIP("sends SIGINT to the process, which needs POSIX");
#else
        const QStringList names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
        const std::string input = repairable(32'000'000);
        for (const QString& name : names) file(name.toStdString(), input);

        QProcess process;
        process.setWorkingDirectory(QString::fromStdU16String(dir->path().u16string()));
        process.start(NELVO_CLI_PATH, QStringList{"-o", "out"} + names);
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("Found") && process.state() == QProcess::Running) {
            process.waitForReadyRead(10000);
            out += process.readAllStandardOutput();
        }
        QVERIFY(out.contains("Found"));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QTest::qSleep(20);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        out += process.readAllStandardOutput();
        QCOMPARE(process.readAllStandardError(), QByteArray());

        QStringList lines = lines_of(out);
        QCOMPARE(lines.count("Stopping..."), 1);
        const qsizetype stopping = lines.indexOf("Stopping...");
        QVERIFY(stopping > lines.indexOf(FOUND));
        lines.removeAt(stopping);

        const qsizetype done =
            lines.filter(QRegularExpression("^Repairing .\\.pdf\\.\\.\\.$")).size();
        QVERIFY2(done >= 1 && done < names.size(), qPrintable(lines.join('\n')));
        QStringList expected = {"Repairing 5 file(s)..."};
        for (qsizetype i = 0; i < done; ++i) expected << "Repairing " + names[i] + "..." << FOUND;
        for (qsizetype i = 0; i < done; ++i) expected << "OK  " + names[i] + " -- " + OK_NOTE;
        expected << "" << QString("Done. %1 of %1 file(s) repaired.").arg(done);
        QCOMPARE(lines, expected);
        QCOMPARE(process.exitCode(), 1);

        std::vector<std::string> copies;
        for (qsizetype i = 0; i < done; ++i) copies.push_back(names[i].toStdString());
        QCOMPARE(entries("out"), copies);
        const std::string copy = expected_copy(input);
        for (const std::string& name : copies) QVERIFY(read_file(*dir / "out" / name) == copy);
#endif
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
