/*
 * Chooses and fills the sentences that tell a person how a repair or a check went. The work has
 * two steps: a template function picks a text with named figures in braces from the outcome's
 * reason or summary, and fill puts the outcome's figures in their places. Keeping the steps apart
 * lets a caller put another text with the same names between them. Notes go reason by reason,
 * while the plain sentence and the check's sentence sum up the whole outcome. The wording for
 * failures of the file system is built here too, from an action, a path and a reason. Nothing here
 * changes an outcome or keeps state.
 */
#include "messages.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "report_lines.h"

namespace nelvo::messages {

namespace {

// A figure's name in a template and its text.
using Figure = std::pair<std::string_view, std::string>;

// Replaces each {name} that has an entry in figures by its text, in one pass from left to right.
// Figures are looked up by name, so a text may use them in another order, more than once or not at
// all. The list is searched from its start and the first match wins, which is quick enough for a
// few dozen entries.
std::string fill_named(std::string_view text, std::initializer_list<Figure> figures) {
    std::string out;
    // The 16 extra bytes are only a first guess at how much the figures add; a longer result makes
    // the string grow as usual.
    out.reserve(text.size() + 16);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        // A brace without a partner ends the search, here or two lines below, and the text from
        // the last handled place on is copied as it stands after the loop.
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        out.append(text, at, open - at);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        bool found = false;
        for (const auto& [figure, value] : figures) {
            if (figure == name) {
                // The value goes to the output and is not searched again, so a file named
                // "{total}.pdf" keeps its braces and cannot pull in another figure.
                out += value;
                found = true;
                break;
            }
        }
        // An unknown name stays as written, so that a mistyped figure in a
        // translation shows instead of vanishing.
        if (!found) out.append(text, open, close + 1 - open);
        // Going on behind the closing brace, whether the name was known or not, is what makes the
        // loop end: an unknown name would otherwise be found again on each round.
        at = close + 1;
    }
    // This adds the text behind the last figure, or the whole text when it has none. The position
    // is at most the text's size, where append adds nothing.
    out.append(text, at);
    return out;
}

}  // namespace

