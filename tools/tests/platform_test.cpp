// The tool's platform layer on Linux: UTF-8 paths unchanged, and an interrupt that arrives inside
// a held-off section ends the process only after the section, one outside it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "tools/support/platform.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool {
namespace {

using namespace std::chrono_literals;

TEST(PlatformTest, Utf8PathsRoundTripUnchanged) {
  for (const std::string text : {"plain", "C:\\Daten\\Streulicht S\xc3\xa4tze\\panel \xc3\xa4",
                                 "/tmp/\xe5\x85\x89 \xce\xa3/QLM"}) {
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(text)), text);
    EXPECT_EQ(PathFromUtf8(text).native(), text);  // Linux: the bytes as they are
  }
  EXPECT_TRUE(AnsiCodePageProblem("/tmp/\xe5\x85\x89").empty());  // no code page on Linux
}

// Touches `path`: the proof that the process was still running.
void Touch(const std::string& path) {
  if (std::FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
}

TEST(PlatformTest, InterruptWaitsForTheHeldOffSection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string scratch = test::ScratchDirectory("interrupt");
  const std::string inside = scratch + "/finished inside the section";
  const std::string outside = scratch + "/went on after an interrupt";

  // SIGINT raised inside the section: the section finishes, then the process ends by SIGINT.
  EXPECT_EXIT(
      {
        PrepareProcess(0, nullptr);
        {
          const InterruptsHeldOff hold;
          kill(getpid(), SIGINT);
          std::this_thread::sleep_for(
              300ms);  // time enough for the interrupt to end us, if it could
          Touch(inside);
        }
        std::this_thread::sleep_for(20s);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_TRUE(std::filesystem::exists(inside));

  // SIGTERM outside any section ends the process at once.
  EXPECT_EXIT(
      {
        PrepareProcess(0, nullptr);
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(20s);
        Touch(outside);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(std::filesystem::exists(outside));
}

}  // namespace
}  // namespace tabscatter::tool
