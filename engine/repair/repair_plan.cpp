#include "repair_plan.h"

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "byte_window.h"
#include "document.h"
#include "encryption.h"
#include "free_entries.h"
#include "last_update.h"
#include "mended_objects.h"
#include "new_objects.h"
#include "object_entries.h"
#include "object_index.h"
#include "original_index.h"
#include "page_needs.h"
#include "pdf_syntax.h"
#include "reused_threads.h"
#include "signatures.h"
#include "stream_data.h"
#include "xref_stream.h"
#include "xref_table.h"

namespace nelvo::detail {

namespace {

// No copy, for one reason; `objects_found` for the note that counts them.
RepairPlan refused(Reason reason, std::uint64_t objects_found = 0) {
    Figures figures;
    figures.objects_found = objects_found;
    return {unrepaired(reason, std::move(figures)), {}, {}, {}};
}

// No copy, for want of the key that `opened` could not give.
RepairPlan refused_for_key(const StreamKey& opened, std::uint64_t objects_found) {
    RepairPlan plan = refused(opened.refusal, objects_found);
    plan.figures.security_handler = opened.handler;
    if (opened.skipped) plan.summary = Summary::password_skipped;
    return plan;
}

// The first and last bytes of the input, which decide what goes around it.
struct InputEdges {
    std::uint64_t size = 0;
    bool has_signature = false;
    bool ends_in_line_feed = false;
};

InputEdges edges_of(const ByteSource& source) {
    InputEdges edges;
    edges.size = source.size;
    edges.has_signature = copy_prefix(source).empty();
    edges.ends_in_line_feed =
        source.size > 0 && read_bytes(source, source.size - 1, source.size) == "\n";
    return edges;
}

// A repaired plan with everything but the section after the body: the header
// prefix when the input lacks the signature, and the body's closing LF.
RepairPlan start_copy(const InputEdges& input, Reason rebuilt, std::uint64_t count,
                      std::uint64_t root) {
    RepairPlan plan;
    plan.outcome = Outcome::repaired;
    plan.figures.objects_found = count;
    plan.figures.root = root;
    plan.reasons.push_back(rebuilt);
    if (!input.has_signature) {
        plan.prefix = HEADER_PREFIX;
        plan.reasons.push_back(Reason::header_added);
    }
    const bool needs_line_end = !input.ends_in_line_feed;
    if (needs_line_end) plan.suffix = "\n";
    return plan;
}

// How far the input's offsets move in the copy: by the header put in front.
std::uint64_t table_shift(const InputEdges& input) {
    return input.has_signature ? 0 : HEADER_PREFIX.size();
}

// Where the section after the body lands in the copy.
std::uint64_t section_offset(const InputEdges& input, const RepairPlan& plan) {
    return plan.prefix.size() + input.size + plan.suffix.size();
}

bool has_object_streams(const ObjectScan& scan, const ObjectIndex& index) {
    for (const std::uint32_t r : index.records()) {
        const ScannedObject& record = scan.objects[r];
        if (record.number != 0 && record.type == ObjectType::object_stream && record.has_stream) {
            return true;
        }
    }
    return false;
}

// Why the document behind the new index would not show its pages, if it
// would not.
// Which object is larger than the reader reads, and by which bound.
void describe_too_large(Figures& figures, const ObjectScan& scan) {
    figures.damaged_object = scan.too_large_object;
    figures.bound = scan.exceeded_bound;
    figures.by_nesting = scan.exceeded_bound == MAX_VALUE_DEPTH;
}

// `damaged_data`: the first object whose stream data do not decode, or 0.
std::optional<RepairPlan> document_refusal(const ObjectScan& scan, const DocumentCheck& check,
                                           std::uint64_t count, std::uint64_t damaged_data) {
    switch (check.problem) {
        case DocumentProblem::none:
            return std::nullopt;
        case DocumentProblem::no_page_tree:
            return refused(Reason::no_page_tree, count);
        case DocumentProblem::page_tree_depth:
            return refused(Reason::page_tree_depth, count);
        case DocumentProblem::page_tree_size:
            return refused(Reason::page_tree_size, count);
        case DocumentProblem::no_pages:
            return refused(Reason::no_pages, count);
        case DocumentProblem::lost_objects: {
            if (scan.too_large_object != 0 && !scan.other_damage) {
                RepairPlan plan = refused(Reason::too_large_object, count);
                describe_too_large(plan.figures, scan);
                return plan;
            }
            RepairPlan plan = refused(scan.cut_off   ? Reason::cut_off
                                      : scan.damaged ? Reason::damaged_objects
                                      : damaged_data ? Reason::data_damaged
                                                     : Reason::missing_objects,
                                      count);
            plan.figures.objects_missing = check.lost;
            plan.figures.damaged_object = damaged_data;
            return plan;
        }
    }
    return std::nullopt;
}

// The kept pages' places in the document's page order, as ranges.
std::vector<PageRange> kept_positions(const Recovery& recovery) {
    std::vector<std::uint64_t> known;
    for (const KeptPage& page : recovery.kept) {
        if (page.position != 0) known.push_back(page.position);
    }
    std::sort(known.begin(), known.end());
    std::vector<PageRange> ranges;
    for (const std::uint64_t position : known) {
        if (!ranges.empty() && position <= ranges.back().last + 1) {
            ranges.back().last = std::max(ranges.back().last, position);
        } else {
            ranges.push_back({position, position});
        }
    }
    return ranges;
}

// The document's information dictionary: the newest trailer's /Info that
// names a whole dictionary of its own, no stream and none of the objects
// that a reader takes for the catalog, the page tree or an index.
std::optional<ObjectRef> choose_info(const Definitions& definitions) {
    const std::vector<TrailerKeys>& trailers = definitions.scan().trailers;
    for (auto trailer = trailers.rbegin(); trailer != trailers.rend(); ++trailer) {
        if (!trailer->info || trailer->info->number == 0) continue;
        const ScannedObject* object = definitions.find(trailer->info->number);
        if (object != nullptr && object->complete && object->kind == ValueKind::dictionary &&
            !object->has_stream &&
            (object->type == ObjectType::none || object->type == ObjectType::other)) {
            return ObjectRef{object->number, definitions.generation(*object)};
        }
    }
    return std::nullopt;
}

// What the new trailer names: the root, the information dictionary, and an
// encrypted file's /Encrypt with its /ID, or the one made for it.
TrailerFields trailer_fields(const ObjectRef& root, const std::optional<ObjectRef>& info,
                             const EncryptionCheck& encryption, std::string_view made_id) {
    return {root, encryption.encrypt, made_id.empty() ? encryption.file_id : made_id, info};
}

// What a step of the plan found, or the plan that ends with its refusal.
template <typename T>
using Step = std::variant<T, RepairPlan>;

// The objects of the input as the copy's index names them.
struct Objects {
    ObjectScan scan;
    IndexedScan indexed;
    std::optional<ObjectEntries> entries;  // only with objects in object streams
    std::uint64_t count = 0;               // objects found
    // The key of an encrypted file, once derived (with the empty user
    // password).
    std::optional<FileKey> key;

