#include "messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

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

// A front end translates the template and fills in the translation; a
// figure it does not know stays as written rather than vanishing.
TEST(MessagesTest, ATranslatedTemplateIsFilledInTheSameWay) {
    const Figures figures = all_figures();
    EXPECT_EQ(messages::fill("Objekte: {objects}, Wurzel {root}, {unbekannt}", figures),
              "Objekte: 2,000, Wurzel 1000, {unbekannt}");
    EXPECT_EQ(messages::fill("{name}", figures), "report.pdf");
    EXPECT_EQ(messages::fill("open { brace", figures), "open { brace");
}

}  // namespace
}  // namespace nelvo
