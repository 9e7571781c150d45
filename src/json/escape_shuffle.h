// Escaping of quotes and backslashes by byte shuffles, for text dense with
// them. For each 8 input bytes, set beside 8 backslashes, the mask of their
// quotes and backslashes picks from a table a shuffle that spreads the bytes
// and puts a backslash before each of those, the 16 bytes are stored at
// once, and the output moves on by 8 plus the number of quotes and
// backslashes, which the table also holds. On x86-64 there is an SSSE3
// kernel and one that scans 32 bytes at a time with AVX2 (not on Windows);
// which one runs is decided once from what the processor has. Elsewhere
// there is none (kNone) and callers escape with the block scanners of
// json/scan.h alone.
#pragma once

#include <cstddef>
#include <vector>

namespace kvar::json::shuffle {

enum class Kernel { kNone, kSsse3, kAvx2 };

// The fastest kernel this processor runs, or kNone; found on the first call.
Kernel best();

// Every kernel this processor runs, kNone left out; for comparing them.
std::vector<Kernel> supported();

// The most input bytes a kernel takes in one block.
inline constexpr size_t kMaxBlock = 32;

// Where a run stopped, in the input and in the output.
struct Stop {
  const char* in;
  char* out;
};

// Writes the escaped form of the bytes from `p` on to `o`, a block at a time
// (16 bytes, 32 for AVX2), while a whole block remains before `end`, and
// stops before the first block that holds a control (a byte below 0x20):
// those are the caller's to escape. The output has room for twice the input
// bytes taken plus 8: stores reach up to 8 bytes past the returned end. `k`
// must run on this processor; kNone takes nothing.
Stop run(Kernel k, const char* p, const char* end, char* o);

}  // namespace kvar::json::shuffle
