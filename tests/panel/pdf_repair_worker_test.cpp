// PdfRepairWorker under a real thread: which signals arrive, in which order,
// queued to a receiver on the main thread, and how a stop is honoured.
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf_repair_ui.h"
#include "protected_pdf.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace fs = std::filesystem;
using nelvo::BatchResults;
using nelvo::PdfRepairWorker;
using nelvo::testing::read_file;
using nelvo::testing::TempDir;
using nelvo::testing::write_file;

namespace {

const QString FOUND_LINE = "Found 3 object(s); using object 1 as the document root.";

std::string repairable(std::size_t size = 1000) {
    return nelvo::testing::repairable_with_filler(size);
}

std::string expected_copy(const std::string& input) {
    const nelvo::detail::RepairPlan plan = nelvo::detail::plan_repair(input);
    return plan.prefix + input + plan.suffix;
}

QString qpath(const fs::path& path) { return nelvo::to_qstring(path); }

}  // namespace

// Receives the worker's signals on the main thread and writes each down as
// one line: "log {line}", "progress {done}/{total}", "finished {pairs}" or
// "failed {message}".
class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(PdfRepairWorker& worker) {
        connect(&worker, &PdfRepairWorker::log_message, this,
                [this](const QString& line) { note("log " + line); });
        connect(&worker, &PdfRepairWorker::progress, this, [this](int done, int total) {
            note(QString("progress %1/%2").arg(done).arg(total));
        });
        connect(&worker, &PdfRepairWorker::finished_ok, this, [this](BatchResults batch) {
            results = std::move(batch);
            note(QString("finished %1").arg(results.size()));
            end();
        });
        connect(&worker, &PdfRepairWorker::failed, this, [this](const QString& message) {
            note("failed " + message);
            end();
        });
    }

    // Runs the main thread's event loop until the final signal has been
    // handled; a loop, not polling, so that each signal is handled as soon as
    // it arrives.
    bool wait_for_end() {
        if (!ended) {
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return ended;
    }

    QStringList events;
    BatchResults results;
    bool ended = false;
    bool all_on_main_thread = true;
    bool event_after_end = false;

private:
    QEventLoop loop;

    void end() {
        ended = true;
        loop.quit();
    }

    void note(const QString& event) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            all_on_main_thread = false;
        }
        if (ended) event_after_end = true;
        events << event;
    }
};

class PdfRepairWorkerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir;

    QString input(const std::string& name, const std::string& data) {
        write_file(*dir / name, data);
        return qpath(*dir / name);
    }
    QString out() const { return qpath(*dir / "out"); }

    // Waits for the final signal and the end of the thread, then lets any
    // stray event through so that the recorder would see it.
    static void finish(PdfRepairWorker& worker, Recorder& recorder) {
        QVERIFY(recorder.wait_for_end());
        QVERIFY(worker.wait(60000));
        QCoreApplication::processEvents();
        QVERIFY(!recorder.event_after_end);
        QVERIFY(recorder.all_on_main_thread);
    }

    // The events of a batch whose first `done` files of `total` repairable
    // ones were processed, ending in finished.
    static QStringList batch_events(const QStringList& names, int done) {
        QStringList events;
        for (int i = 0; i < done; ++i) {
            events << "log Repairing " + names[i] + "..."
                   << "log " + FOUND_LINE << QString("progress %1/%2").arg(i + 1).arg(names.size());
        }
        events << QString("finished %1").arg(done);
        return events;
    }

