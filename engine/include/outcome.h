// The outcome of one file's repair as data: what came of it, why, and the
// figures that the sentences about it need. Front ends, reports and
// translations key on these codes; the sentences a user reads are made from
// them in one place (messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nelvo {

enum class Outcome {
    repaired,          // a copy was written that shows every page
    partly_recovered,  // a copy was written that keeps only the pages that survive whole
    not_repaired,      // no copy was written
};

// Why: one code for each distinct note. Their names (reason_name) are
// stable, since reports and translations key on them.
enum class Reason {
    // Notes of a copy that was written.
    // The file's own index, objects and pages' data are all sound: the copy
    // holds the same document with a new index. Leads the notes when it is
    // given.
    not_damaged,
    rebuilt_table,          // figures: objects_found, root
    rebuilt_stream,         // objects_found, packed, root
    header_added,           // the input's "%PDF-" header was missing
    mended,                 // mended
    left_out_beyond_bound,  // left_out
    partly_cut_off,         // pages_kept, pages_total
    partly_damaged,         // pages_kept, pages_total
    partly_missing,         // pages_kept, pages_total
    cut_inside_update,      // changes_lost
    // Pages left out because the data they draw with do not decode:
    // pages_kept, pages_total, first_lost_page, damaged_object.
    partly_data_damaged,
    // Pages left out because an object they need is larger than this
    // program reads: pages_kept, damaged_object, bound.
    partly_too_large,
    // The file is encrypted with a key that the empty user password does not
    // give: its stream data could not be checked.
    streams_unchecked,
    // The page tree looped back on itself; the copy's tree stops the loop
    // where it closes.
    page_tree_cut,
    // A complete document whose page tree holds no pages: copied as it is.
    empty_document,
    // Pages left out of a cut file because what they draw with was stored
    // after the cut.
    resources_at_end,
    // Digital signatures (figures: signatures, broken_signature,
    // other_broken, signature_field, mended_after_signing).
    signatures_match,      // every signature still matches in the copy
    signature_broken,      // the input's bytes no longer match one
    signatures_shifted,    // the header put in front moved every signed byte
    signatures_unchecked,  // found and their ranges checked, not their digests
    signers_not_judged,    // whether to trust a signer is the viewer's matter
    mended_after_signing,  // objects defined anew after the last signature
    // Notes of a file that got no copy.
    no_objects,
    numbers_beyond_bound,  // objects_found
    no_root,               // objects_found
    no_free_number,
    object_streams_unreadable,
    encrypted_object_streams,
    needs_password,
    wrong_password,  // every password tried on the file was wrong
    // Encrypted by a security handler other than the password's (a
    // public-key one): security_handler.
    other_security_handler,
    encryption_key_lost,
    offsets_too_long,
    // Larger than the positions this program keeps (MAX_INPUT_SIZE):
    // input_size.
    file_too_large,
    cut_off,           // objects_missing
    damaged_objects,   // objects_missing
    missing_objects,   // objects_missing
    data_damaged,      // objects_missing, damaged_object
    too_large_object,  // damaged_object, bound
    no_page_tree,
    page_tree_loop,
    page_tree_depth,
    page_tree_size,
    // The page tree must be made anew, which an encrypted file's key is
    // needed for, and the empty user password does not give it.
    page_tree_needs_key,
    no_pages,
    output_is_input,
    read_only_output,  // file_name
    too_large,         // input_size
    input_changed,
    // The input could not be opened or read (missing, not permitted, not a
    // regular file, a read error): system_reason.
    input_unreadable,
};

