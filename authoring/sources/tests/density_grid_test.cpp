#include "authoring/sources/density_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/sources/source_error.h"
#include "authoring/sources/tests/source_fixtures.h"

namespace tabscatter::authoring {
namespace {

// A version 1 .npy file of `dictionary` alone, no values: its header as NumPy lays it out, padded
// with spaces and ended by a line end.
std::string NpyHeaderOnly(const std::string& dictionary) {
  std::string header = dictionary;
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  const auto length = static_cast<unsigned char>(header.size());
  return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(length) + '\0' + header;
}

// What a header refuses it says in one line, whatever bytes the header quotes: a line end or
// another control byte in the element type or the shape is shown as \xNN.
TEST(DensityGrid, NpyHeaderRefusalsAreOneLineWhateverTheHeaderHolds) {
  const testing::TempDir dir;
  struct Case {
    std::string dictionary;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{'descr': '<f\n8', 'fortran_order': False, 'shape': (35, 128, 128), }",
       "element type '<f\\x0A8' is not little-endian float32 or float64"},
      {"{'descr': '\x01<f8', 'fortran_order': False, 'shape': (35, 128, 128), }",
       "element type '\\x01<f8' is not little-endian float32 or float64"},
      {"{'descr': '<f8', 'fortran_order': False, 'shape': (35,\n128, 128), }",
       "shape (35,\\x0A128, 128) is neither (35, 128, 128) nor (5, 7, 128, 128)"},
  };
  for (const Case& c : cases) {
    const std::string path = testing::WriteTextFile(dir, "d.npy", NpyHeaderOnly(c.dictionary));
    try {
      (void)ReadDensityFile(path);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const SourceError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + c.message);
    }
  }
}

}  // namespace
}  // namespace tabscatter::authoring
