// A scatter library with one fault, for verify's tests: it chooses the node as the library does,
// then samples the table of the next polar node (the one before, from the last polar node), so its
// rays follow a table of the set, just not the one they should.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host_interface/tabscatter.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"

extern "C" TABSCATTER_API int32_t UserParamNames(char* name_buffer) noexcept {
  const bool transmission = name_buffer[0] == 1;
  name_buffer[0] = '\0';
  if (transmission) std::memcpy(name_buffer, "Transmission", 13);
  return 0;
}

extern "C" TABSCATTER_API int32_t UserScatterDefinition(double* slot) noexcept {
  using namespace tabscatter;
  Generator generator(SeedFromSlot(slot[kSlotSeed]));
  slot[kSlotTransmission] = 1.0;
  slot[kSlotUnity] = 1.0;
  const Direction k{slot[kSlotDirectionL], slot[kSlotDirectionM], slot[kSlotDirectionN]};
  const Direction normal{slot[kSlotNormalX], slot[kSlotNormalY], slot[kSlotNormalZ]};
  if (std::fabs(normal.n) < kNormalTolerance) return -1;
  const auto* directory = reinterpret_cast<const unsigned char*>(slot) + kTableDirectoryByte;
  if (!TableSetLoaded() && !EnsureTableSetLoaded(directory)) return -1;
  TableChoice choice;
  MirrorSigns signs;
  if (!ChooseTable(k, generator, LoadedTableSet(), choice, signs)) return -1;
  // The fault: the neighbouring polar node's table.
  const int chosen = TableSlot(choice.grid_index);
  const int other = chosen + (chosen < kTableCount - kPhiNodes ? kPhiNodes : -kPhiNodes);
  Direction out;
  if (!SampleDirection(k, normal, signs, TableAt(LoadedTableSet(), other), generator, out))
    return -1;
  slot[kSlotDirectionL] = out.l;
  slot[kSlotDirectionM] = out.m;
  slot[kSlotDirectionN] = out.n;
  return 0;
}
