// The one writer of PDF syntax in the engine: names, references, object
// headers and the values read from the input, written anew. Every function
// appends to an existing string, so that the copy's new section and its
// table are built in place, never pieced together from temporaries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pdf_syntax.h"

namespace nelvo::detail {

// A key of a dictionary to set (or, with an empty value, to drop) where the
// dictionary is written anew.
struct KeyChange {
    std::string key;    // without "/"
    std::string value;  // as PDF syntax
};

// A decimal number, as std::to_string writes it.
void append_integer(std::string& out, std::uint64_t value);

// "/Name", with every byte that is no regular printable character (and "#"
// itself) written as #xx, so that the name reads back as the same bytes.
void append_name(std::string& out, std::string_view name);

// "N G R".
void append_reference(std::string& out, std::uint64_t number, std::uint64_t generation);
std::string reference_text(std::uint64_t number, std::uint64_t generation);

// "N G obj" and the end of line before the object's value.
void append_object_header(std::string& out, std::uint64_t number, std::uint64_t generation);
// The end of line before a stream's data, and the one before "endstream".
void append_stream_start(std::string& out);
void append_stream_end(std::string& out);
// The end of line after the object's value, "endobj" and an end of line.
void append_object_end(std::string& out);

// "<...>": the bytes as hex digits, which need no escapes.
void append_hex_string(std::string& out, std::string_view bytes);

// What a string's bytes become where a value is written into another object
// of an encrypted file: its strings are encrypted with their object's key.
using StringCoder = std::function<std::string(std::string_view bytes)>;

// `value` as PDF syntax: every dictionary with each key once, the last
// occurrence winning (as readers take it); strings, numbers and the like as
// they were written. `changes` apply to `value` itself when it is a
// dictionary: their keys replace its own, and those with a value follow
// them. With a `coder`, each string is written as hex digits of the bytes
// it gives. Recursion is bounded by MAX_VALUE_DEPTH, as the reading was.
void append_value(std::string& out, const ValueArena& arena, const PdfValue& value,
                  std::span<const KeyChange> changes = {}, const StringCoder* coder = nullptr);

}  // namespace nelvo::detail
