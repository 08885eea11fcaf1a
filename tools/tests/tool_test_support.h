// Running the tabscatter tool as a user does, and the files the tests feed it.
#pragma once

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

// The number of lines in `text`.
int LineCount(const std::string& text);

}  // namespace tabscatter::tool::test
