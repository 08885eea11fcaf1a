// A file that appears whole or not at all. It is written under a temporary name beside its place
// (".NAME.partial-PID": hidden, and two runs never share one) and renamed onto it by Commit, which
// on one file system replaces the old file in one step: a reader sees the old file or the new
// one, never half of one. A file never committed, through an error or an exception, is removed.
// A target that exists and is no regular file (/dev/stdout, a pipe) cannot be renamed onto: it is
// written directly.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/support/tool_error.h"

namespace tabscatter::tool {

class AtomicFile {
 public:
  // Where writing the file failed, for callers that word the message themselves.
  enum class Step { kOpen, kWrite, kPlace };

  // The failure of one step. what() is "PATH: cannot open for writing: REASON", "PATH: cannot
  // write the file: REASON" or "PATH: cannot put the file in place: REASON".
  class Error : public ToolError {
   public:
    Error(Step step, const std::string& path, const std::string& reason);
    Step step() const { return step_; }
    const std::string& reason() const { return reason_; }

   private:
    Step step_;
    std::string reason_;
  };

  // Opens the temporary file for `path` (UTF-8). Throws Error(kOpen).
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The open file, for formatted writing (fmt::print); bytes go out unchanged (binary mode, lines
  // end in LF on Windows too). Errors show at Close.
  std::FILE* stream() { return file_; }
  void Write(std::string_view text);

  // Closes the file; throws Error(kWrite), and removes it, when anything written did not reach
  // it. Separate from Commit so that a write failure can be found before anything else is put in
  // place.
  void Close();

  // Closes the file if still open, then renames it onto the path. Throws Error(kWrite or kPlace);
  // the temporary file is gone either way.
  void Commit();

 private:
  std::string path_;
  std::filesystem::path target_, temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace tabscatter::tool
