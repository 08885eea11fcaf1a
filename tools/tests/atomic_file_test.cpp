// The one way the tool writes a file whole: nothing under the name until Commit, the old file
// untouched by a run that fails, and no temporary file left behind either way.
#include "tools/support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long FileCount(const fs::path& directory) {
  return static_cast<long>(
      std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

TEST(AtomicFile, AppearsWholeOnCommitAndNotAtAllOtherwise) {
  const fs::path scratch = ScratchDirectory("atomic_file");
  const fs::path target = scratch / "out \xc3\xa4.csv";
  std::ofstream(target, std::ios::binary) << "old\n";

  // Abandoned (an exception on the way): the old file stays, and nothing else is left.
  try {
    AtomicFile file(target.string());
    file.Write("new, half");
    EXPECT_EQ(FileCount(scratch), 2);  // the temporary file beside the target
    throw std::runtime_error("the run fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Contents(target), "old\n");
  EXPECT_EQ(FileCount(scratch), 1);

  // Committed: the new bytes exactly (no line-end translation), under the name alone.
  {
    AtomicFile file(target.string());
    file.Write("a,b\n");
    std::fputs("1,2\n", file.stream());
    EXPECT_EQ(Contents(target), "old\n");
    file.Commit();
  }
  EXPECT_EQ(Contents(target), "a,b\n1,2\n");
  EXPECT_EQ(FileCount(scratch), 1);
}

// Each step's failure says which it was, with the path, and leaves nothing behind.
TEST(AtomicFile, NamesTheStepThatFailed) {
  const fs::path scratch = ScratchDirectory("atomic_file_faults");
  try {
    AtomicFile file((scratch / "missing" / "out.csv").string());
    ADD_FAILURE() << "a file opened in a directory that does not exist";
  } catch (const AtomicFile::Error& e) {
    EXPECT_EQ(e.step(), AtomicFile::Step::kOpen);
    EXPECT_EQ(std::string(e.what()), (scratch / "missing" / "out.csv").string() +
                                         ": cannot open for writing: No such file or directory");
  }

  // A directory in the way cannot be replaced by a file.
  fs::create_directory(scratch / "taken");
  std::ofstream(scratch / "taken" / "inside") << "x";
  try {
    AtomicFile file((scratch / "taken").string());
    ADD_FAILURE() << "a directory is no file to write";
  } catch (const AtomicFile::Error& e) {
    EXPECT_EQ(e.step(), AtomicFile::Step::kOpen) << e.what();
  }

  // /dev/full takes the bytes and fails to store them; it is no regular file, so it is written
  // directly and the failure shows at Close.
  if (fs::exists("/dev/full")) {
    AtomicFile file("/dev/full");
    std::string block(1 << 16, 'x');
    file.Write(block);
    try {
      file.Close();
      ADD_FAILURE() << "writing to /dev/full succeeded";
    } catch (const AtomicFile::Error& e) {
      EXPECT_EQ(e.step(), AtomicFile::Step::kWrite);
      EXPECT_EQ(std::string(e.what()), "/dev/full: cannot write the file: No space left on device");
    }
  }
  EXPECT_EQ(FileCount(scratch), 1);  // only the directory made above
}

}  // namespace
}  // namespace tabscatter::tool
