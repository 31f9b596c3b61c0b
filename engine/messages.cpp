/*
 * Builds the English sentences that tell a user what became of a file, one function for each
 * situation. The functions keep no state and check nothing: the caller picks the sentence that
 * fits and passes its figures, and a few functions choose between wordings by those figures.
 * Counts go through format_count for their commas, while object numbers are written plain.
 * Adjacent literals join into one line of text, so the space at each break matters.
 */
#include "messages.h"

#include "path_text.h"

namespace nelvo::messages {

std::string format_count(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // `i` counts the digits still left of the last comma, so commas already put in do not shift
    // it. For 1234567 it is 7, then 4, giving "1234,567" and then "1,234,567"; at 1 it stops. The
    // test against 3 keeps 999 bare and 123456 free of a leading comma.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

std::string no_objects_note() {
    return "No PDF objects (\"N G obj\") found anywhere in this file -- the actual content, not "
           "just the index to it, appears to be missing or unrecognizable.";
}

// For a file in which objects were found but none can serve as the root; a file without objects
// has no_objects_note instead.
std::string no_root_note(std::uint64_t count) {
    return "Found " + format_count(count) +
           " object(s), but no document catalog (\"/Type /Catalog\") among them, and the "
           "existing trailer (if any) doesn't point to a usable one -- can't build a valid "
           "trailer without knowing where the document's root object is.";
}

// `root` is an object's number, not an amount, so it gets no commas: object 1234 reads "1234", as
// it stands in the file.
std::string root_log_line(std::uint64_t count, std::uint64_t root) {
    return "Found " + format_count(count) + " object(s); using object " + std::to_string(root) +
           " as the document root.";
}

std::string rebuilt_note(std::uint64_t count, std::uint64_t root) {
    return "Rebuilt the cross-reference table from " + format_count(count) +
           " object(s) found in the file, using object " + std::to_string(root) +
           " as the document root.";
}

// The sentence says both that a header was added and that the objects start far into the file, so
// it fits only a copy for which both hold.
std::string header_note() {
    return "This file's \"%PDF-\" header was also missing or corrupted -- added a standard one "
           "back, since the objects found start well past where a real header would have been "
           "(a common ransomware pattern: only the first part of the file gets encrypted).";
}

// `packed` is a part of `count`, not an addition to it: 2,000 objects with 1,500 packed are passed
// as 2000 and 1500.
std::string packed_root_log_line(std::uint64_t count, std::uint64_t packed, std::uint64_t root) {
    return "Found " + format_count(count) + " object(s), " + format_count(packed) +
           " of them inside object streams; using object " + std::to_string(root) +
           " as the document root.";
}

// Speaks of a cross-reference stream where rebuilt_note speaks of a table, because a classic table
// has no entry form for an object inside an object stream.
std::string packed_rebuilt_note(std::uint64_t count, std::uint64_t packed, std::uint64_t root) {
    return "Rebuilt the cross-reference stream from " + format_count(count) +
           " object(s) found in the file, " + format_count(packed) +
           " of them inside object streams, using object " + std::to_string(root) +
           " as the document root.";
}

// The bound, 2^23 - 1, is spelled out in the text here, in no_free_number_note and in
// beyond_bound_note, so the three must be kept in step by hand.
std::string number_bound_note(std::uint64_t count) {
    return "Found " + format_count(count) +
           " object(s), but some carry a number above 8,388,607, the highest a PDF may use -- "
           "that is damaged data rather than real objects, so no copy was written.";
}

// A cross-reference stream is itself an object and needs a number of its own, which is why a full
// number range stops the copy.
std::string no_free_number_note() {
    return "Every object number up to 8,388,607, the highest a PDF may use, is taken, so the new "
           "cross-reference stream has none left -- no copy was written.";
}

std::string object_streams_note() {
    return "This file keeps objects in compressed object streams (\"/Type /ObjStm\"), and one of "
           "them is damaged or in a form this program cannot read -- the objects inside it "
           "cannot be listed, so no copy was written.";
}

// Differs from needs_password_note in what the user can do: this one names only the missing key,
// the other says that the file's password would help.
std::string encrypted_object_streams_note() {
    return "This file is encrypted and keeps objects in compressed object streams (\"/Type "
           "/ObjStm\"), which cannot be read without its key -- no copy was written.";
}

std::string needs_password_note() {
    return "This file needs its password to be repaired: it is encrypted with a password that "
           "is asked for when it is opened, and the objects it keeps in compressed object "
           "streams (\"/Type /ObjStm\") cannot be read without it -- no copy was written.";
}

// The key is derived with the help of the /Encrypt dictionary and, in the common schemes, the
// first /ID string, so even the right password is no use once they are lost.
std::string encrypted_note() {
    return "This file is encrypted, and the trailer that holds its key information (/Encrypt "
           "and /ID) is lost -- a rebuilt copy could not be opened, so no copy was written.";
}

// An entry of a classic table gives the offset exactly ten digits, so 9,999,999,999 is the highest
// it can hold.
std::string offset_digits_note() {
    return "This file is too large for a classic cross-reference table: an object's offset "
           "would need more than ten digits -- no copy was written.";
}

std::string output_is_input_note() {
    return "The output path names the input file itself -- the input is only ever read, so "
           "choose another output folder for the repaired copy.";
}

// The flags choose the cause named, and `cut_off` is tested first: when both are set, only the cut
// is mentioned. With 1200 lost and `cut_off` set it begins "The file is cut off: 1,200 object(s)
// that its pages need are not in it". With neither flag no cause is given.
std::string lost_objects_note(std::uint64_t lost, bool cut_off, bool damaged) {
    const std::string count = format_count(lost) + " object(s) that its pages need";
    if (cut_off) {
        return "The file is cut off: " + count +
               " are not in it, so its pages cannot be shown as they were. No copy was written.";
    }
    if (damaged) {
        return "The file is damaged inside its objects: " + count +
               " are missing or unreadable, so its pages cannot be shown as they were. No copy "
               "was written.";
    }
    return "The file lacks " + count +
           ", so its pages cannot be shown as they were. No copy was written.";
}

std::string no_page_tree_note() {
    return "The document's catalog names no page tree that can be read, so no reader could show "
           "its pages. No copy was written.";
}

std::string page_tree_loop_note() {
    return "The document's page tree lists a page or a branch twice or loops back on itself, so "
           "its pages cannot be listed. No copy was written.";
}

std::string page_tree_depth_note() {
    return "The document's page tree is nested deeper than any real one -- it is damaged, so "
           "its pages cannot be listed. No copy was written.";
}

std::string no_pages_note() {
    return "The document's page tree holds no pages, so there is nothing a reader could show. No "
           "copy was written.";
}

// `cut_off` goes before `damaged` here too, as in lost_objects_note.
std::string partly_recovered_note(std::uint64_t kept, std::uint64_t pages_in_file, bool cut_off,
                                  bool damaged) {
    const std::string start = cut_off   ? "The file is cut off: recovered "
                              : damaged ? "The file is damaged inside its objects: recovered "
                                        : "Objects of the file are missing: recovered ";
    // The lost pages are named only when the total exceeds those kept: 12 of 30 gives "the other
    // 18 are lost". A total of 0, or one no higher than `kept`, takes the wording without a total,
    // which also keeps the unsigned subtraction from wrapping.
    if (pages_in_file > kept) {
        return start + format_count(kept) + " of its " + format_count(pages_in_file) +
               " pages; the other " + format_count(pages_in_file - kept) + " are lost.";
    }
    return start + format_count(kept) + " whole page(s); the rest of the document is lost.";
}

// The list in brackets is fixed: it names the kinds of mending there are, not those done in this
// file.
std::string mended_note(std::uint64_t mended) {
    return "Mended " + format_count(mended) +
           " object(s) with new definitions after the original bytes (a stream's length, a "
           "missing \"endobj\", a repeated key, or a page tree that listed a page twice or "
           "miscounted its pages).";
}

// Unlike number_bound_note, this goes with a copy that was written, without the objects counted
// here.
std::string beyond_bound_note(std::uint64_t left_out) {
    return "Left out " + format_count(left_out) +
           " object(s) numbered above 8,388,607, the highest a PDF may use: they are damaged "
           "data, not part of the document.";
}

// The name passes through path_text to become text for the sentence; it is the only part of these
// sentences that can be other than ASCII.
std::string read_only_output_note(const std::filesystem::path& name) {
    return "A read-only file named \"" + detail::path_text(name) +
           "\" is already in the output folder, and a read-only file is never replaced -- no "
           "copy was written; move that file away or choose another output folder.";
}

std::string too_large_note(std::uint64_t size) {
    return "This file is too large for the memory available: its " + format_count(size) +
           " bytes could not be held at once -- no copy was written.";
}

std::string input_changed_note() {
    return "This file changed while it was being repaired -- another program wrote to it or put "
           "another file in its place -- so no copy was written; repair it again once nothing "
           "changes it any more.";
}

// At least one count should be above zero: with both at zero the text would still speak of "0
// read-only file(s)".
std::string existing_files_text(std::size_t replaced, std::size_t read_only) {
    // Both wordings end with this clause, so it is kept once; it must follow "which are ".
    const std::string never = "never replaced: those copies fail unless you keep both.";
    // With nothing to replace, the warning about discarded content would be untrue, so only the
    // read-only files are named.
    if (replaced == 0) {
        return "The output folder already holds " + format_count(read_only) +
               " read-only file(s) with the names of repaired copies, which are " + never;
    }
    std::string text = "The output folder already holds " + format_count(replaced) +
                       " file(s) with the names of repaired copies; replacing them discards "
                       "their content.";
    // Added only when there are such files: 3 and 0 give the first sentence alone, 3 and 2 give
    // both.
    if (read_only > 0) {
        text += " It also holds " + format_count(read_only) +
                " read-only file(s) with such names, which are " + never;
    }
    return text;
}

}  // namespace nelvo::messages
