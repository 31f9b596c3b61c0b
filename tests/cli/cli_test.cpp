// nelvo-pdf-repair-cli started as a process, as a script would: its lines,
// its exit statuses, and Ctrl-C during a batch.
#include <QByteArray>
#include <QFile>
#include <QThread>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

#ifndef _WIN32
#include <sys/stat.h>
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
    return nelvo::testing::repairable_with_stream(size);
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

#ifndef _WIN32
// Waits until the process has taken a signal sent to it: on Linux, until the
// signal no longer shows as pending; elsewhere, a moment.
void wait_until_delivered(pid_t pid, int signal_number) {
#ifdef __linux__
    for (int tries = 0; tries < 10000; ++tries) {
        QFile status(QString("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.startsWith("ShdPnd:")) continue;
            const qulonglong pending = line.mid(7).trimmed().toULongLong(nullptr, 16);
            if ((pending & (1ull << (signal_number - 1))) == 0) return;
        }
        QThread::usleep(100);
    }
#else
    (void)pid;
    (void)signal_number;
    QTest::qSleep(2);
#endif
}
#endif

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

    // The second input stands where the first one's copy would go, and a
    // third is named like the first one's renamed copy.
    void copies_never_land_on_inputs() {
        file("d1/a.pdf", repairable(1000));
        file("d2/a.pdf", repairable(2000));
        file("x/a.pdf", repairable(3000));
        const Run result = run({"-o", "d2", "d1/a.pdf", "d2/a.pdf", "x/a.pdf"});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out.last(), "Done. 3 of 3 file(s) repaired.");
        QCOMPARE(entries("d2"),
                 (std::vector<std::string>{"a (2).pdf", "a (3).pdf", "a (4).pdf", "a.pdf"}));
        QVERIFY(read_file(*dir / "d2" / "a.pdf") == repairable(2000));
        QVERIFY(read_file(*dir / "d2" / "a (2).pdf") == expected_copy(repairable(1000)));
        QVERIFY(read_file(*dir / "d2" / "a (3).pdf") == expected_copy(repairable(2000)));
        QVERIFY(read_file(*dir / "d2" / "a (4).pdf") == expected_copy(repairable(3000)));
    }

    // A file of the user's already in the output folder: replaced by
    // default, kept with -n, never replaced when read-only.
    void existing_files_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("read_only");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<int>("status");
        QTest::newRow("replaced") << QStringList{} << false << QStringList{"a.pdf", "b.pdf"} << 0;
        QTest::newRow("-n") << QStringList{"-n"} << false
                            << QStringList{"a (2).pdf", "a.pdf", "b.pdf"} << 0;
        QTest::newRow("--no-replace") << QStringList{"--no-replace"} << false
                                      << QStringList{"a (2).pdf", "a.pdf", "b.pdf"} << 0;
        QTest::newRow("read-only") << QStringList{} << true << QStringList{"a.pdf", "b.pdf"} << 1;
        QTest::newRow("read-only, -n")
            << QStringList{"-n"} << true << QStringList{"a (2).pdf", "a.pdf", "b.pdf"} << 0;
    }
    void existing_files() {
        QFETCH(QStringList, options);
        QFETCH(bool, read_only);
        QFETCH(QStringList, copies);
        QFETCH(int, status);
        file("in/a.pdf", repairable());
        file("in/b.pdf", repairable(2000));
        const std::string theirs = "the user's own file\n";
        file("out/a.pdf", theirs);
        if (read_only) fs::permissions(*dir / "out" / "a.pdf", fs::perms::owner_read);

        const Run result = run(options + QStringList{"-o", "out", "in/a.pdf", "in/b.pdf"});
        QCOMPARE(result.status, status);
        std::vector<std::string> expected;
        for (const QString& copy : copies) expected.push_back(copy.toStdString());
        QCOMPARE(entries("out"), expected);
        const bool replaced = options.isEmpty() && !read_only;
        QVERIFY(read_file(*dir / "out" / "a.pdf") ==
                (replaced ? expected_copy(repairable()) : theirs));
        if (read_only && options.isEmpty()) {
            const QString note =
                QString::fromStdString(nelvo::messages::read_only_output_note("a.pdf"));
            QVERIFY2(result.out.contains("FAIL a.pdf -- " + note), qPrintable(result.out.join('\n')));
        }
        fs::permissions(*dir / "out" / "a.pdf", fs::perms::owner_all);
    }

    // Only regular files are read; nothing blocks (run() gives up after a
    // minute, and a FIFO without a writer would block its reader for ever).
    void inputs_that_are_no_regular_file_data() {
        QTest::addColumn<QString>("input");
#ifndef _WIN32
        QTest::newRow("a FIFO") << "pipe.pdf";
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("/dev/null") << "/dev/null";
#endif
    }
    void inputs_that_are_no_regular_file() {
#ifdef _WIN32
        QSKIP("FIFOs and devices in the file system are POSIX things");
#else
        QFETCH(QString, input);
        QVERIFY(::mkfifo((dir->path() / "pipe.pdf").c_str(), 0600) == 0);
        const Run result = run({"-o", "out", input});
        QCOMPARE(result.status, 2);
        QCOMPARE(result.err,
                 QStringList{"ERROR: Cannot read \"" + input +
                             "\": it is not a regular file (a device, a pipe or a socket), so it "
                             "is not read"});
        QVERIFY(!fs::exists(*dir / "out"));
#endif
    }

    // A file name that is no valid UTF-8 reaches the program as bytes, and
    // its copy bears the same bytes.
    void names_arrive_as_the_platform_gives_them() {
#ifdef _WIN32
        QSKIP("the bytes of a POSIX name; Windows hands over UTF-16");
#else
        const std::string name = "r\xe9sum\xe9.pdf";  // Latin-1
        write_file(dir->path() / name, repairable());
        QProcess process;
        process.setWorkingDirectory(QString::fromStdU16String(dir->path().u16string()));
        process.start("bash", {"-c", R"sh(exec "$0" -o out "$(printf 'r\351sum\351.pdf')")sh",
                               NELVO_CLI_PATH});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains(QByteArray("OK  ") + name.c_str()), out.constData());
        QCOMPARE(entries("out"), std::vector<std::string>{name});
        QVERIFY(read_file(*dir / "out" / name) == expected_copy(repairable()));