// Groups the digits in threes with commas, whatever the system's locale, to match numbers spelled
// out in the templates such as 8,388,607. It is meant for amounts; numbers that identify something
// are written without commas in fill.
std::string format_count(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so that an inserted comma never moves a place still to come: 1234567
    // gets one at 4 (1234,567), then one at 1 (1,234,567), and i = 1 ends the loop. With three
    // digits or fewer nothing is inserted.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

// Picks the text for one reason. Most reasons have a single text; for the others the figures
// decide between wordings, so the same figures must be given here and to fill, or the sentence may
// name numbers that do not suit it. The figures are not put in yet.
std::string_view note_template(Reason reason, const Figures& figures) {
    // A partly recovered copy's note counts the pages lost when the number
    // the document had is known.
    const bool pages_known = figures.pages_total > figures.pages_kept;
    // Each case returns and there is no default, so a compiler that warns about unhandled
    // enumerators can point to a new Reason that has no text here.
    switch (reason) {
        case Reason::not_damaged:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is not damaged; the copy holds the same document with a new table.");
        case Reason::rebuilt_table:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Rebuilt the cross-reference table from {objects} object(s) found in the "
                "file, using object {root} as the document root.");
        // The packed objects are part of the {objects} count, not added to it: with 120 objects
        // and 80 packed, 40 stand outside object streams.
        case Reason::rebuilt_stream:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Rebuilt the cross-reference stream from {objects} object(s) found in the "
                "file, {packed} of them inside object streams, using object {root} as the "
                "document root.");
        // The "also" makes this an addition to another note, so it reads well only after one that
        // tells of the rebuilt table or stream.
        case Reason::header_added:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file's \"%PDF-\" header was also missing or corrupted -- added a "
                "standard one back, since the objects found start well past where a real "
                "header would have been (a common ransomware pattern: only the first part "
                "of the file gets encrypted).");
        // The brackets list the kinds of mending there are, not the ones this file needed; the
        // figures carry only how many objects were mended.
        case Reason::mended:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Mended {mended} object(s) with new definitions after the original bytes (a "
                "stream's length, a missing \"endobj\", a repeated key, or a page tree that "
                "listed a page twice or miscounted its pages).");
        // The highest number is part of the wording here and in the texts for numbers_beyond_bound
        // and no_free_number. A change of that bound has to reach all three texts, as no figure
        // carries it.
        case Reason::left_out_beyond_bound:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Left out {left_out} object(s) numbered above 8,388,607, the highest a PDF "
                "may use: they are damaged data, not part of the document.");
        // With 3 pages kept of 10, the first text says that the other 7 are lost. With a total of
        // 0, or one no higher than the pages kept, there is no sum to make, and the second text
        // names only the pages kept.
        case Reason::partly_cut_off:
            return pages_known ? NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "The file is cut off: recovered {kept} of its {total} pages; "
                                     "the other {lost_pages} are lost.")
                               : NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "The file is cut off: recovered {kept} whole page(s); the "
                                     "rest of the document is lost.");
        // The same choice as for a file cut off; just the cause differs, and partly_missing below
        // follows the pattern too. Keep the figures in the three pairs alike when one of them is
        // reworded.
        case Reason::partly_damaged:
            return pages_known
                       ? NELVO_TRANSLATE_NOOP(
                             "nelvo::messages",
                             "The file is damaged inside its objects: recovered {kept} of its "
                             "{total} pages; the other {lost_pages} are lost.")
                       : NELVO_TRANSLATE_NOOP(
                             "nelvo::messages",
                             "The file is damaged inside its objects: recovered {kept} whole "
                             "page(s); the rest of the document is lost.");
        case Reason::partly_missing:
            return pages_known ? NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "Objects of the file are missing: recovered {kept} of its "
                                     "{total} pages; the other {lost_pages} are lost.")
                               : NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "Objects of the file are missing: recovered {kept} whole "
                                     "page(s); the rest of the document is lost.");
        // Counts objects instead of pages: what is lost is a newer state of the document, so a sum
        // of kept and lost pages would not describe it.
        case Reason::cut_inside_update:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is cut off inside its last update: {changed} object(s) changed "
                "there are lost, and the copy shows them as they were before that update.");
        case Reason::partly_data_damaged:
            // Exactly one page lost is asked first, because pages_known is true then as well and
            // its text speaks of several pages. With 9 kept of 10, the sentence names the page by
            // its number instead of giving a count.
            if (figures.pages_total == figures.pages_kept + 1) {
                return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                            "Page {page} of {total} draws with data that are "
                                            "damaged (object {object}), so it was left out.");
            }
            // With 7 kept of 10 this gives "3 of the 10 pages" and the first page lost. Without a
            // usable total, neither a count of lost pages nor a page number is named, only an
            // object and the pages kept.
            return pages_known ? NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "{lost_pages} of the {total} pages draw with data that are "
                                     "damaged (object {object} and others), so they were left "
                                     "out; the first is page {page}.")
                               : NELVO_TRANSLATE_NOOP(
                                     "nelvo::messages",
                                     "Pages that draw with damaged data (object {object} among "
                                     "them) were left out; {kept} whole page(s) were kept.");
        // by_nesting also settles what {bound} counts: levels of nesting in the first text, values
        // in one object in the second. The flag and the bound have to be set together, or the
        // sentence gives the right number for the wrong limit.
        case Reason::partly_too_large:
            return figures.by_nesting
                       ? NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Object {object} is nested deeper than this program "
                                              "reads (more than {bound} levels), so the page(s) "
                                              "that need it were left out; {kept} whole page(s) "
                                              "were kept.")
                       : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Object {object} is larger than this program reads "
                                              "(more than {bound} values in one object), so the "
                                              "page(s) that need it were left out; {kept} whole "
                                              "page(s) were kept.");
        // The same two limits as in partly_too_large, for the case that no copy came of it. Both
        // texts therefore end with that statement and name no pages kept.
        case Reason::too_large_object:
            return figures.by_nesting
                       ? NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Object {object} is nested deeper than this program "
                                              "reads (more than {bound} levels), and the pages "
                                              "need it. No copy was written.")
                       : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Object {object} is larger than this program reads "
                                              "(more than {bound} values in one object), and the "
                                              "pages need it. No copy was written.");
        case Reason::page_tree_cut:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree loops back on itself; the copy's page tree ends the "
                "loop where it closes, as readers do, and keeps every page listed before it.");
        case Reason::empty_document:
            return NELVO_TRANSLATE_NOOP("nelvo::messages", "The document has no pages.");
        case Reason::resources_at_end:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The fonts and images its pages use were stored at the "
                                        "end of the file, which is missing.");
        case Reason::streams_unchecked:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "This file is protected by a password, so the data "
                                        "that its pages draw with could not be checked.");
        // {missing} stands here for objects that are in the file but do not decode. It is the same
        // figure, objects_missing, that the texts for cut_off, damaged_objects and missing_objects
        // use for objects not found or not readable.
        case Reason::data_damaged:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is damaged inside its stream data: {missing} object(s) that its pages "
                "draw with do not decode (object {object} among them), so its pages cannot be "
                "shown as they were. No copy was written.");
        case Reason::signatures_match:
            // "The other" leans on a note about the broken signatures before it. With 3 signatures
            // of which 2 match, this says that the other 2 still match; when all match, the texts
            // below speak of the whole file.
            if (figures.signatures_matching < figures.signatures) {
                return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                            "The other {matching} signature(s) still match: the "
                                            "copy keeps every byte they sign.");
            }
            // One signature has a text of its own, since "it still matches" and "they still match"
            // cannot be joined by a bracketed plural.
            return figures.signatures == 1
                       ? NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "The file carries 1 digital signature; the copy "
                                              "keeps every signed byte, and it still matches.")
                       : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "The file carries {signatures} digital signatures; "
                                              "the copy keeps every signed byte, and they still "
                                              "match.");
        // Two questions give four texts: whether further signatures are broken too, and whether
        // the broken one has a field name. One signature is named by its number, the rest are only
        // counted.
        case Reason::signature_broken:
            if (figures.other_broken > 0) {
                // An empty field name gets a text without the brackets, which would otherwise read
                // "(field )".
                return figures.signature_field.empty()
                           ? NELVO_TRANSLATE_NOOP(
                                 "nelvo::messages",
                                 "Signature {signature} and {other_broken} other(s) no longer "
                                 "match the file's bytes: the damage lies inside what they sign, "
                                 "and no repair can restore them.")
                           : NELVO_TRANSLATE_NOOP(
                                 "nelvo::messages",
                                 "Signature {signature} (field {field}) and {other_broken} "
                                 "other(s) no longer match the file's bytes: the damage lies "
                                 "inside what they sign, and no repair can restore them.");
            }
            return figures.signature_field.empty()
                       ? NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Signature {signature} no longer matches the "
                                              "file's bytes: the damage lies inside what it "
                                              "signs, and no repair can restore it.")
                       : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Signature {signature} (field {field}) no longer "
                                              "matches the file's bytes: the damage lies inside "
                                              "what it signs, and no repair can restore it.");
        // A signature's byte range counts from the start of the file. Bytes put in front move
        // everything behind them, so all the signatures are affected and the text gives their full
        // number, not a count of broken ones.
        case Reason::signatures_shifted:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file carries {signatures} digital signature(s), but the header put in front "
                "of it moves every byte they sign, so they no longer match the copy.");
        // Says no more than was looked at: the ranges are whole and the copy keeps their bytes,
        // but whether the digests match stays open. A rewording must not turn this into a
        // statement that the signatures match.
        case Reason::signatures_unchecked:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The copy keeps every byte that {unchecked} digital signature(s) of the file "
                "sign, and their byte ranges are whole; their digests were not checked.");
        case Reason::signers_not_judged:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Only whether the signed bytes still match was checked: whether a signer can "
                "be trusted is for the PDF viewer to decide.");
        // {after_signing} counts only objects defined anew after the last signature. It has its
        // own figure, mended_after_signing, apart from the {mended} of the general note on
        // mending.
        case Reason::mended_after_signing:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "{after_signing} object(s) that the pages need were defined anew after the "
                "last signature, so viewers may show the document as changed since it was "
                "signed.");
        case Reason::no_objects:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "No PDF objects (\"N G obj\") found anywhere in this file -- the actual "
                "content, not just the index to it, appears to be missing or "
                "unrecognizable.");
        // Here the high numbers stop the repair, while left_out_beyond_bound tells of a copy that
        // was made without such objects. The two must not be exchanged.
        case Reason::numbers_beyond_bound:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Found {objects} object(s), but some carry a number above 8,388,607, the "
                "highest a PDF may use -- that is damaged data rather than real objects, so "
                "no copy was written.");
        case Reason::no_root:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Found {objects} object(s), but no document catalog (\"/Type /Catalog\") "
                "among them, and the existing trailer (if any) doesn't point to a usable "
                "one -- can't build a valid trailer without knowing where the document's "
                "root object is.");
        case Reason::no_free_number:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Every object number up to 8,388,607, the highest a PDF may use, is taken, "
                "so the new cross-reference stream has none left -- no copy was written.");
        case Reason::object_streams_unreadable:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file keeps objects in compressed object streams (\"/Type /ObjStm\"), "
                "and one of them is damaged or in a form this program cannot read -- the "
                "objects inside it cannot be listed, so no copy was written.");
        // For a file whose key cannot be had; needs_password below is the case where asking again
        // with a password can help, so only that text tells the reader to do so.
        case Reason::encrypted_object_streams:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is encrypted and keeps objects in compressed object streams "
                "(\"/Type /ObjStm\"), which cannot be read without its key -- no copy was "
                "written.");
        case Reason::needs_password:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is protected by a password. The objects it keeps in compressed "
                "object streams (\"/Type /ObjStm\") cannot be read without it, so repair it "
                "again and give its password when it is asked for. No copy was written.");
        case Reason::wrong_password:
            return NELVO_TRANSLATE_NOOP("nelvo::messages", "The password is not right.");
        // {handler} is filled from security_handler and stands in quotation marks, which set the
        // name apart from the sentence around it.
        case Reason::other_security_handler:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is encrypted by the security handler \"{handler}\" (for the "
                "certificates of its recipients, not with a password), which this program "
                "cannot open. No copy was written.");
        case Reason::encryption_key_lost:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is encrypted, and the trailer that holds its key information "
                "(/Encrypt and /ID) is lost -- a rebuilt copy could not be opened, so no "
                "copy was written.");
        // An entry of a classic cross-reference table has exactly ten digits for the offset, so
        // 9,999,999,999 is the last one that fits.
        case Reason::offsets_too_long:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is too large for a classic cross-reference table: an object's "
                "offset would need more than ten digits -- no copy was written.");
        // A fixed limit of the program, in contrast to too_large, where the file would be read if
        // more memory were free. The 256 TiB are part of the wording; only the file's own size is
        // a figure.
        case Reason::file_too_large:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is larger than this program reads: it holds {size} bytes, and "
                "files of up to 256 TiB are read -- no copy was written.");
        // This text and the two for damaged_objects and missing_objects give the same count and
        // differ in the cause they name, which is what tells a reader whether fetching the file
        // again could help.
        case Reason::cut_off:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is cut off: {missing} object(s) that its pages need are not in "
                "it, so its pages cannot be shown as they were. No copy was written.");
        case Reason::damaged_objects:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is damaged inside its objects: {missing} object(s) that its pages "
                "need are missing or unreadable, so its pages cannot be shown as they were. "
                "No copy was written.");
        case Reason::missing_objects:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file lacks {missing} object(s) that its pages need, so its pages "
                "cannot be shown as they were. No copy was written.");
        case Reason::no_page_tree:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's catalog names no page tree that can be read, so no reader "
                "could show its pages. No copy was written.");
        case Reason::page_tree_loop:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree could not be made anew with every page it lists, so "
                "its pages cannot be listed. No copy was written.");
        case Reason::page_tree_depth:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree is nested deeper than any real one -- it is "
                "damaged, so its pages cannot be listed. No copy was written.");
        case Reason::page_tree_size:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree lists its pages and branches over and over, more "
                "often than any real document does -- it is damaged or made to stall "
                "readers, so no copy was written.");
        // Unlike the other page tree texts, this one is about a tree that could be mended in a
        // file without encryption; what is lacking is the key to write it anew.
        case Reason::page_tree_needs_key:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree must be made anew (it lists a page twice, loops "
                "or miscounts its pages), and in this encrypted file that needs its key, "
                "which this program cannot derive without its password -- no copy was "
                "written.");
        case Reason::no_pages:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The document's page tree holds no pages, so there is nothing a reader "
                "could show. No copy was written.");
        case Reason::output_is_input:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The output path names the input file itself -- the input is only ever "
                "read, so choose another output folder for the repaired copy.");
        // {name} is the file's name only, since the sentence already says that it is in the output
        // folder.
        case Reason::read_only_output:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "A read-only file named \"{name}\" is already in the output folder, and a "
                "read-only file is never replaced -- no copy was written; move that file "
                "away or choose another output folder.");
        case Reason::too_large:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file is too large for the memory available: its {size} bytes could "
                "not be held at once -- no copy was written.");
        case Reason::input_changed:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "This file changed while it was being repaired -- another program wrote to "
                "it or put another file in its place -- so no copy was written; repair it "
                "again once nothing changes it any more.");
        // The full stop is in the template, so the reason put in must come without one, like the
        // reasons for file failures further down.
        case Reason::input_unreadable:
            return NELVO_TRANSLATE_NOOP("nelvo::messages", "Cannot read this file: {reason}.");
    }
    // Reached only with a value that is no enumerator named above. The empty text then goes
    // through fill unchanged and gives an empty note.
    return {};
}

