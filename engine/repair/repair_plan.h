// The repair of one file as a pure function of its bytes: the outcome, and the
// bytes that go around the input's bytes in the copy. The file system is a
// thin layer around this (pdf_repair.cpp), so that everything here can be
// tested and fuzzed in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "encryption.h"
#include "outcome.h"

namespace nelvo::detail {

// Put in front of an input that does not begin with "%PDF-": a version line
// and a comment of four bytes above 0x7F, which marks the file as binary.
inline constexpr std::string_view HEADER_PREFIX = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

// What goes in front of the input's bytes in its copy: HEADER_PREFIX when
// the input does not begin with "%PDF-", else nothing. It depends on the
// first bytes alone, so that a copy can begin before its plan is done.
std::string_view copy_prefix(const ByteSource& source);

// The outcome, and the bytes of a copy when one is to be written.
struct RepairPlan : RepairOutcome {
    // The copy is `prefix`, then the input's bytes, then `suffix`.
    std::string prefix;
    std::string suffix;
    // What planning read of a file that gets a copy (its objects' records,
    // index and entries), held until let go: for a large file, handing it
    // back to the system takes milliseconds that the copy's writing need not
    // wait for (let_go_in_background).
    std::shared_ptr<const void> read_state;
};

// The plan for the bytes of `source`, read in pieces. A file protected by a
// password takes the passwords that `tries` give.
RepairPlan plan_repair(const ByteSource& source, const PasswordTries& tries = {});
// The plan for bytes in memory.
RepairPlan plan_repair(std::string_view data);

}  // namespace nelvo::detail
