// A shared library built the way libtabscatter.so must not be: an export beyond the two entry
// points, and a thread_local variable. check_exports.sh must reject it.
#include <cstdint>

#define TABSCATTER_BUILDING_LIBRARY
#include "host_interface/tabscatter.h"

namespace {
thread_local std::int32_t t_calls = 0;
}  // namespace

extern "C" TABSCATTER_API int32_t UserScatterDefinition(double*) noexcept { return ++t_calls; }
extern "C" TABSCATTER_API int32_t UserParamNames(char* name_buffer) noexcept {
  name_buffer[0] = '\0';
  return 0;
}
extern "C" TABSCATTER_API int32_t UserExtraEntry() { return t_calls; }
