// Fuzzes the data block on a valid table set: the direction, the normal, the seed, the
// transmission parameter and the table directory bytes.
//
// An input is read as
//   bytes 0..63    eight doubles: l, m, n, nx, ny, nz, seed, transmission (missing bytes are 0)
//   byte 64        0xA5: the process-wide set is forgotten first, so this call loads the tables
//                  from the input's own directory bytes (one exact value, because a load costs
//                  as much as thousands of calls)
//   bytes 65..464  the table directory bytes (the rest of the 400 bytes are 0; 400 bytes with no
//                  zero among them make a directory text with no end)
// The tables lie under the relative directory "t": the fuzzer makes a temporary directory its
// working directory at start, so an input can name them. Corpus and artifact paths given to it
// must therefore be absolute (scripts/fuzz.sh passes them so).
//
// Besides the checks every call gets (see CheckedCall, with the reach of the loaded set: a
// scattered direction was drawn from a table in that call), each call that reaches the sampling is
// compared with the general path, ChooseTable then SampleDirection on the same seed: the fused
// path the export takes must give the same result to the bit.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "authoring/tables/table_writer.h"
#include "fuzz/fuzz_support.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"
#include "tests/support/realistic_tables.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::fuzzing;

constexpr char kTablesDirectory[] = "t";
constexpr unsigned char kForgetTables = 0xA5;

// What the tables of the loaded set can give, measured after every load.
TableReach g_reach;

// Loads the valid set through the library, from the relative directory "t".
void LoadValidSet() {
  Block block;
  block.SetDirectory(reinterpret_cast<const unsigned char*>(kTablesDirectory),
                     sizeof kTablesDirectory);
  if (!EnsureTableSetLoaded(block.DirectoryBytes())) {
    std::fprintf(stderr, "the valid table set did not load\n");
    std::abort();
  }
  g_reach.Measure(LoadedTableSet());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string directory = MakeTempDirectory("fuzz-data-block");
  if (::chdir(directory.c_str()) != 0) std::abort();
  auto set = std::make_unique<ScatterTableSet>();
  tabscatter::testing::FillRealistic(*set);
  try {
    authoring::WriteTableSet(kTablesDirectory, *set);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot write the table set: %s\n", e.what());
    std::abort();
  }
  LoadValidSet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char head[65] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  double value[8];
  std::memcpy(value, head, sizeof value);

  Block block;
  block.slot[kSlotDirectionL] = value[0];
  block.slot[kSlotDirectionM] = value[1];
  block.slot[kSlotDirectionN] = value[2];
  block.slot[kSlotNormalX] = value[3];
  block.slot[kSlotNormalY] = value[4];
  block.slot[kSlotNormalZ] = value[5];
  block.slot[kSlotSeed] = value[6];
  block.slot[kSlotTransmissionParameter] = value[7];
  if (size > sizeof head) block.SetDirectory(data + sizeof head, size - sizeof head);

  if (head[64] == kForgetTables) ForgetLoadedTableSet();
  const Block before = block;
  const bool reload = head[64] == kForgetTables;
  // A call that loads a set is checked without the reach, which is then measured on that set.
  const std::int32_t result = CheckedCall(block, reload ? nullptr : &g_reach);
  if (reload && TableSetLoaded()) g_reach.Measure(LoadedTableSet());

  // The comparison needs the set; a call refused at the normal test never reaches the sampling.
  if (TableSetLoaded() && !(std::fabs(value[5]) < kNormalTolerance))
    CompareWithGeneralPath(before, block, result);
  if (!TableSetLoaded()) LoadValidSet();
  return 0;
}
