#include "messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "outcome.h"

namespace nelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Figures that every template can take, with a value of more than three
// digits where it is a count, so that the number format shows.
Figures all_figures() {
    Figures figures;
    figures.objects_found = 2000;
    figures.packed = 1500;
    figures.root = 1000;
    figures.objects_missing = 1234;
    figures.pages_total = 3000;
    figures.pages_kept = 1001;
    figures.mended = 1002;
    figures.left_out = 1003;
    figures.changes_lost = 1004;
    figures.input_size = 12345678;
    figures.file_name = "report.pdf";
    return figures;
}

// Every reason has its own stable name and a sentence whose figures are all
// filled in: a reason added without a text, or a figure misspelt in a
// template, shows here.
TEST(MessagesTest, EveryReasonHasANameAndASentenceWithItsFiguresFilledIn) {
    std::set<std::string> names;
    std::set<std::string> sentences;
    for (const Reason reason : ALL_REASONS) {
        const std::string name(reason_name(reason));
        EXPECT_NE(name, "unknown");
        EXPECT_TRUE(names.insert(name).second) << name;
        for (const Figures& figures : {Figures{}, all_figures()}) {
            const std::string text = messages::note_text(reason, figures);
            EXPECT_THAT(text, Not(HasSubstr("{"))) << name;
            EXPECT_THAT(text, Not(HasSubstr("}"))) << name;
            EXPECT_TRUE(text.ends_with('.')) << name << ": " << text;
            if (figures.root != 0) sentences.insert(text);
        }
    }
    EXPECT_EQ(sentences.size(), std::size(ALL_REASONS));
}

TEST(MessagesTest, CountsAreGroupedAndTheRootIsAPlainNumber) {
    const Figures figures = all_figures();
    EXPECT_EQ(messages::note_text(Reason::rebuilt_table, figures),
              "Rebuilt the cross-reference table from 2,000 object(s) found in the file, using "
              "object 1000 as the document root.");
    EXPECT_EQ(messages::note_text(Reason::partly_damaged, figures),
              "The file is damaged inside its objects: recovered 1,001 of its 3,000 pages; the "
              "other 1,999 are lost.");
    EXPECT_EQ(messages::note_text(Reason::too_large, figures),
              "This file is too large for the memory available: its 12,345,678 bytes could not "
              "be held at once -- no copy was written.");
}

// A signature field's name is the file's own text: a line feed or a byte
// that is no UTF-8 in it is shown escaped, so the note stays one line.
TEST(MessagesTest, AFieldNameFromTheFileIsShownEscaped) {
    Figures figures;
    figures.broken_signature = 1;
    figures.signatures = 1;
    figures.signature_field = "Appr\noval\xff \xc3\xa9";
    const std::string note = messages::note_text(Reason::signature_broken, figures);
    EXPECT_THAT(note, HasSubstr("(field Appr\\noval\\xff \xc3\xa9)"));
    EXPECT_EQ(note.find('\n'), std::string::npos);
}

// A front end translates the template and fills in the translation; a
// figure it does not know stays as written rather than vanishing.
TEST(MessagesTest, ATranslatedTemplateIsFilledInTheSameWay) {
    const Figures figures = all_figures();
    EXPECT_EQ(messages::fill("Objekte: {objects}, Wurzel {root}, {unbekannt}", figures),
              "Objekte: 2,000, Wurzel 1000, {unbekannt}");
    EXPECT_EQ(messages::fill("{name}", figures), "report.pdf");
    EXPECT_EQ(messages::fill("open { brace", figures), "open { brace");
}

// The plain sentence of every outcome that each reason can lead: one
// sentence, with its figures filled in, in words without the terms of the
// format; and every reason of a file without a copy has a sentence of its
// own, not the one for reasons the sentences do not know.
TEST(PlainSentenceTest, EveryOutcomeHasAPlainSentenceWithoutJargon) {
    const auto words_of = [](const std::string& text) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '/') {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        return words;
    };
    const std::set<std::string> jargon = {"xref",   "trailer", "obj",   "/root",  "startxref",
                                          "endobj", "objstm",  "/type", "catalog"};
    // Reasons that only ever follow the first note of a copy.
    const std::set<Reason> of_copies = {Reason::not_damaged,
                                        Reason::rebuilt_table,
                                        Reason::rebuilt_stream,
                                        Reason::header_added,
                                        Reason::mended,
                                        Reason::left_out_beyond_bound,
                                        Reason::partly_cut_off,
                                        Reason::partly_damaged,
                                        Reason::partly_missing,
                                        Reason::cut_inside_update,
                                        Reason::partly_data_damaged,
                                        Reason::partly_too_large,
                                        Reason::streams_unchecked,
                                        Reason::page_tree_cut,
                                        Reason::empty_document,
                                        Reason::resources_at_end,
                                        Reason::signatures_match,
                                        Reason::signature_broken,
                                        Reason::signatures_shifted,
                                        Reason::signatures_unchecked,
                                        Reason::signers_not_judged,
                                        Reason::mended_after_signing};
    const RepairOutcome generic{Outcome::not_repaired, {}, {}, {}};
    for (const Reason reason : ALL_REASONS) {
        const std::string name(reason_name(reason));
        std::vector<RepairOutcome> outcomes = {
            RepairOutcome{Outcome::not_repaired, {reason}, all_figures(), {}},
            RepairOutcome{Outcome::repaired, {Reason::rebuilt_table, reason}, all_figures(), {}},
            RepairOutcome{
                Outcome::partly_recovered, {reason, Reason::rebuilt_table}, all_figures(), {}},
            RepairOutcome{Outcome::repaired, {reason}, Figures{}, {}},
        };
        for (RepairOutcome& outcome : outcomes) {
            for (const bool chosen : {false, true}) {
                if (chosen) outcome.summary = summary_of(outcome);
                const std::string text = messages::plain_sentence(outcome);
                EXPECT_FALSE(text.empty()) << name;
                EXPECT_THAT(text, Not(HasSubstr("{"))) << name;
                EXPECT_THAT(text, Not(HasSubstr("}"))) << name;
                EXPECT_TRUE(text.ends_with('.')) << name << ": " << text;
                for (const std::string& word : words_of(text)) {
                    EXPECT_FALSE(jargon.contains(word)) << name << ": " << text;
                }
                EXPECT_EQ(messages::fill(messages::plain_template(outcome), outcome.figures), text);
            }
        }
        if (!of_copies.contains(reason)) {
            const RepairOutcome refused = unrepaired(reason, all_figures());
            EXPECT_NE(refused.summary, Summary::not_repaired) << name;
            EXPECT_NE(messages::plain_sentence(refused), messages::plain_sentence(generic)) << name;
        }
    }
}

