/*
 * Keeps the process's arguments in one function-local list, which RememberCommandLine replaces and
 * RememberedCommandLine reads; before the first call the line is just the program name.
 */
#include "tools/report/command_line.h"

#include <vector>

namespace tabscatter::tool {

namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"'\\") == std::string::npos) return argument;
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void RememberCommandLine(int argc, const char* const* argv) {
  // Skips the program's path; with an argc of 0 the range is empty.
  Arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string RememberedCommandLine() {
  std::string line = "tabscatter";
  for (const std::string& argument : Arguments()) {
    line += ' ';
    line += Quoted(argument);
  }
  return line;
}

}  // namespace tabscatter::tool