// Puts the figures of one outcome into a template or into a translation of it. All the values are
// made on each call, also those that the text does not use. A template with a new name needs an
// entry here, or the name is shown in its braces.
std::string fill(std::string_view text, const Figures& figures) {
    // The counts are unsigned, so with an unknown total of 0 and 5 pages kept a plain subtraction
    // would wrap round to a huge number; such a case gives 0.
    const std::uint64_t lost_pages =
        figures.pages_total > figures.pages_kept ? figures.pages_total - figures.pages_kept : 0;
    // Amounts go through format_count, while numbers that name one thing (the root, a page, an
    // object, a signature) are written plain: 12345 objects are "12,345", but object 12345 stays
    // "12345", as it is spelled in the file.
    return fill_named(text, {{"objects", format_count(figures.objects_found)},
                             {"packed", format_count(figures.packed)},
                             {"root", std::to_string(figures.root)},
                             {"missing", format_count(figures.objects_missing)},
                             {"kept", format_count(figures.pages_kept)},
                             {"total", format_count(figures.pages_total)},
                             {"lost_pages", format_count(lost_pages)},
                             {"mended", format_count(figures.mended)},
                             {"left_out", format_count(figures.left_out)},
                             {"changed", format_count(figures.changes_lost)},
                             {"size", format_count(figures.input_size)},
                             {"name", figures.file_name},
                             {"handler", figures.security_handler},
                             {"reason", figures.system_reason},
                             {"page", std::to_string(figures.first_lost_page)},
                             {"object", std::to_string(figures.damaged_object)},
                             {"bound", format_count(figures.bound)},
                             {"signatures", format_count(figures.signatures)},
                             {"matching", format_count(figures.signatures_matching)},
                             {"unchecked", format_count(figures.signatures_unchecked)},
                             {"signature", std::to_string(figures.broken_signature)},
                             // The field's name is the file's own text: shown
                             // escaped, so that no note can begin a line of its own.
                             {"field", report::shown_text(figures.signature_field)},
                             {"other_broken", format_count(figures.other_broken)},
                             {"after_signing", format_count(figures.mended_after_signing)}});
}

