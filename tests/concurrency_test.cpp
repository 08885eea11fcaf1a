// Many host threads calling at once, from the very first call: the set is loaded once, each
// thread keeps its own current-table choice, and every result equals the same call made alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "scatter_model/generator.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

struct Result {
  std::int32_t code;
  std::array<double, 3> direction;
  bool operator==(const Result&) const = default;
};

// A mix of incidences over the whole grid and beyond it, so that neighbouring calls of one thread
// keep switching tables and some are refused.
std::vector<DataBlock> Calls(const std::string& directory, int count) {
  std::vector<DataBlock> calls(count);
  Generator g(99);
  for (int i = 0; i < count; ++i) {
    calls[i].SetDirectory(directory);
    calls[i].SetDirectionAngles(26.0 * g.UnitDraw(), 360.0 * g.UnitDraw());
    calls[i].SetSeed(i);
  }
  return calls;
}

Result CallOnce(const FreshLibrary& library, DataBlock block) {
  const std::int32_t code = library.Scatter(block.data());
  return {code, block.Direction()};
}

TEST(Concurrency, EightThreadsFromTheFirstCallMatchSerialCalls) {
  TempDir dir;
  auto set = NewTableSet();
  FillRealistic(*set);
  WriteSet(dir.str(), *set);

  constexpr int kThreads = 8, kCallsPerThread = 3000;
  const std::vector<DataBlock> calls = Calls(dir.str(), kThreads * kCallsPerThread);

  std::vector<Result> serial;
  {
    FreshLibrary library;
    for (const DataBlock& block : calls) serial.push_back(CallOnce(library, block));
  }

  FreshLibrary library;  // unloaded: the threads race on the first call
  std::vector<Result> concurrent(calls.size());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // Thread t takes calls t, t + 8, t + 16, ...: interleaved with the others' tables.
      for (std::size_t i = t; i < calls.size(); i += kThreads)
        concurrent[i] = CallOnce(library, calls[i]);
    });
  }
  for (auto& thread : threads) thread.join();

  int refused = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(concurrent[i], serial[i]) << "call " << i;
    refused += serial[i].code != 0;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, static_cast<int>(calls.size()) / 4);
}

}  // namespace
}  // namespace tabscatter::testing
