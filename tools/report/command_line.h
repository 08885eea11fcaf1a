// The command line the tool was started with, as the reports quote it.
#pragma once

#include <string>

namespace tabscatter::tool {

// Kept by main once the arguments are in UTF-8 (PrepareProcess).
void RememberCommandLine(int argc, const char* const* argv);

// The arguments joined by spaces, each one that holds a space, a quote or nothing at all in double
// quotes (with its double quotes and backslashes escaped by a backslash); "tabscatter" in place
// of the program's path, which says nothing about the report.
std::string RememberedCommandLine();

}  // namespace tabscatter::tool
