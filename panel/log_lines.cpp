/*
 * Builds the lines of the log in the user's language, for a repair or, with check_only, for a
 * check. The functions keep no state: each makes its line from its arguments alone. Sentences are
 * marked where they stand with QT_TRANSLATE_NOOP and looked up by in_language when the line is
 * made. Result lines and the tally of a check come from the report functions, whose strings are
 * converted to and from QString here.
 */
#include "log_lines.h"

#include <QCoreApplication>
#include <algorithm>
#include <string>

#include "check_lines.h"
#include "messages.h"
#include "outcome_text.h"
#include "report_lines.h"

namespace nelvo::log_lines {

namespace {

QString in_language(const char* text) {
    // The context must be the one given to QT_TRANSLATE_NOOP at the calls; under another one the
    // lookup finds nothing and returns the source text.
    return QCoreApplication::translate("nelvo::LogLines", text);
}

QString text_of(const std::string& utf8) { return QString::fromStdString(utf8); }

template <typename Wanted>
QString count_of(const BatchResults& results, Wanted wanted) {
    // The predicate sees only the result of each pair, not its input path.
    return QString::number(std::count_if(results.begin(), results.end(),
                                         [&](const auto& pair) { return wanted(pair.second); }));
}

}  // namespace

QString batch_start(std::size_t file_count, bool check_only) {
    return (check_only
                ? in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Checking %1 file(s)..."))
                : in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Repairing %1 file(s)...")))
        .arg(file_count);
}

QString file_start(const std::filesystem::path& input, bool check_only) {
    return (check_only ? in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Checking %1..."))
                       : in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Repairing %1...")))
        .arg(text_of(report::base_name(input)));
}

QString root_found(const RepairOutcome& outcome) {
    // The template is translated with its placeholders still in it, as that is the text a
    // translation is found by; the figures are filled in afterwards.
    return QString::fromStdString(messages::fill(
        QCoreApplication::translate(messages::MESSAGES_CONTEXT,
                                    std::string(messages::root_found_template(outcome)).c_str())
            .toStdString(),
        outcome.figures));
}

QString stopping() { return in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Stopping...")); }

QString result(const std::filesystem::path& input, const RepairResult& result, bool shares_name,
               bool check_only) {
    // A check line has its own sentence; shares_name plays no part in it.
    if (check_only)
        return text_of(
            report::check_line(input, result, translated_check_sentence(result).toStdString()));
    // A result without a reason is told by its verdict.
    const QString note = result.reasons.empty()
                             ? text_of(report::result_note(result))
                             : translated_note(result.reasons.front(), result.figures);
    // The page count is handed over as a translated pattern, its {kept} and {total} still
    // unfilled.
    return text_of(report::result_line(
        input, result, shares_name, note.toStdString(),
        in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "({kept} of {total} pages)"))
            .toStdString()));
}

QString summary(const BatchResults& results, bool check_only) {
    const QString files = QString::number(results.size());
    if (check_only) {
        const report::CheckTally tally = report::check_tally(results);
        const QString undamaged = QString::number(tally.undamaged);
        const QString damaged = QString::number(tally.damaged);
        const QString refused = QString::number(tally.cannot_be_repaired);
        // Named only when there are any. With 5 files, 3 undamaged, 1 damaged and 1 locked, the
        // line reads "Checked 5 file(s): 3 not damaged, 1 damaged, 0 cannot be repaired, 1 not
        // checked without a password."
        const QString locked = QString::number(tally.not_checked);
        const QString line =
            tally.not_checked == 0
                ? in_language(
                      QT_TRANSLATE_NOOP(
                          "nelvo::LogLines",
                          "Checked %1 file(s): %2 not damaged, %3 damaged, %4 cannot be repaired."))
                      .arg(files, undamaged, damaged, refused)
                : in_language(
                      QT_TRANSLATE_NOOP("nelvo::LogLines",
                                        "Checked %1 file(s): %2 not damaged, %3 damaged, %4 "
                                        "cannot be repaired, %5 not checked without a password."))
                      .arg(files, undamaged, damaged, refused, locked);
        // The line break in front leaves an empty line between the results and the summary.
        return QStringLiteral("\n") + line;
    }
    const QString repaired = count_of(results, [](const RepairResult& r) { return r.repaired(); });
    // With 5 results, 3 of them repaired and 1 partly recovered, the line reads "Done. 3 of 5
    // file(s) repaired, 1 partly recovered."; at 0 the last part is left out.
    const QString part =
        count_of(results, [](const RepairResult& r) { return r.partly_recovered(); });
    const QString line =
        part == QLatin1String("0")
            ? in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Done. %1 of %2 file(s) repaired."))
                  .arg(repaired, files)
            : in_language(
                  QT_TRANSLATE_NOOP("nelvo::LogLines",
                                    "Done. %1 of %2 file(s) repaired, %3 partly recovered."))
                  .arg(repaired, files, part);
    return QStringLiteral("\n") + line;
}

QString not_started(std::size_t count) {
    // An empty string here means that there is nothing to log.
    if (count == 0) return {};
    return in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "%1 file(s) not started.")).arg(count);
}

QString copies_written(const BatchResults& results) {
    QStringList names;
    for (const auto& [input, result] : results) {
        // Results without an output path are passed over, and a copy is listed by its name without
        // the folder.
        if (result.output_path) names.append(text_of(report::base_name(*result.output_path)));
    }
    if (names.isEmpty())
        return in_language(
            QT_TRANSLATE_NOOP("nelvo::LogLines", "No copy was written before the error."));
    return in_language(QT_TRANSLATE_NOOP("nelvo::LogLines", "Copies written before the error: %1."))
        .arg(names.join(QStringLiteral(", ")));
}

}  // namespace nelvo::log_lines
