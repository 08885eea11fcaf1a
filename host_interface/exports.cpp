// The two exported entry points. A scatter call works in one fixed order: seed the generator,
// write the two output slots every call gets, test the normal, load the tables if this is the
// first call to pass, choose the table for the ray's incidence, and sample the new direction.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host_interface/tabscatter.h"
#include "host_interface/tabscatter_version.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr const char kTransmissionName[] = "Transmission";
static_assert(sizeof(kTransmissionName) == kNameBufferMinBytes);

// The library's identification, for whoever reads the library's file: the what(1) convention, a
// text after the marker "@(#)" in the file's read-only data. The library exports its two entry
// points and nothing else, so its version cannot be asked for by a call; `tabscatter params`
// finds this text in the file it loaded instead. Nothing refers to it: `used` keeps the compiler
// from dropping it, and stripping the release build removes symbols, never data.
[[gnu::used]] constexpr char kIdentification[] = "@(#)tabscatter " TABSCATTER_VERSION;

}  // namespace

extern "C" TABSCATTER_API int32_t UserParamNames(char* name_buffer) noexcept {
  const signed char number = static_cast<signed char>(name_buffer[0]);
  name_buffer[0] = '\0';
  if (number == 1) std::memcpy(name_buffer, kTransmissionName, sizeof(kTransmissionName));
  return 0;
}

extern "C" TABSCATTER_API int32_t UserScatterDefinition(double* data_block) noexcept {
  using namespace tabscatter;
  double* const slot = data_block;

  const std::uint32_t seed = SeedFromSlot(slot[kSlotSeed]);
  const double transmission = slot[kSlotTransmissionParameter];
  slot[kSlotTransmission] = (transmission < 0.0 || transmission > 1.0) ? 1.0 : transmission;
  slot[kSlotUnity] = 1.0;

  // Every later step works with these values, never with what is in the slots by then.
  const Direction k{slot[kSlotDirectionL], slot[kSlotDirectionM], slot[kSlotDirectionN]};
  const Direction normal{slot[kSlotNormalX], slot[kSlotNormalY], slot[kSlotNormalZ]};
  // Only nz is tested; a normal that is not a number passes.
  if (std::fabs(normal.n) < kNormalTolerance) return -1;

  const auto* directory = reinterpret_cast<const unsigned char*>(data_block) + kTableDirectoryByte;
  if (!TableSetLoaded() && !EnsureTableSetLoaded(directory)) return -1;

  // Table choice and sampling: ChooseTable then SampleDirection, fused for the common ray.
  // Direction cosines so large that the frame about them overflows leave no finite direction to
  // hand back; ScatterRay refuses such a ray rather than give infinities or not-a-numbers.
  Direction scattered;
  if (!ScatterRay(k, normal, seed, LoadedTableSet(), scattered)) return -1;
  slot[kSlotDirectionL] = scattered.l;
  slot[kSlotDirectionM] = scattered.m;
  slot[kSlotDirectionN] = scattered.n;
  return 0;
}

#ifdef _WIN32
// Loading and unloading need no work of their own; the tables load lazily.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
