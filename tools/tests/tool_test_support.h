// Running the tabscatter tool as a user does, and the files the tests feed it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tabscatter::tool::test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `args` (each quoted for the shell) and collects its output. `shell_prefix`, if
// given, is shell text run before the tool in the same shell ("cd DIR && ", "ulimit -v N; "). A run
// that hangs is stopped after two minutes (status 124), so a hang fails its test instead of the suite.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& shell_prefix = "");

// A fresh, empty scratch directory for one test.
std::string ScratchDirectory(const std::string& name);

// Writes a .npy file of `values` (as float64, or float32) with the given shape.
void WriteNpy(const std::string& path, const std::vector<double>& values, const std::string& shape,
              bool float32 = false);

// The whole of a file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);

// The fidelity column of verify's per-node lines: grid index -> fidelity (a fraction).
std::map<int, double> NodeFidelities(const std::string& out);

// The number of lines in `text`.
int LineCount(const std::string& text);

// A PNG file read back as 8-bit RGB, row after row from the top; width 0 when it cannot be read.
struct PngPixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const {
    return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
  }
  // The sum of the three channels, 0..765.
  int Brightness(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] + p[1] + p[2];
  }
};
PngPixels ReadPng(const std::string& path);

}  // namespace tabscatter::tool::test
