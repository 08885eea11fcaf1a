// Preconditions that speak: TABSCATTER_DCHECK(condition) states what a routine takes for granted
// (a coordinate within 0..127, a percentile within 0..100, a slot within the set, quantiles that
// never decrease) beside the code that relies on it.
//
// With the compile definition TABSCATTER_CHECKS (the asan and fuzz presets) a condition that does
// not hold prints its file, line and text to stderr and aborts, so a sanitizer or fuzzer run stops
// at the broken assumption instead of somewhere downstream of it. Without it (every release build,
// the Windows DLL) a check is compiled out entirely: the condition is never evaluated and no code
// is generated, so the per-ray path is the same instructions with or without the checks written.
// The condition still goes through the compiler as an unevaluated operand of sizeof, so it keeps
// compiling, and a variable named only in a check does not count as unused.
//
// A check states an internal invariant, never the validity of input: data the library or the
// tools are meant to refuse (a short file, a bad entry, a direction that is not a number) is
// refused as before, in every build.
#pragma once

#ifdef TABSCATTER_CHECKS

#include <cstdio>
#include <cstdlib>

namespace tabscatter::checks {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const char* message) {
  std::fprintf(stderr, "%s:%d: check failed: %s%s%s\n", file, line, condition,
               message[0] ? ": " : "", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tabscatter::checks

#define TABSCATTER_DCHECK_MSG(condition, message) \
  ((condition) ? static_cast<void>(0)             \
               : ::tabscatter::checks::Fail(__FILE__, __LINE__, #condition, message))

#else

// sizeof of an unevaluated expression: checked by the compiler, evaluated never, no code.
#define TABSCATTER_DCHECK_MSG(condition, message) \
  static_cast<void>(sizeof(static_cast<bool>(condition)) + sizeof(message))

#endif

#define TABSCATTER_DCHECK(condition) TABSCATTER_DCHECK_MSG(condition, "")
