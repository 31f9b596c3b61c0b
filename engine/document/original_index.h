// The file's own index, read as a reader reads it: from the last
// "startxref" to a cross-reference table or stream, and back through its
// /Prev chain. A file whose index is sound, whose objects are all whole and
// whose pages' data decode is not damaged: its copy only adds a new index
// beside the old one.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "definitions.h"
#include "object_entries.h"

namespace nelvo::detail {

// Sections of one chain at most. Real files have one for each incremental
// update, a few dozen at the very most (a form saved after each field);
// the bound keeps a hostile chain from being followed for long.
inline constexpr std::size_t MAX_INDEX_SECTIONS = 4096;

// True when the last "startxref" of the file (followed by "%%EOF") leads to
// a classic table or a cross-reference stream, and every section of its
// chain (each /Prev and a hybrid file's /XRefStm, each followed once) reads
// whole and points every in-use number it is the newest section for at the
// right place: a complete object whose header has that number and
// generation, or that number's slot in an object stream, and in either case
// the definition of the number that `definitions` (the copy's) name; and
// when each
// section's dictionary holds /Size, and the newest one's /Root names `root`,
// the document root the copy names. `entries` lists the packed objects of a
// file with object streams (null without).
bool original_index_is_sound(const ByteSource& source, const Definitions& definitions,
                             const ObjectEntries* entries, const ObjectRef& root);

}  // namespace nelvo::detail