// Both steps get the same figures, so the wording chosen for a known or unknown page total fits
// the numbers that are put into it. A caller with a translation takes the steps one by one.
std::string note_text(Reason reason, const Figures& figures) {
    return fill(note_template(reason, figures), figures);
}

// Gives one text for each reason, in the order of the outcome's reasons. The order matters,
// because some notes refer back to an earlier one with "also" or "the other". No reasons give an
// empty list.
std::vector<std::string> note_texts(const RepairOutcome& outcome) {
    std::vector<std::string> texts;
    texts.reserve(outcome.reasons.size());
    for (const Reason reason : outcome.reasons) texts.push_back(note_text(reason, outcome.figures));
    return texts;
}

// The template already depends on the outcome's reasons, so both calls must be given the same
// outcome.
std::string root_found_line(const RepairOutcome& outcome) {
    return fill(root_found_template(outcome), outcome.figures);
}

// The wording follows the kind of table that was rebuilt, not the count of packed objects: with
// rebuilt_stream among the reasons the longer text is used even if that count is 0.
std::string_view root_found_template(const RepairOutcome& outcome) {
    // The whole list is searched, since other reasons may stand before this one.
    const bool packed = std::find(outcome.reasons.begin(), outcome.reasons.end(),
                                  Reason::rebuilt_stream) != outcome.reasons.end();
    return packed ? NELVO_TRANSLATE_NOOP(
                        "nelvo::messages",
                        "Found {objects} object(s), {packed} of them inside object streams; "
                        "using object {root} as the document root.")
                  : NELVO_TRANSLATE_NOOP(
                        "nelvo::messages",
                        "Found {objects} object(s); using object {root} as the document "
                        "root.");
}

