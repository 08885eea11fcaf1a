// Per-call time of the scatter library as a host meets it, on Linux and on Windows alike: the
// library loaded by path through the shared loader (libtabscatter.so with dlopen, tabscatter.dll
// with LoadLibraryW, under Wine on this machine), the realistic table set written to a temporary
// directory, then a fixed mix of 64 incidences (polar angles 0..24 degrees, azimuths all round)
// called with a new seed per call. Each round times `calls` calls with the monotonic clock; the
// best round is the figure (the least disturbed by the rest of the machine), the median beside it.
// The same source builds for both systems, so the two figures differ only by the library, its
// compiler and runtime, and the system under it.
//
//   call_timing <library> [rounds] [calls per round]     (defaults 7 and 2,000,000)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/tables/table_writer.h"
#include "host_calling/data_block.h"
#include "host_calling/scatter_library.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/realistic_tables.h"

namespace {

using namespace tabscatter;

constexpr int kIncidences = 64;

// 64 incidences: polar angle and azimuth from the model's own generator (the same integers on
// every system), at most 24 degrees, so that a few are refused in the 20..25 degree band.
std::vector<Direction> Incidences() {
  std::vector<Direction> incidences;
  Generator g(20261214);
  for (int i = 0; i < kIncidences; ++i) {
    const double theta = 24.0 * g.UnitDraw();
    const double phi = 360.0 * g.UnitDraw();
    incidences.push_back(DirectionFromAngles(theta, phi));
  }
  return incidences;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: call_timing <library> [rounds] [calls per round]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const long calls = argc > 3 ? std::max(1L, std::atol(argv[3])) : 2000000L;

  std::error_code ec;
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path(ec) /
      ("tabscatter-timing-" + std::to_string(std::rand()) +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(directory, ec);
  {
    auto set = std::make_unique<ScatterTableSet>();
    testing::FillRealistic(*set);
    std::string error;
    try {
      if (!ec) authoring::WriteTableSet(directory.string(), *set);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (ec || !error.empty()) {
      std::fprintf(stderr, "cannot write the table set under %s: %s\n", directory.string().c_str(),
                   error.c_str());
      return 1;
    }
  }

  const host_calling::ScatterLibrary library{std::filesystem::path(argv[1])};
  if (!library.loaded()) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    return 1;
  }
  host_calling::DataBlock block;
  block.SetRay({0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 1.0, 0.5);
  block.SetDirectory(directory.string());
  // The first call loads the tables; no round pays for it.
  const bool loaded = library.Scatter(block.data()) == 0;
  std::filesystem::remove_all(directory, ec);
  if (!loaded) {
    std::fprintf(stderr, "the library did not load the table set\n");
    return 1;
  }

  const std::vector<Direction> incidences = Incidences();
  const auto scatter = library.scatter();
  std::vector<double> ns_per_call;
  std::uint32_t seed = 1;
  long accepted = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
      block.SetDirection(incidences[i & (kIncidences - 1)]);
      block.SetSeed(seed++);
      accepted += scatter(block.data()) == 0;
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    ns_per_call.push_back(elapsed.count() / calls);
  }
  std::sort(ns_per_call.begin(), ns_per_call.end());
  std::printf("%-40s best %7.2f ns a call, median %7.2f (%d rounds of %ld calls, %.3f accepted)\n",
              argv[1], ns_per_call.front(), ns_per_call[ns_per_call.size() / 2], rounds, calls,
              static_cast<double>(accepted) / (static_cast<double>(calls) * rounds));
  return 0;
}