// Every summary has its stable name and a sentence of its own.
TEST(PlainSentenceTest, EverySummaryHasANameAndASentenceOfItsOwn) {
    std::set<std::string> names;
    std::set<std::string> sentences;
    for (const Summary summary : ALL_SUMMARIES) {
        const std::string name(summary_name(summary));
        EXPECT_NE(name, "unknown");
        EXPECT_TRUE(names.insert(name).second) << name;
        RepairOutcome outcome{Outcome::not_repaired, {Reason::no_objects}, all_figures(), {}};
        outcome.summary = summary;
        EXPECT_TRUE(sentences.insert(messages::plain_sentence(outcome)).second) << name;
    }
}

// The sentences that the window and the reports show first, as a user
// reads them.
TEST(PlainSentenceTest, SaysWhatCameOfTheFileInPlainWords) {
    const auto outcome = [](Outcome verdict, Reason reason, std::uint64_t kept, std::uint64_t total,
                            Summary summary = Summary::none) {
        RepairOutcome made{verdict, {reason}, {}, {}};
        made.figures.pages_kept = kept;
        made.figures.pages_total = total;
        made.summary = summary != Summary::none ? summary : summary_of(made);
        return made;
    };
    struct Case {
        RepairOutcome outcome;
        const char* sentence;
    };
    const Case cases[] = {
        {outcome(Outcome::not_repaired, Reason::no_objects, 0, 0, Summary::empty_file),
         "The file is empty (0 bytes)."},
        {outcome(Outcome::not_repaired, Reason::no_objects, 0, 0),
         "This is not a PDF file: it holds no PDF objects."},
        {outcome(Outcome::not_repaired, Reason::cut_off, 0, 0),
         "The end of the file is missing, as after an interrupted download; download it again "
         "if you can."},
        {outcome(Outcome::repaired, Reason::rebuilt_table, 397, 397),
         "Repaired: all 397 pages are there."},
        {outcome(Outcome::repaired, Reason::rebuilt_stream, 1, 1),
         "Repaired: its one page is there."},
        {outcome(Outcome::partly_recovered, Reason::partly_cut_off, 385, 397),
         "Partly recovered: 385 of 397 pages came back; the others are lost. If you have another "
         "copy of the file, try that one."},
        {outcome(Outcome::repaired, Reason::not_damaged, 12, 12),
         "The file is not damaged; the copy holds the same document, with all 12 pages."},
        {outcome(Outcome::not_repaired, Reason::wrong_password, 0, 0),
         "The password is not right; repair the file again with the right one."},
        {outcome(Outcome::not_repaired, Reason::needs_password, 0, 0, Summary::password_skipped),
         "The file is protected by a password, and it was skipped; repair it again and give the "
         "password to repair it."},
    };
    for (const Case& c : cases) EXPECT_EQ(messages::plain_sentence(c.outcome), c.sentence);
}

// What a check says of a file.
TEST(PlainSentenceTest, ACheckSaysWhetherTheFileIsDamagedAndWhatARepairWouldKeep) {
    RepairOutcome whole{Outcome::repaired, {Reason::not_damaged, Reason::rebuilt_table}, {}, {}};
    whole.figures.pages_total = whole.figures.pages_kept = 12;
    EXPECT_EQ(messages::check_sentence(whole), "The file is not damaged (12 pages).");
    RepairOutcome mended{Outcome::repaired, {Reason::rebuilt_table}, whole.figures, {}};
    EXPECT_EQ(messages::check_sentence(mended), "A repair would keep all 12 pages.");
    RepairOutcome part{Outcome::partly_recovered, {Reason::partly_cut_off}, whole.figures, {}};
    part.figures.pages_kept = 10;
    EXPECT_EQ(messages::check_sentence(part),
              "A repair would keep 10 of 12 pages; the others are lost.");
    EXPECT_EQ(messages::check_sentence(unrepaired(Reason::cut_off)),
              "Cannot be repaired. The end of the file is missing, as after an interrupted "
              "download; download it again if you can.");
}

}  // namespace
}  // namespace nelvo