// Warns before copies are written over files already there. At least one of the two counts should
// be above 0: with both at 0 the first branch would speak of 0 read-only files. The two kinds are
// told apart because a replaceable file loses its content, while a read-only one makes its copy
// fail.
std::string existing_files_text(std::size_t replaced, std::size_t read_only) {
    // One list serves all three texts, as fill_named passes over figures that a text does not
    // name. The named list also keeps its pairs alive until the function returns.
    const std::initializer_list<Figure> figures = {{"replaced", format_count(replaced)},
                                                   {"read_only", format_count(read_only)}};
    // Without files to replace, the sentence about discarded content would be wrong, so the
    // read-only files get a full sentence instead of the "also" used below.
    if (replaced == 0) {
        return fill_named(NELVO_TRANSLATE_NOOP(
                              "nelvo::messages",
                              "The output folder already holds {read_only} read-only file(s) with "
                              "the names of repaired copies, which are never replaced: those "
                              "copies fail unless you keep both."),
                          figures);
    }
    std::string text =
        fill_named(NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The output folder already holds {replaced} file(s) with "
                                        "the names of repaired copies; replacing them discards "
                                        "their content."),
                   figures);
    // With 2 files to replace and 1 read-only, the result is both sentences in a row. This second
    // text begins with a space, which is all that parts them, so a translation has to keep it.
    if (read_only > 0) {
        text += fill_named(
            NELVO_TRANSLATE_NOOP("nelvo::messages",
                                 " It also holds {read_only} read-only file(s) with such names, "
                                 "which are never replaced: those copies fail unless you keep "
                                 "both."),
            figures);
    }
    return text;
}

// Failures of the file system.

