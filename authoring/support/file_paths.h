// How paths travel as text: UTF-8 everywhere inside the project, on Windows too.
//
// The Windows tool carries a manifest that sets its ANSI code page to UTF-8, so its command line
// arrives in UTF-8 and every narrow file function (fopen, the C++ streams, the library's own
// reader) takes UTF-8 names. Only std::filesystem needs care: a path made from a narrow std::string
// is read in the C library's locale, not in the process code page, so paths are made and read back
// through these two, which say UTF-8 explicitly. On Linux a name is bytes, and both leave them
// unchanged, whatever their encoding.
#pragma once

#include <filesystem>
#include <string>

namespace tabscatter::authoring {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace tabscatter::authoring
