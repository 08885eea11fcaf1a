/*
 * Runs the tool through the shell and turns files and printed output into values that tests can
 * compare. Each run redirects stdout and stderr to its own pair of files under the scratch root,
 * reads both back and deletes them. The remaining helpers stand alone: they write an array file,
 * decode a picture, or parse text a run returned.
 */
#include "tools/tests/tool_test_support.h"

#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tabscatter::tool::test {

namespace fs = std::filesystem;

namespace {

// A quote inside the argument closes the string, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const std::string& shell_prefix) {
  static int counter = 0;
  std::ostringstream name;  // (GCC 12 warns falsely about chains of string additions)
  // The empty name yields the scratch root without wiping it. The process id keeps concurrent test
  // processes apart, the counter successive runs within one.
  name << ScratchDirectory("") << "run" << ::getpid() << '_' << counter++;
  const std::string base = name.str();
  std::ostringstream command;
  // The prefix goes in unquoted so that the shell interprets it; the time limit covers the tool
  // alone.
  command << shell_prefix << "timeout 120 " << Quote(TABSCATTER_TOOL);
  for (const auto& a : args) command << ' ' << Quote(a);
  command << " >" << Quote(base + ".out") << " 2>" << Quote(base + ".err");
  const int raw = std::system(command.str().c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(base + ".out");
  run.err = Slurp(base + ".err");
  fs::remove(base + ".out");
  fs::remove(base + ".err");
  return run;
}

std::string ScratchDirectory(const std::string& name) {
  const fs::path dir = fs::path(TABSCATTER_TEST_SCRATCH) / name;
  // Asking for the same name twice deletes what the first caller wrote there.
  if (!name.empty()) fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string() + "/";
}

void WriteNpy(const std::string& path, const std::vector<double>& values, const std::string& shape,
              bool float32) {
  std::string header = std::string("{'descr': '") + (float32 ? "<f4" : "<f8") +
                       "', 'fortran_order': False, 'shape': " + shape + ", }";
  // Magic, version 1.0, a 2-byte length, then the header padded to a multiple of 64 bytes.
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  // The length is explicit because the literal holds a zero byte, where streaming it as a string
  // would stop.
  out.write("\x93NUMPY\x01\x00", 8);
  // Taken after padding, since it counts the spaces and newline: a 57-character header grows to
  // 118, and 10 + 118 = 128. The low byte goes first.
  const unsigned short length = static_cast<unsigned short>(header.size());
  out.put(static_cast<char>(length & 0xff));
  out.put(static_cast<char>(length >> 8));
  out << header;
  if (float32) {
    const std::vector<float> narrow(values.begin(), values.end());
    out.write(reinterpret_cast<const char*>(narrow.data()),
              static_cast<std::streamsize>(narrow.size() * sizeof(float)));
  } else {
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(double)));
  }
}

PngPixels ReadPng(const std::string& path) {
  PngPixels picture;
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (pixels == nullptr) return picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return picture;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

std::map<int, double> NodeFidelities(const std::string& out) {
  std::map<int, double> fidelity;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    int node = 0;
    double theta = 0, phi = 0, in_grid = 0, percent = 0;
    // Headings and verdicts fail to yield five numbers and are skipped; "101 0 0 98 1.2%" stores
    // 0.012 under 101.
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf%%", &node, &theta, &phi, &in_grid,
                    &percent) == 5 &&
        node >= 101) {
      fidelity[node] = percent / 100.0;
    }
  }
  return fidelity;
}

}  // namespace tabscatter::tool::test