std::string file_failure(std::string_view action, std::string_view path, std::string_view reason) {
    // The parts are joined directly and not by fill_named, so braces in a path stay as they are.
    // "Cannot read", a.pdf and "access is denied" give: Cannot read "a.pdf": access is denied. No
    // full stop is added.
    std::string text(action);
    text += NELVO_TRANSLATE_NOOP("nelvo::messages", " \"");
    text += path;
    text += NELVO_TRANSLATE_NOOP("nelvo::messages", "\": ");
    text += reason;
    return text;
}

constexpr std::string_view cannot_read = NELVO_TRANSLATE_NOOP("nelvo::messages", "Cannot read");
constexpr std::string_view cannot_write = NELVO_TRANSLATE_NOOP("nelvo::messages", "Cannot write");
constexpr std::string_view cannot_create_folder =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "Cannot create the folder");

// The reasons from here on are written to stand at the end of a sentence: they begin in lower case
// and have no full stop, since they follow the colon in file_failure or the one in the text for
// input_unreadable. A new reason should keep to that form.
constexpr std::string_view folder_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "it is a folder, not a file");
constexpr std::string_view not_regular_file_reason = NELVO_TRANSLATE_NOOP(
    "nelvo::messages",
    "it is not a regular file (a device, a pipe or a socket), so it is not read");
constexpr std::string_view not_opened_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the file could not be opened");
constexpr std::string_view size_unknown_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "its size is unknown");
constexpr std::string_view not_read_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the file could not be read");

// The reasons for a copy that is not written. This one ends by saying that the file there stays,
// so that the reader knows its content was kept.
constexpr std::string_view appeared_meanwhile_reason = NELVO_TRANSLATE_NOOP(
    "nelvo::messages", "a file of that name appeared there meanwhile, and it is not replaced");
constexpr std::string_view not_created_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the file could not be created");
constexpr std::string_view not_written_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the copy could not be written");
constexpr std::string_view permissions_not_set_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "its permissions could not be set");
constexpr std::string_view not_flushed_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the copy could not be flushed to the disk");

// The drive's text brings its own colon: "X:" gives "the drive X: does not exist". The view is
// copied into a string because a Figure owns its value.
std::string missing_drive_reason(std::string_view drive) {
    return fill_named(NELVO_TRANSLATE_NOOP("nelvo::messages", "the drive {drive} does not exist"),
                      {{"drive", std::string(drive)}});
}

// With the name CON the reason begins "CON is a name that Windows keeps for a device". It advises
// renaming the input, as the copy's name follows from it.
std::string reserved_name_reason(std::string_view name) {
    return fill_named(NELVO_TRANSLATE_NOOP(
                          "nelvo::messages",
                          "{name} is a name that Windows keeps for a device, so no file can have "
                          "it; rename the input and try again"),
                      {{"name", std::string(name)}});
}

constexpr std::string_view too_long_for_windows_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the name is too long for Windows");
constexpr std::string_view open_elsewhere_reason =
    "the file is open in another program; close it there and try again";
constexpr std::string_view read_only_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the file is read-only");
constexpr std::string_view access_denied_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "access is denied");
constexpr std::string_view folder_missing_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the folder does not exist");
constexpr std::string_view name_not_allowed_reason =
    "the name is not allowed on Windows (it holds one of \\ / : * ? \" < > | "
    "or ends in a dot or a space)";
constexpr std::string_view disk_full_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the disk is full");
constexpr std::string_view write_protected_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the disk is write-protected");
constexpr std::string_view drive_not_ready_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "the drive is not ready");
constexpr std::string_view name_taken_reason =
    NELVO_TRANSLATE_NOOP("nelvo::messages", "a file of that name is there already");

