/*
 * Turns the engine's outcome for a file into text for the window. A sentence starts as a template
 * picked by the messages functions; it is translated first and filled with the figures afterwards.
 * Verdict words, headings and signature lines are translated here instead, under the context
 * nelvo::OutcomeText. outcome_details joins all the pieces into one text, and checked_only decides
 * whether it uses a check's words or a repair's. The functions share no state, so they can be
 * called in any order.
 */
#include "outcome_text.h"

#include <QCoreApplication>
#include <string>

#include "messages.h"
#include "pdf_repair_worker.h"
#include "report_lines.h"

namespace nelvo {

namespace {

// A template in the user's language, with its figures put in.
QString translated(std::string_view template_text, const Figures& figures) {
    // The unfilled template is the key of the translation, so the figures go in only after the
    // lookup; a text already filled would match no entry. The std::string supplies the terminating
    // zero that translate needs and a string_view need not have.
    const QString text =
        QCoreApplication::translate(messages::MESSAGES_CONTEXT, std::string(template_text).c_str());
    return QString::fromStdString(messages::fill(text.toStdString(), figures));
}

QString count_text(std::uint64_t count) {
    return QString::fromStdString(messages::format_count(count));
}

}  // namespace

QString translated_note(Reason reason, const Figures& figures) {
    return translated(messages::note_template(reason, figures), figures);
}

QStringList translated_notes(const RepairOutcome& outcome) {
    QStringList notes;
    for (const Reason reason : outcome.reasons)
        notes.append(translated_note(reason, outcome.figures));
    return notes;
}

QString translated_plain_sentence(const RepairOutcome& outcome) {
    // An empty template means there is no sentence for this outcome. The verdict then stands as
    // one, for example "Repaired."
    const std::string_view plain = messages::plain_template(outcome);
    if (!plain.empty()) return translated(plain, outcome.figures);
    return outcome_word(outcome.outcome) + QStringLiteral(".");
}

QString translated_check_sentence(const RepairOutcome& outcome) {
    // A file that could not be read was not checked: its note says why.
    if (!outcome.reasons.empty() && outcome.reasons.front() == Reason::input_unreadable) {
        return translated_note(Reason::input_unreadable, outcome.figures);
    }
    QString text = translated(messages::check_template(outcome), outcome.figures);
    // Without a copy, the plain sentence follows the check's own text directly; no separator is
    // put in here.
    if (!outcome.has_copy()) text += translated_plain_sentence(outcome);
    return text;
}

QString outcome_word(Outcome outcome) {
    // There is no default, so that a compiler can warn when an Outcome is added and not handled.
    // not_repaired leaves the switch and takes the return below it.
    switch (outcome) {
        case Outcome::repaired:
            return QCoreApplication::translate("nelvo::OutcomeText", "Repaired");
        case Outcome::partly_recovered:
            return QCoreApplication::translate("nelvo::OutcomeText", "Partly recovered");
        case Outcome::not_repaired:
            break;
    }
    return QCoreApplication::translate("nelvo::OutcomeText", "Not repaired");
}

QString check_word(const RepairOutcome& outcome) {
    switch (messages::check_verdict(outcome)) {
        case messages::CheckVerdict::undamaged:
            return QCoreApplication::translate("nelvo::OutcomeText", "Not damaged");
        case messages::CheckVerdict::damaged:
            return QCoreApplication::translate("nelvo::OutcomeText", "Damaged");
        case messages::CheckVerdict::not_checked:
            return QCoreApplication::translate("nelvo::OutcomeText", "Not checked");
        case messages::CheckVerdict::cannot_be_repaired:
            break;
    }
    return QCoreApplication::translate("nelvo::OutcomeText", "Cannot be repaired");
}

QString page_ranges_text(const std::vector<PageRange>& ranges) {
    QStringList parts;
    for (const PageRange& range : ranges) {
        // A range of one page is shown as a single number: {5, 5} gives "5" and {8, 9} gives
        // "8-9". Neighbouring ranges are not merged, so {1, 2} and {3, 4} give "1-2, 3-4".
        parts.append(
            range.first == range.last
                ? count_text(range.first)
                : QStringLiteral("%1-%2").arg(count_text(range.first), count_text(range.last)));
    }
    return parts.join(QStringLiteral(", "));
}

// Walks the kept ranges, which must be sorted by their first page, and records the gap before each
// one. With 1-3, 5 and 8-9 kept of 10, next goes from 1 to 4, then 5 leaves the gap 4, 8-9 leaves
// the gap 6-7, and the step after the loop adds 10. With nothing kept, the result is 1 to total;
// with a total of 0 as well, it is empty.
std::vector<PageRange> lost_pages(const std::vector<PageRange>& kept, std::uint64_t total) {
    std::vector<PageRange> lost;
    std::uint64_t next = 1;  // the first page not yet accounted for
    for (const PageRange& range : kept) {
        if (range.first > next) lost.push_back({next, std::min(range.first - 1, total)});
        // The max keeps next from moving back when ranges overlap: after 1-5, a range 2-3 leaves
        // it at 6, so pages 4 and 5 are not reported as lost.
        next = std::max(next, range.last + 1);
    }
    if (next <= total) lost.push_back({next, total});
    return lost;
}

QStringList signature_lines(const std::vector<SignatureRecord>& signatures) {
    const auto in_language = [](const char* text) {
        return QCoreApplication::translate("nelvo::OutcomeText", text);
    };
    // Names come from the file: escaped, so that none can begin a line.
    const auto shown = [](const std::string& text) {
        return QString::fromStdString(report::shown_text(text));
    };
    // Each text marked where it stands, for the tools that gather the texts
    // to translate.
    QStringList lines;
    for (std::size_t k = 0; k < signatures.size(); ++k) {
        const SignatureRecord& signature = signatures[k];
        // The number is the place in the whole list, not a count for each kind: a signature
        // followed by a timestamp gives "Signature 1" and "Timestamp 2".
        QString name = (signature.kind == SignatureKind::timestamp
                            ? in_language(QT_TRANSLATE_NOOP("nelvo::OutcomeText", "Timestamp %1"))
                            : in_language(QT_TRANSLATE_NOOP("nelvo::OutcomeText", "Signature %1")))
                           .arg(count_text(k + 1));
        QStringList about;
        if (!signature.field_name.empty())
            about.append(in_language(QT_TRANSLATE_NOOP("nelvo::OutcomeText", "field %1"))
                             .arg(shown(signature.field_name)));
        if (!signature.signer.empty())
            about.append(in_language(QT_TRANSLATE_NOOP("nelvo::OutcomeText", "signed by %1"))
                             .arg(shown(signature.signer)));
        // The parts are joined first and put in with a single arg call, so a "%1" inside a field
        // name or a signer is not taken for a place to fill.
        if (!about.isEmpty()) name += QStringLiteral(" (%1)").arg(about.join(QStringLiteral(", ")));
        // The order of the tests matters. A signature that already failed in the damaged file is
        // reported as such, whatever the copy shows, so the repair is not blamed for it.
        // digest_checked counts only once both matches hold, and separates a real match from byte
        // ranges that were merely kept.
        const char* verdict =
            !signature.matched_before
                ? QT_TRANSLATE_NOOP("nelvo::OutcomeText",
                                    "%1: did not match the damaged file already")
            : !signature.matches_in_copy
                ? QT_TRANSLATE_NOOP("nelvo::OutcomeText", "%1: no longer matches in the copy")
            : signature.digest_checked
                ? QT_TRANSLATE_NOOP("nelvo::OutcomeText", "%1: matches in the copy")
                : QT_TRANSLATE_NOOP("nelvo::OutcomeText",
                                    "%1: its byte ranges are kept; its digest was not checked");
        lines.append(in_language(verdict).arg(name));
    }
    return lines;
}

QString outcome_details(const std::filesystem::path& input, const RepairResult& result,
                        bool checked_only) {
    QStringList lines;
    // Both values go into one arg call, which fills the two places at once; with two chained
    // calls, a file name containing "%2" would receive the verdict.
    lines.append(QStringLiteral("%1 -- %2")
                     .arg(to_qstring(input.filename()),
                          checked_only ? check_word(result) : outcome_word(result.outcome)));
    lines.append(checked_only ? translated_check_sentence(result)
                              : translated_plain_sentence(result));
    const QStringList notes = translated_notes(result);
    if (!notes.isEmpty()) {
        lines.append(QString());
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Notes:"));
        for (const QString& note : notes) lines.append(QStringLiteral("- ") + note);
    }
    const QStringList signatures = signature_lines(result.signatures);
    if (!signatures.isEmpty()) {
        lines.append(QString());
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Signatures:"));
        for (const QString& line : signatures) lines.append(QStringLiteral("- ") + line);
    }
    const Figures& figures = result.figures;
    // A total of 0 leaves out the whole page section, rather than showing "0 of 0".
    if (figures.pages_total > 0) {
        lines.append(QString());
        std::vector<PageRange> kept = figures.kept_positions;
        // A copy that keeps every page may not list where they stand.
        if (kept.empty() && result.repaired()) kept.push_back({1, figures.pages_total});
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Pages kept: %1 of %2")
                         .arg(count_text(figures.pages_kept), count_text(figures.pages_total)));
        if (!kept.empty()) lines.append(QStringLiteral("  ") + page_ranges_text(kept));
        const std::vector<PageRange> lost = lost_pages(kept, figures.pages_total);
        // With no positions known, lost_pages would return every page as lost; in that case the
        // count above stands alone.
        if (!kept.empty() && !lost.empty()) {
            lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Pages lost: %1")
                             .arg(page_ranges_text(lost)));
        }
    }
    lines.append(QString());
    if (result.output_path) {
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Copy: %1")
                         .arg(to_qstring(result.output_path->filename())));
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "Saved in: %1")
                         .arg(to_qstring(result.output_path->parent_path())));
    } else {
        lines.append(QCoreApplication::translate("nelvo::OutcomeText", "No copy was written."));
    }
    lines.append(
        QCoreApplication::translate("nelvo::OutcomeText", "Input: %1").arg(to_qstring(input)));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace nelvo