// The stable snake_case name of a reason ("cut_off", "needs_password").
constexpr std::string_view reason_name(Reason reason) {
    switch (reason) {
        case Reason::not_damaged:
            return "not_damaged";
        case Reason::rebuilt_table:
            return "rebuilt_table";
        case Reason::rebuilt_stream:
            return "rebuilt_stream";
        case Reason::header_added:
            return "header_added";
        case Reason::mended:
            return "mended";
        case Reason::left_out_beyond_bound:
            return "left_out_beyond_bound";
        case Reason::partly_cut_off:
            return "partly_cut_off";
        case Reason::partly_damaged:
            return "partly_damaged";
        case Reason::partly_missing:
            return "partly_missing";
        case Reason::cut_inside_update:
            return "cut_inside_update";
        case Reason::partly_data_damaged:
            return "partly_data_damaged";
        case Reason::streams_unchecked:
            return "streams_unchecked";
        case Reason::partly_too_large:
            return "partly_too_large";
        case Reason::page_tree_cut:
            return "page_tree_cut";
        case Reason::empty_document:
            return "empty_document";
        case Reason::resources_at_end:
            return "resources_at_end";
        case Reason::signatures_match:
            return "signatures_match";
        case Reason::signature_broken:
            return "signature_broken";
        case Reason::signatures_shifted:
            return "signatures_shifted";
        case Reason::signatures_unchecked:
            return "signatures_unchecked";
        case Reason::signers_not_judged:
            return "signers_not_judged";
        case Reason::mended_after_signing:
            return "mended_after_signing";
        case Reason::no_objects:
            return "no_objects";
        case Reason::numbers_beyond_bound:
            return "numbers_beyond_bound";
        case Reason::no_root:
            return "no_root";
        case Reason::no_free_number:
            return "no_free_number";
        case Reason::object_streams_unreadable:
            return "object_streams_unreadable";
        case Reason::encrypted_object_streams:
            return "encrypted_object_streams";
        case Reason::needs_password:
            return "needs_password";
        case Reason::wrong_password:
            return "wrong_password";
        case Reason::other_security_handler:
            return "other_security_handler";
        case Reason::encryption_key_lost:
            return "encryption_key_lost";
        case Reason::offsets_too_long:
            return "offsets_too_long";
        case Reason::file_too_large:
            return "file_too_large";
        case Reason::cut_off:
            return "cut_off";
        case Reason::damaged_objects:
            return "damaged_objects";
        case Reason::missing_objects:
            return "missing_objects";
        case Reason::data_damaged:
            return "data_damaged";
        case Reason::too_large_object:
            return "too_large_object";
        case Reason::no_page_tree:
            return "no_page_tree";
        case Reason::page_tree_loop:
            return "page_tree_loop";
        case Reason::page_tree_depth:
            return "page_tree_depth";
        case Reason::page_tree_size:
            return "page_tree_size";
        case Reason::page_tree_needs_key:
            return "page_tree_needs_key";
        case Reason::no_pages:
            return "no_pages";
        case Reason::output_is_input:
            return "output_is_input";
        case Reason::read_only_output:
            return "read_only_output";
        case Reason::too_large:
            return "too_large";
        case Reason::input_changed:
            return "input_changed";
        case Reason::input_unreadable:
            return "input_unreadable";
    }
    return "unknown";
}

// Every reason, in the order above: for tables of texts and their tests.
inline constexpr Reason ALL_REASONS[] = {
    Reason::not_damaged,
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
    Reason::streams_unchecked,
    Reason::partly_too_large,
    Reason::page_tree_cut,
    Reason::empty_document,
    Reason::resources_at_end,
    Reason::signatures_match,
    Reason::signature_broken,
    Reason::signatures_shifted,
    Reason::signatures_unchecked,
    Reason::signers_not_judged,
    Reason::mended_after_signing,
    Reason::no_objects,
    Reason::numbers_beyond_bound,
    Reason::no_root,
    Reason::no_free_number,
    Reason::object_streams_unreadable,
    Reason::encrypted_object_streams,
    Reason::needs_password,
    Reason::wrong_password,
    Reason::other_security_handler,
    Reason::encryption_key_lost,
    Reason::offsets_too_long,
    Reason::file_too_large,
    Reason::cut_off,
    Reason::damaged_objects,
    Reason::missing_objects,
    Reason::data_damaged,
    Reason::too_large_object,
    Reason::no_page_tree,
    Reason::page_tree_loop,
    Reason::page_tree_depth,
    Reason::page_tree_size,
    Reason::page_tree_needs_key,
    Reason::no_pages,
    Reason::output_is_input,
    Reason::read_only_output,
    Reason::too_large,
    Reason::input_changed,
    Reason::input_unreadable,
};

