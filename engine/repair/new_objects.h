// The objects that a copy defines anew after the input's bytes: a page tree
// of the pages kept, and new definitions of objects that read whole but not
// cleanly. Readers take the last definition of a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "byte_source.h"
#include "definitions.h"
#include "document.h"
#include "mended_objects.h"
#include "object_entries.h"
#include "security_handler.h"

namespace nelvo::detail {

// The new definitions, gathered in one appended section.
class NewObjects {
public:
    // `encrypted`: the file is, and `key` (null when not derived) encrypts
    // the strings of what is written anew where they need it.
    NewObjects(const Definitions& definitions, const ByteSource& source, ObjectEntries* entries,
               bool encrypted, const FileKey* key);

    const AppendedSection& section() const { return section_; }

    // A catalog and a page tree of one node that lists `recovery.kept` in
    // order, each kept page with its new /Parent and what it inherited
    // written into it, a page kept twice as a copy of it. Returns the copy's
    // root; nothing when the copies would pass what the section may hold,
    // or the numbers a PDF may use.
    std::optional<ObjectRef> keep_pages(const Recovery& recovery,
                                        const std::optional<ObjectRef>& root);

    // New definitions of the objects of the index that read whole but not
    // cleanly: a stream whose /Length does not lead to its end, an object
    // without "endobj", a dictionary that names a key twice, stray tokens
    // (a key whose value is one, left out; bytes after the value). Returns
    // how many were defined anew.
    // In an encrypted file, packed objects stay packed: their strings are
    // not encrypted one by one, as a direct object's must be.
    // `only`, when given: the numbers that may be mended, all others kept
    // as the input has them (in a signed file, what the pages need).
    std::size_t mend_damaged_objects(bool encrypted,
                                     const std::unordered_set<std::uint64_t>* only = nullptr);

    // The security handler's dictionary `handler` with the key's entry
    // written anew (FileKey::mended_entry), as hex digits: the strings of
    // the /Encrypt dictionary are never encrypted. False when its value
    // does not read.
    bool mend_key_entry(const ScannedObject& handler, const KeyEntry& entry);

private:
    std::uint64_t new_number() { return next_number_++; }
    // A new number must count in the cross-reference stream's own number
    // and /Size; its row is the appended definition's.
    void add_number(std::uint64_t number);
    bool redefine(const ScannedObject& object, const std::vector<KeyChange>& changes);
    // `page`'s dictionary with `changes` as new object `number`.
    bool copy_page(const ScannedObject& page, std::uint64_t number,
                   const std::vector<KeyChange>& changes);
    // Re-encrypts the strings of `object` for the object `to`.
    StringCoder strings_for(const ScannedObject& object, const ObjectId& to) const;

    const Definitions& definitions_;
    const ObjectScan& scan_;
    AppendedSection section_;
    ObjectEntries* entries_;
    bool encrypted_;
    const FileKey* key_;
    std::uint64_t next_number_;
    std::unordered_set<std::uint64_t> redefined_;
};

}  // namespace nelvo::detail
