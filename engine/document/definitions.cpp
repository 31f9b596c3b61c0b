/*
 * Resolves an object number to its scanned record, trying packed objects before direct ones, and
 * gathers at construction the few records that later passes visit.
 */
#include "definitions.h"

namespace nelvo::detail {

namespace {

bool is_notable(const ObjectScan& scan, const ScannedObject& object) {
    switch (object.type) {
        case ObjectType::catalog:
        case ObjectType::pages:
        case ObjectType::page:
            return true;
        default:
            // The cold record is read only when neither the type nor has_kids has settled the
            // answer.
            return object.has_kids || scan.cold(object).signature_field ||
                   object.signature_dictionary || object.encryption_dictionary;
    }
}

}  // namespace

Definitions::Definitions(const ObjectScan& scan, const ObjectIndex& index,
                         const ObjectEntries* entries)
    : scan_(scan), index_(index), entries_(entries) {
    // Ascending order matters: choose_root falls back to the first catalog that this list yields.
    for (std::size_t i = 0; i < scan.objects.size(); ++i) {
        if (is_notable(scan, scan.objects[i])) notable_.push_back(static_cast<std::uint32_t>(i));
    }
}

const ScannedObject* Definitions::find(std::uint64_t number) const {
    // A number present in both tables resolves to its packed record; the direct index is then not
    // consulted.
    if (entries_ != nullptr) {
        if (const CompressedEntry* packed = entries_->compressed.find(number)) {
            return &scan_.objects[packed->record];
        }
    }
    const std::uint32_t* direct = index_.find(number);
    if (direct == nullptr) return nullptr;
    // An old cross-reference stream is index data: the copy's index never
    // names one, so no reader of the copy finds it.
    const ScannedObject& object = scan_.objects[*direct];
    // Packed records skip this test, since PDF allows no stream inside an object stream.
    return object.type == ObjectType::xref ? nullptr : &object;
}

}  // namespace nelvo::detail
