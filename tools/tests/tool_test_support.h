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

// Runs the tool with `args` (each quoted for the shell) and collects its output.
ToolRun RunTool(const std::vector<std::string>& args);

// A fresh, empty scratch directory for one test.
std::string ScratchDirectory(const std::string& name);

// Writes a .npy file of `values` (as float64, or float32) with the given shape.
void WriteNpy(const std::string& path, const std::vector<double>& values, const std::string& shape,
              bool float32 = false);

// The number of lines in `text`.
int LineCount(const std::string& text);

}  // namespace tabscatter::tool::test
