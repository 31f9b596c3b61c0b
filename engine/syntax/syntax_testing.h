// Test seams of the syntax step, which the program never sets. Only tests,
// the test programs under tests/ and the files that define these include it.
#pragma once

#include <cstddef>

namespace nelvo::detail {

// Every piece is `bytes` long (0, the default, restores the normal sizes),
// so that small inputs cross piece boundaries everywhere. It changes no
// result, only how the bytes are read.
void set_piece_size_for_testing(std::size_t bytes);

}  // namespace nelvo::detail