    const ObjectEntries* entries_or_null() const { return entries ? &*entries : nullptr; }
};

// The objects packed in the input's object streams, decrypted when the file
// is encrypted; none when every packed object was defined again by a later
// header (then the classic table points to all of them).
std::optional<RepairPlan> read_object_streams(const ByteSource& source, Objects& objects,
                                              const PasswordTries& tries) {
    const ObjectIndex& index = objects.indexed.index;
    if (!has_object_streams(objects.scan, index)) return std::nullopt;
    // Object streams cannot be read without the key: an encrypted file
    // needs its key information and a user password that is empty.
    const Definitions plain(objects.scan, index, nullptr);
    const EncryptionCheck encryption = check_encryption(plain);
    // Lost key information refuses the file as it does one without object
    // streams: that, not the streams, is what no copy could get past.
    if (!encryption.repairable) return refused(Reason::encryption_key_lost, objects.count);
    if (encryption.encrypt) {
        StreamKey opened = open_object_streams(source, plain, encryption, tries);
        if (!opened.key) return refused_for_key(opened, objects.count);
        objects.key = std::move(opened.key);
    }
    objects.entries =
        collect_entries(source, objects.scan, index, objects.key ? &*objects.key : nullptr);
    switch (objects.entries->problem) {
        case EntriesProblem::unreadable_stream:
            return refused(Reason::object_streams_unreadable, objects.count);
        case EntriesProblem::none:
            break;
    }
    if (objects.entries->compressed.empty()) {
        objects.entries.reset();
    } else {
        objects.count = objects.entries->count();
    }
    return std::nullopt;
}

// What the copy does with the document's pages.
struct PageDecision {
    std::optional<DocumentCheck> document;  // when there is a root
    // A new tree of these pages, when the old one loops, repeats or
    // miscounts, or when only these pages survive whole.
    std::optional<Recovery> new_tree;
    bool partly = false;  // the others are lost
};

// Whether the document behind the new index shows its pages, and which.
// `have_key`: an encrypted file's key is known, so that its pages can be
// defined anew.
Step<PageDecision> decide_pages(const Definitions& definitions, const RootChoice& root,
                                bool encrypted, bool have_key, std::uint64_t count,
                                std::uint64_t damaged_data) {
    const ObjectScan& scan = definitions.scan();
    PageDecision decision;
    if (root.root) decision.document = check_document(definitions, root.root->number);
    const std::optional<DocumentCheck>& document = decision.document;
    if (!document || document->problem == DocumentProblem::lost_objects) {
        // An encrypted file's pages are not kept apart from the others.
        if (encrypted) {
            if (!document) return refused(Reason::no_root, count);
            return std::move(*document_refusal(scan, *document, count, damaged_data));
        }
        Recovery recovery = find_whole_pages(
            definitions, root.root ? std::optional(root.root->number) : std::nullopt);
        if (recovery.kept.empty()) {
            // Producers that write the catalog, the fonts and the images
            // last (LaTeX, FOP, cairo) leave pages whose resources went with
            // the cut: that, not the catalog, is what the note tells.
            const bool lost_at_end = scan.cut_off && recovery.needs_objects_not_in_file;
            RepairPlan plan;
            if (document) {
                plan = std::move(*document_refusal(scan, *document, count, damaged_data));
            } else if (lost_at_end) {
                plan = refused(Reason::cut_off, count);
                plan.figures.objects_missing = recovery.needs_lost;
            } else {
                return refused(Reason::no_root, count);
            }
            if (lost_at_end && plan.reasons.front() == Reason::cut_off) {
                plan.reasons.push_back(Reason::resources_at_end);
            }
            return plan;
        }
        decision.new_tree = std::move(recovery);
        decision.partly = true;
        return decision;
    }
    // A complete document whose tree holds no pages is copied as its
    // producer wrote it; in a damaged file, its pages may be what is lost.
    // A tree whose /Count says it had pages lost them: readers may still
    // find them, and so it is refused as before.
    const bool empty_but_whole = document->problem == DocumentProblem::no_pages &&
                                 !document->tree_needs_rebuild && !scan.damaged &&
                                 !definitions.has_damaged_data();
    if (!empty_but_whole) {
        if (auto refusal = document_refusal(scan, *document, count, damaged_data))
            return std::move(*refusal);
    }
    if (document->tree_needs_rebuild) {
        // A page listed twice, or moved out of an object stream, is written
        // anew with its strings encrypted for its new place: that needs the key.
        if (encrypted && !have_key) return refused(Reason::page_tree_needs_key, count);
        // The new tree must list exactly the pages that the walk found.
        Recovery all = find_whole_pages(definitions, root.root->number, true);
        if (all.kept.size() != document->page_order.size()) {
            return refused(Reason::page_tree_loop, count);
        }
        decision.new_tree = std::move(all);
    }
    return decision;
}

// The plan of a copy with a new section after the body, before the section
// is written: refused when the section cannot be written.
std::optional<RepairPlan> start_section(const InputEdges& input, const Objects& objects,
                                        const ObjectEntries* entries, const NewObjects& added,
                                        const TrailerFields& trailer, RepairPlan& plan) {
    const std::uint64_t count = objects.count;
    if (entries) {
        if (!xref_stream_number(*entries)) return refused(Reason::no_free_number, count);
        plan = start_copy(input, Reason::rebuilt_stream, count, trailer.root.number);
        plan.figures.packed = entries->compressed.size();
        return std::nullopt;
    }
    // Only the offsets the table lists must fit its ten digits: the input's
    // objects, and the appended ones when there are any. The new section
    // itself may begin further on ("startxref" has no width).
    if (!offsets_fit_entries(objects.scan, objects.indexed.index, table_shift(input)) ||
        (!added.section().empty() &&
         input.size + table_shift(input) + added.section().text().size() + 1 > MAX_ENTRY_OFFSET)) {
        return refused(Reason::offsets_too_long, count);
    }
    plan = start_copy(input, Reason::rebuilt_table, count, trailer.root.number);
    return std::nullopt;
}

// The copy's section after the body: the new objects, then the new
// cross-reference stream (with object streams) or table, and the trailer.
// Reads the index and the offsets and generations of its records only; a
// table's rows are taken from them first, and the records and the index go
// before its text is written (for 8 million objects, 600 MB of records
// beside 160 MB of text).
void write_section(const InputEdges& input, Objects& objects, const ObjectEntries* entries,
                   const NewObjects& added, const TrailerFields& trailer, const FreeNumbers& free,
                   RepairPlan& plan) {
    const std::uint64_t appended_at = section_offset(input, plan);
    plan.suffix += added.section().text();
    if (entries) {
        append_xref_stream(plan.suffix, *entries, plan.prefix.size(), section_offset(input, plan),
                           trailer, added.section().objects(), appended_at, free);
        return;
    }
    // The rows are taken from the entries alone: the lookup by number goes
    // first (4 bytes a number).
    objects.indexed.index.keep_entries_only();
    const ClassicTable table =
        plan_classic_table(objects.scan, objects.indexed.index, table_shift(input),
                           added.section().objects(), appended_at, free);
    objects.scan.objects = ScannedObjects();
    objects.indexed = IndexedScan();
    append_classic_table(plan.suffix, table, section_offset(input, plan), trailer);
}

// The pages' figures and the notes that follow the rebuilt one.
// `damaged_data`: the first object whose stream data do not decode, or 0.
void describe(RepairPlan& plan, const Definitions& definitions, const Objects& objects,
              const PageDecision& pages, std::size_t mended, std::uint64_t damaged_data,
              bool unchecked) {
    const ObjectScan& scan = objects.scan;
    if (pages.partly) {
        const Recovery& kept = *pages.new_tree;
        plan.outcome = Outcome::partly_recovered;
        const bool too_large = scan.too_large_object != 0 && !scan.other_damage;
        plan.reasons.insert(plan.reasons.begin(), too_large      ? Reason::partly_too_large
                                                  : scan.cut_off ? Reason::partly_cut_off
                                                  : scan.damaged ? Reason::partly_damaged
                                                  : damaged_data ? Reason::partly_data_damaged
                                                                 : Reason::partly_missing);
        plan.figures.pages_kept = kept.kept.size();
        plan.figures.pages_total = kept.pages_in_file;
        plan.figures.kept_positions = kept_positions(kept);
        plan.figures.damaged_object = damaged_data;
        if (too_large) describe_too_large(plan.figures, scan);
        // The first place in the page order that no kept page takes.
        std::uint64_t first = 1;
        for (const PageRange& range : plan.figures.kept_positions) {
            if (range.first > first) break;
            first = range.last + 1;
        }
        plan.figures.first_lost_page = first;
        if (scan.cut_off && kept.needs_objects_not_in_file) {
            plan.reasons.insert(plan.reasons.begin() + 1, Reason::resources_at_end);
        }
    } else if (pages.document) {
        const std::uint64_t total = pages.document->page_order.size();
        plan.figures.pages_total = total;
        plan.figures.pages_kept = total;
        if (total > 0) plan.figures.kept_positions = {{1, total}};
        if (total == 0) plan.reasons.push_back(Reason::empty_document);
    }
    if (pages.document && pages.document->loop_cut) plan.reasons.push_back(Reason::page_tree_cut);
    // Changes of the last update lost with the cut: the copy shows the
    // document as it was before them, which is only part of the file.
    if (const std::uint64_t changes = changes_lost_in_cut_update(definitions); changes > 0) {
        const auto after_partly = plan.reasons.begin() + (pages.partly ? 1 : 0);
        plan.reasons.insert(after_partly, Reason::cut_inside_update);
        plan.outcome = Outcome::partly_recovered;
        plan.figures.changes_lost = changes;
    }
    if (unchecked) plan.reasons.push_back(Reason::streams_unchecked);
    if (mended > 0 && !pages.partly) {
        plan.reasons.push_back(Reason::mended);
        plan.figures.mended = mended;
    }
    const std::uint64_t left_out =
        objects.indexed.beyond_bound + (objects.entries ? objects.entries->beyond_bound : 0);
    if (left_out > 0) {
        plan.reasons.push_back(Reason::left_out_beyond_bound);
        plan.figures.left_out = left_out;
    }
}

// The signatures' records and their notes, after the others: whether they
// still match the copy, and what the copy defines after the last of them.
void describe_signatures(RepairPlan& plan, std::vector<SignatureRecord> signatures,
                         std::size_t appended) {
    if (signatures.empty()) return;
    Figures& figures = plan.figures;
    figures.signatures = signatures.size();
    const bool shifted = !plan.prefix.empty();
    std::uint64_t broken = 0;
    for (std::size_t k = 0; k < signatures.size(); ++k) {
        const SignatureRecord& signature = signatures[k];
        if (!signature.matched_before) {
            if (++broken == 1) {
                figures.broken_signature = k + 1;
                figures.signature_field = signature.field_name;
            }
        } else if (signature.digest_checked) {
            ++figures.signatures_matching;
        } else {
            ++figures.signatures_unchecked;
        }
    }
    figures.other_broken = broken > 0 ? broken - 1 : 0;
    // A copy whose signatures no longer match says so first, where its line
    // in the log shows it; a partly recovered copy's loss of pages leads.
    const auto leading = [&](Reason reason) {
        if (plan.outcome == Outcome::repaired) {
            plan.reasons.insert(plan.reasons.begin(), reason);
        } else {
            plan.reasons.push_back(reason);
        }
    };
    if (shifted) {
        leading(Reason::signatures_shifted);
    } else {
        if (broken > 0) leading(Reason::signature_broken);
        if (figures.signatures_matching > 0) plan.reasons.push_back(Reason::signatures_match);
        if (figures.signatures_unchecked > 0) plan.reasons.push_back(Reason::signatures_unchecked);
        if (figures.signatures_matching > 0) plan.reasons.push_back(Reason::signers_not_judged);
    }
    if (appended > 0 && broken < signatures.size() && !shifted) {
        plan.reasons.push_back(Reason::mended_after_signing);
        figures.mended_after_signing = appended;
    }
    plan.signatures = std::move(signatures);
}

// Whether the file's own index is sound, checked ahead on a thread of its
// own (plan_of_source), for the root it was checked with.
struct IndexCheck {
    std::future<bool> sound;
    ObjectRef root;
};

// A copy that needs nothing but its new index: no header put in front, no
// object defined anew or left out, no page left out or unchecked, every
// object whole, the pages' data decoding, and the file's own index sound.
// `needed_streams`: the streams the pages need, as the check of their data
// found them.
bool is_undamaged(const ByteSource& source, const RepairPlan& plan, const Objects& objects,
                  const Definitions& definitions, const PageDecision& pages, const ObjectRef& root,
                  const std::vector<std::uint64_t>& needed_streams, IndexCheck& index_check) {
    if (plan.outcome != Outcome::repaired || objects.scan.damaged ||
        definitions.has_damaged_data() || !pages.document || pages.new_tree) {
        return false;
    }
    // The catalog, the tree's root and each page say what they are, as
    // readers check them.
    const auto type_of = [&](std::uint64_t number) {
        const ScannedObject* object = definitions.find(number);
        return object != nullptr ? object->type : ObjectType::none;
    };
    if (type_of(root.number) != ObjectType::catalog ||
        type_of(pages.document->tree_root) != ObjectType::pages) {
        return false;
    }
    for (const std::uint64_t page : pages.document->page_order) {
        if (type_of(page) != ObjectType::page) return false;
    }
    for (const Reason reason : plan.reasons) {
        // A signed file's signatures are told beside the verdict; those that
        // match leave it undamaged.
        if (reason != Reason::rebuilt_table && reason != Reason::rebuilt_stream &&
            reason != Reason::empty_document && reason != Reason::signatures_match &&
            reason != Reason::signatures_unchecked && reason != Reason::signers_not_judged) {
            return false;
        }
    }
    const bool checked_ahead = index_check.sound.valid() &&
                               index_check.root.number == root.number &&
                               index_check.root.generation == root.generation;
    if (!(checked_ahead
              ? index_check.sound.get()
              : original_index_is_sound(source, definitions, objects.entries_or_null(), root))) {
        return false;
    }
    const bool encrypted = check_encryption(definitions).encrypt.has_value();
    return find_damaged_other_stream_data(source, definitions, needed_streams,
                                          objects.key ? &*objects.key : nullptr, encrypted)
        .empty();
}

// `work` on a thread of its own, for a step that runs beside the next ones;
// no future when the system gives no thread (the caller then does the work
// where it needs the result).
template <typename Work>
std::future<std::invoke_result_t<Work>> beside(Work work) {
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}

// Read the objects, find the document's root and encryption, decide on its
// pages, define anew what needs it, leave out of the new index what the
// copy does not reach of the damage, and write it.
RepairPlan plan_of_source(const ByteSource& source, const PasswordTries& tries) {
    if (source.size > MAX_INPUT_SIZE) {
        RepairPlan plan = refused(Reason::file_too_large);
        plan.figures.input_size = source.size;
        return plan;
    }
    const InputEdges input = edges_of(source);
    // On the heap, so that the plan of a copy can hand it on (read_state).
    const auto held = std::make_shared<Objects>();
    Objects& objects = *held;
    objects.scan = scan_objects(source);
    objects.indexed = index_objects(objects.scan);
    if (objects.indexed.index.empty()) {
        if (objects.indexed.beyond_bound > 0) {
            return refused(Reason::numbers_beyond_bound, objects.indexed.beyond_bound);
        }
        RepairPlan plan = refused(Reason::no_objects);
        plan.figures.input_size = source.size;
        if (source.size == 0) plan.summary = Summary::empty_file;
        return plan;
    }
    objects.count = objects.indexed.index.count();
    if (auto refusal = read_object_streams(source, objects, tries)) return std::move(*refusal);
    const std::uint64_t count = objects.count;
    Definitions definitions(objects.scan, objects.indexed.index, objects.entries_or_null());

    const RootChoice root = choose_root(definitions);
    if (!root.root && (!objects.scan.damaged || root.names_number_beyond_bound)) {
        if (root.names_number_beyond_bound) return refused(Reason::numbers_beyond_bound, count);
        return refused(Reason::no_root, count);
    }
    const EncryptionCheck encryption = check_encryption(definitions);
    if (!encryption.repairable) return refused(Reason::encryption_key_lost, count);
    const bool encrypted = encryption.encrypt.has_value();

    // The data that the pages draw with: a stream whose data do not decode
    // leaves out the pages that need it. An encrypted file's are decrypted
    // with its key, when the empty user password gives one.
    if (encrypted && !objects.key) {
        StreamKey opened = open_object_streams(source, definitions, encryption, tries);
        // Its structure is repaired without the password, but not with a
        // wrong one: the user meant to give the right one.
        if (opened.refusal == Reason::wrong_password ||
            opened.refusal == Reason::other_security_handler) {
            return refused_for_key(opened, count);
        }
        objects.key = std::move(opened.key);
    }
    const bool unchecked = encrypted && !objects.key;
    const auto pages_decided = [&](std::uint64_t damaged_data) {
        return decide_pages(definitions, root, encrypted, objects.key.has_value(), count,
                            damaged_data);
    };
    const FileKey* const key = objects.key ? &*objects.key : nullptr;
    // The pages are decided while the streams they need are found and their
    // data checked, as they are when no stream is damaged, which is the
    // rule: all of them only read what was found. Where some stream is,
    // they are decided again.
    std::future<Step<PageDecision>> undamaged_pages = beside([&] { return pages_decided(0); });
    StreamDataCheck stream_data;
    stream_data.needed = streams_pages_need(definitions, key, encrypted);
    stream_data.damaged = find_damaged_needed_data(source, definitions, stream_data.needed, key);
    std::optional<Step<PageDecision>> decided;
    if (undamaged_pages.valid()) decided.emplace(undamaged_pages.get());
    definitions.set_damaged_data(std::move(stream_data.damaged));
    const std::uint64_t damaged_data = definitions.first_damaged_data();
    if (!decided || definitions.has_damaged_data()) decided.emplace(pages_decided(damaged_data));
    Step<PageDecision> step = std::move(*decided);
    if (auto* refusal = std::get_if<RepairPlan>(&step)) return std::move(*refusal);
    const PageDecision& pages = std::get<PageDecision>(step);

    // New definitions after the body: the new page tree, then the objects
    // that read whole but not cleanly.
    ObjectEntries* entries = objects.entries ? &*objects.entries : nullptr;
    NewObjects added{definitions, source, entries, encrypted,
                     objects.key ? &*objects.key : nullptr};
    // Whether the file's own index is sound matters only where its objects,
    // their data and its pages are: checked beside the mends and the start
    // of the section, which change nothing that it reads (the scan, the
    // entries packed and indexed).
    IndexCheck index_check;
    if (!objects.scan.damaged && !definitions.has_damaged_data() && pages.document &&
        !pages.new_tree && root.root) {
        index_check.root = *root.root;
        index_check.sound = beside([&] {
            return original_index_is_sound(source, definitions, objects.entries_or_null(),
                                           index_check.root);
        });
    }
    std::optional<ObjectRef> copy_root = root.root;
    if (pages.new_tree) {
        copy_root = added.keep_pages(*pages.new_tree, root.root);
        // A page listed again whose copy would pass what the new section
        // may hold.
        if (!copy_root) return refused(Reason::page_tree_size, count);
    }
    // A signed file keeps what its signatures sign as it is: only what the
    // pages need is mended after it, since viewers show every object
    // defined after the last signature as a change made since signing.
    const std::vector<FoundSignature> signatures = find_signatures(source, definitions);
    std::optional<std::unordered_set<std::uint64_t>> page_needs;
    if (!signatures.empty()) {
        const Reach reach =
            reach_from(definitions, page_tree_objects(definitions), false, {.reached = true});
        page_needs.emplace(reach.reached.begin(), reach.reached.end());
    }
    // A security handler whose two passwords' entries give two keys: every
    // reader must reach the key that opens the file, whichever password it
    // takes first, or none shows a page.
    if (objects.key && objects.key->mended_entry && encryption.encrypt) {
        if (const ScannedObject* handler = definitions.find(encryption.encrypt->number)) {
            added.mend_key_entry(*handler, *objects.key->mended_entry);
        }
    }
    added.mend_damaged_objects(encrypted, page_needs ? &*page_needs : nullptr);

    const std::string made_id =
        encrypted && encryption.file_id.empty() ? new_file_id(source) : std::string();
    const TrailerFields trailer =
        trailer_fields(*copy_root, choose_info(definitions), encryption, made_id);
    // Old index data, and the damage that nothing in the copy reaches, stay
    // out of the new index.
    const FreeEntries free =
        find_free_entries(definitions, objects.indexed.index, entries, added.section(), trailer);
    RepairPlan plan;
    if (auto refusal = start_section(input, objects, entries, added, trailer, plan)) {
        return std::move(*refusal);
    }
    describe(plan, definitions, objects, pages, added.section().objects().size(), damaged_data,
             unchecked);
    describe_signatures(plan, check_signatures(source, signatures, !input.has_signature),
                        added.section().objects().size());
    plan.figures.freed = free.count;
    if (is_undamaged(source, plan, objects, definitions, pages, trailer.root, stream_data.needed,
                     index_check)) {
        plan.reasons.insert(plan.reasons.begin(), Reason::not_damaged);
    }
    // Done before the streams' extents it reads go, when not needed after all.
    if (index_check.sound.valid()) index_check.sound.wait();
    // The section reads no more of the scan than its records' offsets: the
    // references and streams go as its text is written, which for a million
    // objects is 20 MB on top of them. They are handed back to the system on
    // a thread of their own, beside the writing: before it, they took 2 ms.
    std::optional<ReusedThread> letting_go;
    try {
        letting_go.emplace([refs = std::move(objects.scan.refs),
                            streams = std::move(objects.scan.streams)]() mutable {
            refs = ScannedRefs();
            streams = std::vector<StreamExtent>();
        });
    } catch (const std::system_error&) {
        // No thread to be had: they went with the work not started.
    }
    objects.scan.refs = ScannedRefs();
    objects.scan.streams = std::vector<StreamExtent>();
    write_section(input, objects, entries, added, trailer, free.numbers, plan);
    plan.read_state = held;
    return plan;
}

}  // namespace

RepairPlan plan_repair(const ByteSource& source, const PasswordTries& tries) {
    RepairPlan plan = plan_of_source(source, tries);
    if (plan.summary == Summary::none) plan.summary = summary_of(plan);
    return plan;
}

RepairPlan plan_repair(std::string_view data) { return plan_repair(memory_source(data)); }

std::string_view copy_prefix(const ByteSource& source) {
    constexpr std::string_view SIGNATURE = "%PDF-";
    return read_bytes(source, 0, SIGNATURE.size()) == SIGNATURE ? std::string_view{}
                                                                : HEADER_PREFIX;
}

}  // namespace nelvo::detail