// Picks the one sentence that sums up an outcome for a reader who does not know PDF terms. It
// switches on the summary, not on the single reasons, and lets the page figures choose between
// wordings where a count helps. As in note_template, the text still needs fill with the same
// outcome's figures.
std::string_view plain_template(const RepairOutcome& outcome) {
    const Figures& figures = outcome.figures;
    // A summary set on the outcome wins; only without one is it derived from the outcome.
    // check_verdict and check_template go by the same rule, so that the verdict and the sentences
    // for one file agree.
    const Summary summary =
        outcome.summary != Summary::none ? outcome.summary : summary_of(outcome);
    const bool one_page = figures.pages_total == 1;
    switch (summary) {
        case Summary::undamaged:
            // No pages is asked before one page or several, as the last text would otherwise read
            // "with all 0 pages".
            if (figures.pages_total == 0) {
                return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                            "The file is not damaged; the copy holds the same "
                                            "document, which has no pages.");
            }
            return one_page ? NELVO_TRANSLATE_NOOP("nelvo::messages",
                                                   "The file is not damaged; the copy holds the "
                                                   "same document, with its one page.")
                            : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                                   "The file is not damaged; the copy holds the "
                                                   "same document, with all {total} pages.");
        case Summary::repaired:
            // The same three steps as for an undamaged file: none, one, or all {total} pages.
            if (figures.pages_total == 0) {
                return NELVO_TRANSLATE_NOOP("nelvo::messages", "Repaired: the document is there.");
            }
            return one_page
                       ? NELVO_TRANSLATE_NOOP("nelvo::messages", "Repaired: its one page is there.")
                       : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                              "Repaired: all {total} pages are there.");
        // Promises no number of pages, because their content could not be looked at; a count would
        // sound like a full success.
        case Summary::repaired_unchecked:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Repaired, but without the password the content of its pages could not be "
                "checked; repair it again with the password to be sure it is whole.");
        case Summary::partly_recovered:
            // With 7 of 10 pages kept, the total is worth telling. A total that is not above the
            // pages kept cannot show a loss, so the second text gives only what came back.
            // note_template draws the line at the same place.
            if (figures.pages_total > figures.pages_kept) {
                return NELVO_TRANSLATE_NOOP(
                    "nelvo::messages",
                    "Partly recovered: {kept} of {total} pages came back; the others are lost. "
                    "If you have another copy of the file, try that one.");
            }
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Partly recovered: {kept} page(s) came back; the rest of the document is lost. "
                "If you have another copy of the file, try that one.");
        // Kept apart from partly_recovered because the loss is the latest changes and not a number
        // of pages.
        case Summary::update_lost:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "Partly recovered: the last changes saved to the file are lost, and the copy "
                "shows it as it was before them.");
        // An empty file has its own sentence, though it holds no PDF objects either and the next
        // text would be true of it as well.
        case Summary::empty_file:
            return NELVO_TRANSLATE_NOOP("nelvo::messages", "The file is empty (0 bytes).");
        case Summary::not_pdf:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "This is not a PDF file: it holds no PDF objects.");
        case Summary::cut_off:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The end of the file is missing, as after an interrupted "
                                        "download; download it again if you can.");
        case Summary::damaged_inside:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is damaged inside, so its pages cannot be shown as they were; if you "
                "have another copy of it, try that one.");
        case Summary::pages_lost:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The part of the file that lists its pages is lost or damaged, so it cannot be "
                "repaired; if you have another copy of it, try that one.");
        case Summary::no_pages:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The document has no pages, so there is nothing to show.");
        case Summary::beyond_limits:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is larger or built in a stranger way than this program can repair.");
        // {size} is the input's size with commas, such as 5,368,709,120. The advice fits only a
        // lack of memory; files beyond the program's own limits belong to beyond_limits, where
        // trying again would not help.
        case Summary::too_large:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is too large for the memory of this computer ({size} bytes); close "
                "other programs and try again.");
        case Summary::password_needed:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is protected by a password; repair it again and give the password "
                "when it is asked for.");
        case Summary::password_wrong:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The password is not right; repair the file again with the right one.");
        // Three summaries deal with passwords: none given, a wrong one, and a file passed over.
        // They have separate sentences here, but check_verdict counts all three as not checked.
        case Summary::password_skipped:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is protected by a password, and it was skipped; repair it again and "
                "give the password to repair it.");
        case Summary::locked:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is locked (encrypted) in a way that this program cannot open, so it "
                "was not repaired.");
        // Separate from the general locked text since the reader can act on it: the file opens for
        // the people whose certificates it was made for.
        case Summary::locked_for_recipients:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file is locked for the certificates of the people it was sent to, which "
                "this program cannot open, so it was not repaired.");
        case Summary::output_is_input:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The copy would replace the file itself; choose another output folder.");
        case Summary::output_read_only:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "A read-only file named \"{name}\" is already in the output folder, so no copy "
                "was written; move that file away or choose another output folder.");
        case Summary::input_changed:
            return NELVO_TRANSLATE_NOOP(
                "nelvo::messages",
                "The file changed while it was being read; repair it again once no other "
                "program writes to it.");
        case Summary::input_unreadable:
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The file could not be opened or read, so it was not "
                                        "repaired.");
        // These two have nothing more exact to say. They leave the switch for the general sentence
        // below, which sends the reader to the notes; a value outside the enumerators ends there
        // too.
        case Summary::none:
        case Summary::not_repaired:
            break;
    }
    return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                "The file could not be repaired; its notes tell why.");
}

// The sentence without translation: the template for the outcome, filled with its own figures.
// check_sentence uses it again for files that would get no copy.
std::string plain_sentence(const RepairOutcome& outcome) {
    return fill(plain_template(outcome), outcome.figures);
}