// What came of a file, in the words of one plain sentence for a user who
// knows nothing of PDF (messages::plain_sentence). Their names
// (summary_name) are stable, like the reasons'.
enum class Summary {
    none,                   // not chosen: the sentence follows from the reasons
    undamaged,              // pages_total
    repaired,               // pages_total
    repaired_unchecked,     // pages_total; a password was not given
    partly_recovered,       // pages_kept, pages_total
    update_lost,            // changes_lost
    empty_file,             // 0 bytes
    not_pdf,                // bytes, but no PDF object in them
    cut_off,                // the end of the file is missing
    damaged_inside,         // objects or data that the pages need are damaged or lost
    pages_lost,             // the document's root or page tree is lost
    no_pages,               // the document has no pages to show
    beyond_limits,          // larger or stranger than this program reads
    too_large,              // input_size; more than the memory available
    password_needed,        // no password was there to ask for
    password_wrong,         // every password tried was wrong
    password_skipped,       // the user skipped the file
    locked,                 // encrypted in a way that cannot be opened here
    locked_for_recipients,  // security_handler
    output_is_input,
    output_read_only,  // file_name
    input_changed,
    input_unreadable,  // the file could not be opened or read
    not_repaired,      // no copy, for a reason with no sentence of its own
};

constexpr std::string_view summary_name(Summary summary) {
    switch (summary) {
        case Summary::none:
            return "none";
        case Summary::undamaged:
            return "undamaged";
        case Summary::repaired:
            return "repaired";
        case Summary::repaired_unchecked:
            return "repaired_unchecked";
        case Summary::partly_recovered:
            return "partly_recovered";
        case Summary::update_lost:
            return "update_lost";
        case Summary::empty_file:
            return "empty_file";
        case Summary::not_pdf:
            return "not_pdf";
        case Summary::cut_off:
            return "cut_off";
        case Summary::damaged_inside:
            return "damaged_inside";
        case Summary::pages_lost:
            return "pages_lost";
        case Summary::no_pages:
            return "no_pages";
        case Summary::beyond_limits:
            return "beyond_limits";
        case Summary::too_large:
            return "too_large";
        case Summary::password_needed:
            return "password_needed";
        case Summary::password_wrong:
            return "password_wrong";
        case Summary::password_skipped:
            return "password_skipped";
        case Summary::locked:
            return "locked";
        case Summary::locked_for_recipients:
            return "locked_for_recipients";
        case Summary::output_is_input:
            return "output_is_input";
        case Summary::output_read_only:
            return "output_read_only";
        case Summary::input_changed:
            return "input_changed";
        case Summary::input_unreadable:
            return "input_unreadable";
        case Summary::not_repaired:
            return "not_repaired";
    }
    return "unknown";
}

inline constexpr Summary ALL_SUMMARIES[] = {
    Summary::undamaged,        Summary::repaired,         Summary::repaired_unchecked,
    Summary::partly_recovered, Summary::update_lost,      Summary::empty_file,
    Summary::not_pdf,          Summary::cut_off,          Summary::damaged_inside,
    Summary::pages_lost,       Summary::no_pages,         Summary::beyond_limits,
    Summary::too_large,        Summary::password_needed,  Summary::password_wrong,
    Summary::password_skipped, Summary::locked,           Summary::locked_for_recipients,
    Summary::output_is_input,  Summary::output_read_only, Summary::input_changed,
    Summary::input_unreadable, Summary::not_repaired,
};

