/*
 * Writes the results of a batch as two reports: indented text for people and JSON for programs,
 * one object to a line. Both walk the results in the container's own order, take their sentences
 * from the messages functions and end with a summary. The text report borrows its first and last
 * lines from the report functions, while the JSON report counts the outcomes itself during the
 * walk.
 */
#include "batch_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "messages.h"
#include "pdf_repair_worker.h"
#include "report_lines.h"

namespace nelvo {

namespace {

// These words are values in the JSON report, so programs that read it depend on their spelling.
// The switch has no default, which lets a compiler warn when an outcome is added.
std::string outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::repaired:
            return "repaired";
        case Outcome::partly_recovered:
            return "partly_recovered";
        case Outcome::not_repaired:
            break;
    }
    return "not_repaired";
}

QString path_text(const std::filesystem::path& path) { return to_qstring(path); }

}  // namespace

std::string batch_text_report(const BatchResults& results) {
    std::string text;
    for (const auto& [input, result] : results) {
        // Called without shares_name, so two inputs with the same base name can begin alike; the
        // "input:" line below tells them apart.
        text += report::result_line(input, result) + "\n";
        text += "    " + messages::plain_sentence(result) + "\n";
        for (const std::string& note : messages::note_texts(result)) text += "    - " + note + "\n";
        text += "    input: " + path_text(input).toStdString() + "\n";
        if (result.output_path) {
            text += "    copy: " + path_text(*result.output_path).toStdString() + "\n";
        }
    }
    // The summary line begins with its own empty line.
    text += report::summary_line(results) + "\n";
    return text;
}

std::string batch_json_report(const BatchResults& results) {
    std::string text;
    const auto add_line = [&text](const QJsonObject& object) {
        // The compact form has no line breaks, and JSON escapes those inside strings, so each
        // object stays on one line.
        text += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
    };
    std::size_t repaired = 0;
    std::size_t partly = 0;
    for (const auto& [input, result] : results) {
        if (result.repaired()) ++repaired;
        if (result.partly_recovered()) ++partly;
        QJsonArray notes;
        for (const std::string& note : messages::note_texts(result))
            notes.append(QString::fromStdString(note));
        // "output" and "reason" are null when there is none, so every file object has the same
        // keys. The counts are cast to qint64 because QJsonValue has no constructor for unsigned
        // 64-bit numbers.
        QJsonObject object{
            {"type", "file"},
            {"input", path_text(input)},
            {"output", result.output_path ? QJsonValue(path_text(*result.output_path))
                                          : QJsonValue(QJsonValue::Null)},
            {"outcome", QString::fromStdString(outcome_name(result.outcome))},
            {"reason", result.reasons.empty()
                           ? QJsonValue(QJsonValue::Null)
                           : QJsonValue(QString::fromUtf8(
                                 std::string(reason_name(result.reasons.front())).c_str()))},
            {"plain", QString::fromStdString(messages::plain_sentence(result))},
            {"notes", notes},
            {"pages_kept", static_cast<qint64>(result.figures.pages_kept)},
            {"pages_total", static_cast<qint64>(result.figures.pages_total)},
            {"objects_found", static_cast<qint64>(result.figures.objects_found)},
        };
        add_line(object);
    }
    // Comes last, once the counts are complete; an empty batch gives this line alone, with zeros.
    // "not_repaired" is the remainder, 5 - 3 - 1 = 1 for instance, which relies on no result being
    // both repaired and partly recovered.
    add_line(
        QJsonObject{{"type", "summary"},
                    {"files", static_cast<qint64>(results.size())},
                    {"repaired", static_cast<qint64>(repaired)},
                    {"partly_recovered", static_cast<qint64>(partly)},
                    {"not_repaired", static_cast<qint64>(results.size() - repaired - partly)}});
    return text;
}

}  // namespace nelvo
