// What the window says of an outcome's pages: the kept ones as ranges, and
// the lost ones worked out from them and the document's page count; and
// what the details say of a signed file's signatures.
#include "outcome_text.h"

#include <QTest>
#include <vector>

// Checks the exact wording that page_ranges_text, lost_pages and outcome_details produce, from
// values built by hand, so no PDF is read. Qt Test calls the slot ending in _data first, then runs
// pages_kept_and_lost once for each row it added. The metatype declaration lets a vector of page
// ranges travel through that table.
Q_DECLARE_METATYPE(std::vector<nelvo::PageRange>)

class OutcomeTextTest : public QObject {
    Q_OBJECT

private slots:
    void pages_kept_and_lost_data() {
        QTest::addColumn<std::vector<nelvo::PageRange>>("kept");
        // The column type, the ULL literals in the rows and the QFETCH type have to agree, since
        // Qt Test aborts on a mismatch.
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<QString>("kept_text");
        QTest::addColumn<QString>("lost_text");
        using R = std::vector<nelvo::PageRange>;
        QTest::newRow("every page") << R{{1, 5}} << 5ULL << "1-5"
                                    << "";
        QTest::newRow("one page of one") << R{{1, 1}} << 1ULL << "1"
                                         << "";
        QTest::newRow("the end lost") << R{{1, 3}} << 5ULL << "1-3"
                                      << "4-5";
        QTest::newRow("the start lost") << R{{3, 5}} << 5ULL << "3-5"
                                        << "1-2";
        // Kept 1, 3 and 6-7 of 8 leave 2, 4-5 and 8: a lone page gets no dash, and the last gap
        // runs up to the total.
        QTest::newRow("gaps") << R{{1, 1}, {3, 3}, {6, 7}} << 8ULL << "1, 3, 6-7"
                              << "2, 4-5, 8";
        QTest::newRow("none kept") << R{} << 3ULL << ""
                                   << "1-3";
        QTest::newRow("thousands") << R{{1, 1500}} << 2000ULL << "1-1,500"
                                   << "1,501-2,000";
    }
    void pages_kept_and_lost() {
        QFETCH(std::vector<nelvo::PageRange>, kept);
        QFETCH(qulonglong, total);
        QFETCH(QString, kept_text);
        QFETCH(QString, lost_text);
        QCOMPARE(nelvo::page_ranges_text(kept), kept_text);
        QCOMPARE(nelvo::page_ranges_text(nelvo::lost_pages(kept, total)), lost_text);
    }

    void signatures_in_the_details() {
        using nelvo::SignatureKind;
        using nelvo::SignatureRecord;
        nelvo::RepairResult result;
        result.outcome = nelvo::Outcome::repaired;
        result.output_path = std::filesystem::path("out") / "signed.pdf";
        // field, signer, kind, byte ranges kept, digest checked, matched
        // before, matches in the copy
        result.signatures = {
            {"Approval", "Ann Smith", SignatureKind::signature, true, true, true, true},
            {"", "", SignatureKind::timestamp, true, false, true, true},
            {"Second\nOK", "", SignatureKind::signature, false, true, false, false},
            {"Third", "", SignatureKind::signature, true, true, true, false},
        };
        const QStringList lines = nelvo::outcome_details("signed.pdf", result).split('\n');
        const qsizetype heading = lines.indexOf("Signatures:");
        // indexOf gives -1 when no line equals the heading; 0 fails too, as other text has to come
        // before it.
        QVERIFY(heading > 0);
        // Numbers run on across both kinds, so the timestamp is 2. In the third record the failed
        // match before the repair decides the wording, although its byte ranges are lost too. Its
        // line break is shown escaped; a raw one would split the entry in two here.
        QCOMPARE(lines.mid(heading + 1, 4),
                 QStringList({"- Signature 1 (field Approval, signed by Ann Smith): matches in the "
                              "copy",
                              "- Timestamp 2: its byte ranges are kept; its digest was not "
                              "checked",
                              "- Signature 3 (field Second\\nOK): did not match the damaged file "
                              "already",
                              "- Signature 4 (field Third): no longer matches in the copy"}));
        // A file without signatures says nothing of them.
        result.signatures.clear();
        QVERIFY(!nelvo::outcome_details("signed.pdf", result).contains("Signatures:"));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(OutcomeTextTest)
#include "outcome_text_test.moc"