// Pages first to last (from 1) in the document's page order.
struct PageRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

// What the notes of an outcome tell in numbers; 0 where a figure does not
// apply or is not known.
struct Figures {
    // Distinct object numbers found by the scan, object 0 included; in a
    // file with object streams, those of the copy's entries, packed ones
    // included and old cross-reference streams left out.
    std::uint64_t objects_found = 0;
    std::uint64_t packed = 0;  // of them inside object streams
    std::uint64_t root = 0;    // the copy's document root
    // Distinct objects that the pages need and that are missing or
    // incomplete.
    std::uint64_t objects_missing = 0;
    std::uint64_t pages_total = 0;  // the document's pages, when known
    std::uint64_t pages_kept = 0;   // the pages that the copy shows
    // Where the kept pages stand in the document's page order, for those
    // whose place is known.
    std::vector<PageRange> kept_positions;
    // The first page left out (its place in the page order) and the first
    // object whose stream data do not decode, when data are damaged.
    std::uint64_t first_lost_page = 0;
    std::uint64_t damaged_object = 0;
    // The reader's bound that an object exceeds: values in one object, or
    // levels of nesting when `by_nesting`.
    std::uint64_t bound = 0;
    bool by_nesting = false;
    std::uint64_t mended = 0;    // objects defined anew after the input's bytes
    std::uint64_t left_out = 0;  // objects numbered above the bound, not indexed
    // Objects found that the new index lists as free: old cross-reference
    // streams, and incomplete objects that nothing in the copy reaches.
    std::uint64_t freed = 0;
    // Objects that the file's last update changed and that a cut inside it
    // took, shown as they were before it.
    std::uint64_t changes_lost = 0;
    std::uint64_t input_size = 0;
    std::string file_name;  // UTF-8, for a note that names a file
    // The name of a security handler that is not the password's, as /Filter
    // gives it (printable ASCII).
    std::string security_handler;
    // Why the system could not open or read a file, in its own words (UTF-8).
    std::string system_reason;
    // The digital signatures the file carries; the first (from 1, in the
    // order they were made) that no longer matches, with its field's name
    // (UTF-8), and how many others no longer match.
    std::uint64_t signatures = 0;
    // Of them, those whose digests were checked and match, and those whose
    // ranges are right but whose digests were not checked.
    std::uint64_t signatures_matching = 0;
    std::uint64_t signatures_unchecked = 0;
    std::uint64_t broken_signature = 0;
    std::string signature_field;
    std::uint64_t other_broken = 0;
    // Objects that the copy defines anew after the last signature.
    std::uint64_t mended_after_signing = 0;

    friend bool operator==(const Figures&, const Figures&) = default;
};

enum class SignatureKind {
    signature,  // a signature by a signer's key
    timestamp,  // a document timestamp (/DocTimeStamp) by a time-stamping authority
};

// One digital signature of the file, in the order they were made. Whether
// the signer is to be trusted is left to the viewer: only whether the signed
// bytes still match is told.
struct SignatureRecord {
    std::string field_name;  // UTF-8; empty when no field names it
    std::string signer;      // the signer's common name (UTF-8), when readable
    SignatureKind kind = SignatureKind::signature;
    // Its byte ranges lie within the input, leave out exactly its own
    // /Contents, and end where its revision ends ("%%EOF").
    bool byte_range_ok = false;
    // The digest of those bytes was compared with the one the signature
    // holds (not where the program is built without a CMS library, nor for
    // a kind of signature it does not read).
    bool digest_checked = false;
    // The input's bytes match it: its ranges are right and, when checked,
    // its digest matches.
    bool matched_before = false;
    // So do the copy's bytes.
    bool matches_in_copy = false;

    friend bool operator==(const SignatureRecord&, const SignatureRecord&) = default;
};