// Sorts an outcome into one of four verdicts by asking from the best case down. Only an outcome
// that is neither undamaged nor has a copy is judged by its summary, so a missing password counts
// as "not checked" only if it really kept the file from being repaired.
CheckVerdict check_verdict(const RepairOutcome& outcome) {
    if (outcome.undamaged()) return CheckVerdict::undamaged;
    // A copy, whole or in part, makes the verdict "damaged": the file has faults, but a repair
    // gives something. How much it gives is told by check_template, not by the verdict.
    if (outcome.has_copy()) return CheckVerdict::damaged;
    const Summary summary =
        outcome.summary != Summary::none ? outcome.summary : summary_of(outcome);
    // For example, a wrong password gives not_checked, as nothing is known about the file's state
    // yet, while an empty file gives cannot_be_repaired.
    return summary == Summary::password_needed || summary == Summary::password_wrong ||
                   summary == Summary::password_skipped
               ? CheckVerdict::not_checked
               : CheckVerdict::cannot_be_repaired;
}

// Words the result of a check as what a repair would do, since a check writes no copy. An outcome
// with something to keep gets a full sentence; the others get only a short beginning, to which
// check_sentence adds the plain sentence. A caller that uses this template directly has to add
// that second part itself.
std::string_view check_template(const RepairOutcome& outcome) {
    const Figures& figures = outcome.figures;
    const bool one_page = figures.pages_total == 1;
    // Asked before repaired(), so that an undamaged file is called undamaged and not one whose
    // pages a repair would keep.
    if (outcome.undamaged()) {
        if (figures.pages_total == 0) {
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "The file is not damaged; the document has no pages.");
        }
        return one_page
                   ? NELVO_TRANSLATE_NOOP("nelvo::messages", "The file is not damaged (one page).")
                   : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                          "The file is not damaged ({total} pages).");
    }
    if (outcome.repaired()) {
        const Summary summary =
            outcome.summary != Summary::none ? outcome.summary : summary_of(outcome);
        // This comes before the page counts: "would keep all 12 pages" would promise more than
        // could be seen without the password.
        if (summary == Summary::repaired_unchecked) {
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "A repair would keep its pages, but without the password "
                                        "their content could not be checked.");
        }
        if (figures.pages_total == 0) {
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "A repair would keep the document, which has no pages.");
        }
        return one_page
                   ? NELVO_TRANSLATE_NOOP("nelvo::messages", "A repair would keep its one page.")
                   : NELVO_TRANSLATE_NOOP("nelvo::messages",
                                          "A repair would keep all {total} pages.");
    }
    // Partly recovered outcomes have three wordings, asked in this order: a lost update, a known
    // number of lost pages, and a loss of unknown size.
    if (outcome.partly_recovered()) {
        const Summary summary =
            outcome.summary != Summary::none ? outcome.summary : summary_of(outcome);
        // Must come before the page counts, which may show no loss at all when only the last
        // changes are gone.
        if (summary == Summary::update_lost) {
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "A repair would keep the document as it was before the "
                                        "last changes saved to it, which are lost.");
        }
        // With 7 pages kept of 10 the sentence gives both numbers; with a total of 0 it falls to
        // the text below, which gives only the 7.
        if (figures.pages_total > figures.pages_kept) {
            return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                        "A repair would keep {kept} of {total} pages; the others "
                                        "are lost.");
        }
        return NELVO_TRANSLATE_NOOP("nelvo::messages",
                                    "A repair would keep {kept} page(s); the rest of the document "
                                    "is lost.");
    }
    // Left here are the outcomes with nothing to keep, which check_verdict parts into two groups.
    // Both texts end in a space because another sentence follows; a translation needs that space
    // as well.
    if (check_verdict(outcome) == CheckVerdict::not_checked)
        return NELVO_TRANSLATE_NOOP("nelvo::messages", "Not checked. ");
    return NELVO_TRANSLATE_NOOP("nelvo::messages", "Cannot be repaired. ");
}

// Builds the whole sentence for one file of a check. For a wrong password the two parts give "Not
// checked. The password is not right; repair the file again with the right one." The first reason
// decides on the special case below, so input_unreadable has an effect only at the front of the
// list.
std::string check_sentence(const RepairOutcome& outcome) {
    // A file that could not be read was not checked: its note says why.
    if (!outcome.reasons.empty() && outcome.reasons.front() == Reason::input_unreadable) {
        // Returning at once keeps "Cannot be repaired." away from a file whose content was never
        // seen; the note carries the system's reason instead.
        return note_text(Reason::input_unreadable, outcome.figures);
    }
    std::string text = fill(check_template(outcome), outcome.figures);
    // Outcomes with a copy already have a complete sentence from the template. The plain sentence
    // would speak of a copy as if it had been made, so it is added only where there is none.
    if (!outcome.has_copy()) text += plain_sentence(outcome);
    return text;
}

}  // namespace nelvo::messages
