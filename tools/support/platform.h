// What the tool needs from the operating system beyond the standard library: how paths travel as
// text, how the process starts, and how an interrupt (Ctrl-C) is kept out of an atomic write.
//
// Paths are UTF-8 text everywhere inside the tool, on Windows too (authoring/support/file_paths.h:
// the Windows executable's manifest sets its ANSI code page to UTF-8, honoured by Windows 10
// version 1903 and later).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "authoring/support/file_paths.h"

namespace tabscatter::tool {

// A filesystem path from UTF-8 text, and back. On Linux both are the bytes unchanged.
using authoring::PathFromUtf8;
using authoring::Utf8FromPath;

// Called first thing in main. Returns an error message when the process cannot take these
// arguments (a Windows that ignored the UTF-8 manifest, given a path with non-ASCII characters),
// else an empty string. Installs the interrupt handling that InterruptsHeldOff relies on: Ctrl-C
// (SIGINT, SIGTERM, SIGHUP on Linux; Ctrl-C, Ctrl-Break and closing the console on Windows) ends
// the process at once, unless a section below is running, in which case it ends it right after.
std::string PrepareProcess(int argc, char** argv);

// While one of these lives, an interrupt waits: a staging directory is filled and renamed into
// place whole, or removed, before the process ends. Keep the section short (no computing).
class InterruptsHeldOff {
 public:
  InterruptsHeldOff();
  ~InterruptsHeldOff();
  InterruptsHeldOff(const InterruptsHeldOff&) = delete;
  InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Windows: a host hands the library its table directory as 8-bit text in the system's ANSI code
// page (1252 on western European systems), and the library opens the files with that text. When
// `directory` has a character that code page lacks, returns a one-line explanation; the library
// cannot open that set under any host. Always empty on Linux.
std::string AnsiCodePageProblem(const std::string& directory);

}  // namespace tabscatter::tool