private slots:
    void init() { dir = std::make_unique<TempDir>(); }
    void cleanup() { dir.reset(); }

    void full_batch_arrives_in_order_by_value() {
        const QStringList inputs = {input("a.pdf", repairable()), input("b.pdf", repairable())};
        PdfRepairWorker worker(inputs, out());
        Recorder recorder(worker);
        worker.start();
        finish(worker, recorder);

        QCOMPARE(recorder.events, batch_events({"a.pdf", "b.pdf"}, 2));
        QCOMPARE(recorder.results.size(), std::size_t{2});
        QCOMPARE(qpath(recorder.results[1].first), inputs[1]);
        QVERIFY(recorder.results[1].second.repaired());
        QCOMPARE(qpath(*recorder.results[1].second.output_path), out() + "/b.pdf");
    }

    // Each file's outcome arrives on its own as soon as the file is done:
    // after its log lines, before its progress, and long before the batch's
    // end; an input that cannot be read is told like any other.
    void each_file_is_told_when_done_data() {
        QTest::addColumn<bool>("missing_last");
        QTest::newRow("whole batch") << false;
        QTest::newRow("an input that cannot be read") << true;
    }
    void each_file_is_told_when_done() {
        QFETCH(bool, missing_last);
        QStringList inputs = {input("a.pdf", repairable()), input("junk.pdf", "no PDF\n")};
        inputs << (missing_last ? qpath(*dir / "missing.pdf") : input("c.pdf", repairable()));
        PdfRepairWorker worker(inputs, out());
        Recorder recorder(worker);
        connect(&worker, &PdfRepairWorker::file_done, &recorder,
                [&recorder](const fs::path& file, const nelvo::RepairResult& result) {
                    recorder.events
                        << QString("done %1 %2")
                               .arg(qpath(file.filename()), result.has_copy() ? "copy" : "none");
                });
        worker.start();
        finish(worker, recorder);
        QStringList expected = {
            "log Repairing a.pdf...",    "log " + FOUND_LINE,  "done a.pdf copy", "progress 1/3",
            "log Repairing junk.pdf...", "done junk.pdf none", "progress 2/3"};
        if (missing_last) {
            expected << "log Repairing missing.pdf..."
                     << "done missing.pdf none";
        } else {
            expected << "log Repairing c.pdf..."
                     << "log " + FOUND_LINE << "done c.pdf copy";
        }
        expected << "progress 3/3"
                 << "finished 3";
        QCOMPARE(recorder.events, expected);
    }

    void stop_before_start_data() {
        QTest::addColumn<int>("stops");
        QTest::newRow("once") << 1;
        QTest::newRow("twice") << 2;
    }
    void stop_before_start() {
        QFETCH(int, stops);
        PdfRepairWorker worker({input("a.pdf", repairable())}, out());
        Recorder recorder(worker);
        for (int i = 0; i < stops; ++i) worker.stop();
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events, QStringList{"finished 0"});
        QVERIFY(!fs::exists(*dir / "out"));
    }

    void empty_list_finishes_at_once() {
        PdfRepairWorker worker({}, out());
        Recorder recorder(worker);
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events, QStringList{"finished 0"});
    }

    // A stop made on the worker's thread from inside the first progress
    // signal lands exactly between the first and the second file; the second
    // call must change nothing.
    void stop_twice_after_the_first_file_acts_as_one() {
        const QStringList inputs = {input("a.pdf", repairable()), input("b.pdf", repairable()),
                                    input("c.pdf", repairable())};
        PdfRepairWorker worker(inputs, out());
        Recorder recorder(worker);
        connect(
            &worker, &PdfRepairWorker::progress, &worker,
            [&worker] {
                worker.stop();
                worker.stop();
            },
            Qt::DirectConnection);
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events, batch_events({"a.pdf", "b.pdf", "c.pdf"}, 1));
        QVERIFY(fs::exists(*dir / "out" / "a.pdf"));
        QVERIFY(!fs::exists(*dir / "out" / "b.pdf"));
    }

    // The stop as the window makes it: on the main thread, when the first
    // progress arrives, while the larger files keep the batch busy.
    void stop_from_the_main_thread_during_a_batch() {
        const QStringList names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
        QStringList inputs;
        for (const QString& name : names) {
            inputs << input(name.toStdString(), repairable(8'000'000));
        }
        PdfRepairWorker worker(inputs, out());
        Recorder recorder(worker);
        connect(&worker, &PdfRepairWorker::progress, this, [&worker] { worker.stop(); });
        worker.start();
        finish(worker, recorder);

        const int done = static_cast<int>(recorder.results.size());
        QVERIFY2(done >= 1 && done < names.size(), qPrintable(recorder.events.join('\n')));
        QCOMPARE(recorder.events, batch_events(names, done));
        for (int i = 0; i < names.size(); ++i) {
            const fs::path copy = *dir / "out" / names[i].toStdString();
            QCOMPARE(fs::exists(copy), i < done);
        }
    }

    // An input that cannot be opened is that file's result, and the batch
    // goes on; an output folder that cannot be made fails it before any file.
    void first_input_that_cannot_be_opened_is_its_result() {
        const fs::path missing = *dir / "missing.pdf";
        PdfRepairWorker worker({qpath(missing), input("b.pdf", repairable())}, out());
        Recorder recorder(worker);
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events.size(), 6);
        QCOMPARE(recorder.events.mid(0, 3),
                 (QStringList{"log Repairing missing.pdf...", "progress 1/2",
                              "log Repairing b.pdf..."}));
        QCOMPARE(recorder.events.mid(4), (QStringList{"progress 2/2", "finished 2"}));
        QCOMPARE(recorder.results[0].second.reasons,
                 (std::vector<nelvo::Reason>{nelvo::Reason::input_unreadable}));
        QVERIFY(recorder.results[1].second.repaired());
    }

    void output_folder_that_cannot_be_made_fails() {
        std::ofstream(*dir / "blocker") << "a file where the folder would go\n";
        const QString blocked = qpath(*dir / "blocker" / "out");
        std::string expected;
        try {
            nelvo::check_output_folder(*dir / "blocker" / "out");
        } catch (const nelvo::FileError& error) {
            expected = error.what();
        }
        QVERIFY(!expected.empty());
        PdfRepairWorker worker({input("b.pdf", repairable())}, blocked);
        Recorder recorder(worker);
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events, (QStringList{"failed " + QString::fromStdString(expected)}));
    }

    void batch_with_no_file_repaired_finishes_ok() {
        PdfRepairWorker worker({input("a.pdf", "nothing here\n"), input("b.pdf", "nor here\n")},
                               out());
        Recorder recorder(worker);
        worker.start();
        finish(worker, recorder);
        QCOMPARE(recorder.events,
                 (QStringList{"log Repairing a.pdf...", "progress 1/2", "log Repairing b.pdf...",
                              "progress 2/2", "finished 2"}));
        QVERIFY(!recorder.results[0].second.repaired());
        QVERIFY(!recorder.results[1].second.repaired());
    }

    // Destroying a worker whose batch runs must neither end the program nor
    // leave a half-written copy: the file under way is finished first.
    void destroying_a_running_worker_waits_for_the_file_under_way() {
        QStringList inputs;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            inputs << input(name, repairable(8'000'000));
        }
        auto worker = std::make_unique<PdfRepairWorker>(inputs, out());
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isRunning(), 10000);
        worker.reset();

        const std::string copy = expected_copy(repairable(8'000'000));
        int copies = 0;
        if (fs::exists(*dir / "out")) {
            for (const auto& entry : fs::directory_iterator(*dir / "out")) {
                QVERIFY2(entry.path().extension() == ".pdf",
                         qPrintable(qpath(entry.path().filename())));
                QVERIFY(read_file(entry.path()) == copy);
                ++copies;
            }
        }
        QVERIFY(copies < 3);
    }

    // The batch asks on its own thread and waits; the answer comes from the
    // main thread, as the window gives it.
    void password_is_asked_by_value_and_awaited() {
        const QString protected_pdf = qpath(*dir / "protected.pdf");
        const QString error = nelvo::testing::write_protected_pdf(protected_pdf);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        PdfRepairWorker worker({protected_pdf}, out());
        Recorder recorder(worker);
        QList<nelvo::PasswordRequest> requests;
        bool asked_on_main_thread = true;
        connect(&worker, &PdfRepairWorker::password_needed, &recorder,
                [&](const nelvo::PasswordRequest& request) {
                    asked_on_main_thread &=
                        QThread::currentThread() == QCoreApplication::instance()->thread();
                    requests.append(request);
                    // Wrong first, then right.
                    const std::string password =
                        requests.size() == 1 ? "wrong"
                                             : nelvo::testing::PROTECTED_PASSWORD.toStdString();
                    worker.answer_password({password, false});
                });
        worker.start();
        finish(worker, recorder);

        QVERIFY(asked_on_main_thread);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(qpath(requests[0].file), protected_pdf);
        QCOMPARE(requests[0].attempt, 1);
        QCOMPARE(requests[1].attempt, 2);
        QCOMPARE(recorder.results.size(), std::size_t{1});
        QVERIFY(recorder.results[0].second.repaired());
        QVERIFY(fs::exists(*dir / "out" / "protected.pdf"));
    }

    // A stop while the batch waits for a password skips the file and starts
    // no other; an answer given after it changes nothing.
    void stop_while_a_password_is_awaited_skips_the_file() {
        const QString protected_pdf = qpath(*dir / "protected.pdf");
        const QString error = nelvo::testing::write_protected_pdf(protected_pdf);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        PdfRepairWorker worker({protected_pdf, input("b.pdf", repairable())}, out());
        Recorder recorder(worker);
        int asked = 0;
        connect(&worker, &PdfRepairWorker::password_needed, &recorder, [&] {
            ++asked;
            worker.stop();
            worker.answer_password({nelvo::testing::PROTECTED_PASSWORD.toStdString(), true});
        });
        worker.start();
        finish(worker, recorder);

        QCOMPARE(asked, 1);
        QCOMPARE(recorder.results.size(), std::size_t{1});
        QCOMPARE(recorder.results[0].second.reasons,
                 std::vector<nelvo::Reason>{nelvo::Reason::needs_password});
        QVERIFY(!fs::exists(*dir / "out" / "protected.pdf"));
        QVERIFY(!fs::exists(*dir / "out" / "b.pdf"));
    }

    // Nothing ever answers: destroying the worker must still end its thread.
    void destroying_a_worker_that_awaits_a_password_ends_it() {
        const QString protected_pdf = qpath(*dir / "protected.pdf");
        const QString error = nelvo::testing::write_protected_pdf(protected_pdf);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto worker = std::make_unique<PdfRepairWorker>(
            QStringList{protected_pdf, input("b.pdf", repairable())}, out());
        bool asked = false;
        connect(worker.get(), &PdfRepairWorker::password_needed, worker.get(),
                [&] { asked = true; });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(asked, 60000);
        worker.reset();
        QVERIFY(!fs::exists(*dir / "out" / "b.pdf"));
    }
};

QTEST_GUILESS_MAIN(PdfRepairWorkerTest)
#include "pdf_repair_worker_test.moc"
