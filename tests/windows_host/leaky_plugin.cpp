// A plug-in built the way tabscatter.dll must not be: against the shared C++ runtime, with an
// export beyond the two entry points, and with a thread_local variable (emulated by MinGW).
// check_dll_tables.cmake must reject it.
#include <stdexcept>

#define TABSCATTER_BUILDING_LIBRARY
#include "host_interface/tabscatter.h"

namespace {
void Check(const double* data_block) {
  if (data_block == nullptr) throw std::invalid_argument("no data block");
}
}  // namespace

extern "C" TABSCATTER_API int32_t UserScatterDefinition(double* data_block) noexcept {
  try {
    Check(data_block);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

extern "C" TABSCATTER_API int32_t UserParamNames(char* name_buffer) noexcept {
  name_buffer[0] = '\0';
  return 0;
}

thread_local int t_calls = 0;

extern "C" TABSCATTER_API int32_t UserExtraEntry() { return ++t_calls; }