// The outcome of one file: the verdict, its reasons (the first one leads;
// when no copy was written, a second one at most tells more of the same
// cause) and their figures.
struct RepairOutcome {
    Outcome outcome = Outcome::not_repaired;
    std::vector<Reason> reasons;
    Figures figures;
    std::vector<SignatureRecord> signatures;  // of a file that got a copy
    // The plain sentence's code, chosen with the outcome (summary_of()).
    Summary summary = Summary::none;

    bool repaired() const { return outcome == Outcome::repaired; }
    bool partly_recovered() const { return outcome == Outcome::partly_recovered; }
    // A copy was written.
    bool has_copy() const { return outcome != Outcome::not_repaired; }
    // The file's own index, objects and data were found sound.
    bool undamaged() const {
        for (const Reason reason : reasons) {
            if (reason == Reason::not_damaged) return true;
        }
        return false;
    }

    friend bool operator==(const RepairOutcome&, const RepairOutcome&) = default;
};

// The summary that an outcome's verdict and reasons give, where nothing
// else is known of the file (an empty file and a skipped password are told
// apart where the file is read).
constexpr Summary summary_of(const RepairOutcome& outcome) {
    const auto has = [&](Reason wanted) {
        for (const Reason reason : outcome.reasons) {
            if (reason == wanted) return true;
        }
        return false;
    };
    if (outcome.outcome == Outcome::repaired) {
        if (has(Reason::not_damaged)) return Summary::undamaged;
        if (has(Reason::streams_unchecked)) return Summary::repaired_unchecked;
        if (has(Reason::empty_document)) return Summary::no_pages;
        return Summary::repaired;
    }
    if (outcome.outcome == Outcome::partly_recovered) {
        const bool pages_lost = outcome.figures.pages_kept < outcome.figures.pages_total ||
                                outcome.figures.pages_total == 0;
        if (has(Reason::cut_inside_update) &&
            outcome.reasons.front() == Reason::cut_inside_update && !pages_lost) {
            return Summary::update_lost;
        }
        return Summary::partly_recovered;
    }
    if (outcome.reasons.empty()) return Summary::not_repaired;
    switch (outcome.reasons.front()) {
        case Reason::no_objects:
            return Summary::not_pdf;
        case Reason::cut_off:
            return Summary::cut_off;
        case Reason::damaged_objects:
        case Reason::missing_objects:
        case Reason::data_damaged:
        case Reason::object_streams_unreadable:
            return Summary::damaged_inside;
        case Reason::no_root:
        case Reason::no_page_tree:
        case Reason::page_tree_loop:
        case Reason::page_tree_depth:
            return Summary::pages_lost;
        case Reason::no_pages:
            return Summary::no_pages;
        case Reason::numbers_beyond_bound:
        case Reason::no_free_number:
        case Reason::offsets_too_long:
        case Reason::file_too_large:
        case Reason::too_large_object:
        case Reason::page_tree_size:
            return Summary::beyond_limits;
        case Reason::too_large:
            return Summary::too_large;
        case Reason::needs_password:
            return Summary::password_needed;
        case Reason::wrong_password:
            return Summary::password_wrong;
        case Reason::encrypted_object_streams:
        case Reason::encryption_key_lost:
        case Reason::page_tree_needs_key:
            return Summary::locked;
        case Reason::other_security_handler:
            return Summary::locked_for_recipients;
        case Reason::output_is_input:
            return Summary::output_is_input;
        case Reason::read_only_output:
            return Summary::output_read_only;
        case Reason::input_changed:
            return Summary::input_changed;
        case Reason::input_unreadable:
            return Summary::input_unreadable;
        default:
            return Summary::not_repaired;
    }
}

// No copy, for one reason.
inline RepairOutcome unrepaired(Reason reason, Figures figures = {}) {
    RepairOutcome outcome{Outcome::not_repaired, {reason}, std::move(figures), {}};
    outcome.summary = summary_of(outcome);
    return outcome;
}

}  // namespace nelvo
