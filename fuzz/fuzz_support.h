// What both fuzzers check on every scatter call, and the temporary directory they write tables to.
#pragma once

#include <cstdint>
#include <string>

#include "scatter_model.h"

namespace tabscatter::fuzzing {

// A data block of 300 slots whose every slot starts as a marker no input can produce, so that a
// write outside the slots the library owns shows.
struct Block {
  double slot[300];
  Block();
  void SetDirectory(const unsigned char* bytes, std::size_t count);  // the rest of the 400 zero
};

// Calls UserScatterDefinition on `block` and checks what every call must do, whatever its input:
//  - it returns within kCallBound seconds (the sampling loop is bounded);
//  - it returns -1 with slots 4 to 6 as they came, or 0 with a finite direction there that is
//    not on the negative side of the normal and, when the incoming direction had unit length
//    (within 1e-9), has unit length itself (within 1e-9);
//  - it sets slot 10 to 1.0 and slot 12 to the transmission value, and writes no other slot.
// A broken check aborts with a message, which libFuzzer reports as a crash.
std::int32_t CheckedCall(Block& block);

inline constexpr double kCallBound = 10.0;  // seconds, sanitizers included

// A fresh directory under the system's temporary directory, removed at exit.
std::string MakeTempDirectory(const char* name);

}  // namespace tabscatter::fuzzing