#endif
    }

    // Standard output piped into a program that ends after the first line:
    // the batch goes on to its end and writes every copy.
    void a_closed_output_pipe_does_not_end_the_batch() {
#ifdef _WIN32
        QSKIP("SIGPIPE is a POSIX signal");
#else
        const QStringList names = {"a.pdf", "b.pdf", "c.pdf"};
        for (const QString& name : names) file(name.toStdString(), repairable(8'000'000));
        QProcess process;
        process.setWorkingDirectory(QString::fromStdU16String(dir->path().u16string()));
        process.start("bash", QStringList{"-c", R"sh("$0" "$@" | head -n 1; exit ${PIPESTATUS[0]})sh",
                                          NELVO_CLI_PATH, "-o", "out"} +
                                  names);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardOutput(), QByteArray("Repairing 3 file(s)...\n"));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(entries("out"), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
        for (const QString& name : names) {
            QVERIFY(read_file(*dir / "out" / name.toStdString()) ==
                    expected_copy(repairable(8'000'000)));
        }
#endif
    }

    // A signal while the first of five larger files is written: "Stopping..."
    // once, the file under way finished, the rest not started, the summary
    // counting only the files processed. A second signal ends the program at
    // once, and leaves no partial copy behind.
    void stop_signals_data() {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<bool>("twice");
#ifndef _WIN32
        for (const auto& [name, number] :
             {std::pair{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}}) {
            QTest::newRow((std::string(name) + " once").c_str()) << number << false;
            QTest::newRow((std::string(name) + " twice").c_str()) << number << true;
        }
#endif
    }
    void stop_signals() {
#ifdef _WIN32
        QSKIP("sends POSIX signals to the process");
#else
        QFETCH(int, signal_number);
        QFETCH(bool, twice);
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
        // The line comes just before the copy is written.
        const auto pid = static_cast<pid_t>(process.processId());
        ::kill(pid, signal_number);
        if (twice) {
            // Once the first has been taken, or the system merges the two.
            wait_until_delivered(pid, signal_number);
            ::kill(pid, signal_number);
        }
        QVERIFY(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.readAllStandardError(), QByteArray());

        // Whatever is in the output folder is a whole copy, under its name.
        const std::string copy = expected_copy(input);
        const std::vector<std::string> written = entries("out");
        for (std::size_t i = 0; i < written.size(); ++i) {
            QCOMPARE(written[i], names[static_cast<qsizetype>(i)].toStdString());
            QVERIFY(read_file(*dir / "out" / written[i]) == copy);
        }
        if (twice) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            QVERIFY2(written.size() < 2, "the second signal did not end the batch at once");
            return;
        }

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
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
        QCOMPARE(written.size(), static_cast<std::size_t>(done));
#endif
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
