/*
 * Buffers output through a C stream and decides at each exit what stays on disk. The constructor
 * picks temporary_, Close turns stream errors into an exception, Commit closes and then renames,
 * and the destructor clears up after the rest. Where temporary_ equals target_, the target is
 * written directly, so the rename and the removals are skipped.
 */
#include "tools/support/atomic_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/support/platform.h"

namespace tabscatter::tool {

namespace fs = std::filesystem;

namespace {

std::FILE* OpenForWriting(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

const char* StepText(AtomicFile::Step step) {
  switch (step) {
    case AtomicFile::Step::kOpen:
      return "cannot open for writing";
    case AtomicFile::Step::kWrite:
      return "cannot write the file";
    case AtomicFile::Step::kPlace:
      return "cannot put the file in place";
  }
  return "cannot write the file";
}

}  // namespace

AtomicFile::Error::Error(Step step, const std::string& path, const std::string& reason)
    : ToolError(path + ": " + StepText(step) + ": " + reason), step_(step), reason_(reason) {}

AtomicFile::AtomicFile(const std::string& path) : path_(path), target_(PathFromUtf8(path)) {
  temporary_ = target_.parent_path() /
               fmt::format(".{}.partial-{}", Utf8FromPath(target_.filename()), ::getpid());
  std::error_code ec;
  // A missing target gives a not-found status instead of an exception, so the temporary name
  // stands. A directory counts as existing and not regular, so the open below is tried on it
  // directly.
  const fs::file_status status = fs::status(target_, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) temporary_ = target_;
  file_ = OpenForWriting(temporary_);
  if (file_ == nullptr) throw Error(Step::kOpen, path_, std::strerror(errno));
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  std::error_code ec;
  if (!committed_ && temporary_ != target_) fs::remove(temporary_, ec);
}

void AtomicFile::Write(std::string_view text) {
  if (file_ != nullptr) std::fwrite(text.data(), 1, text.size(), file_);
}

void AtomicFile::Close() {
  if (file_ == nullptr) return;
  // Read before fclose, which ends the stream's life; fclose also flushes buffered bytes, so a
  // full disk may show only there.
  const bool written = std::ferror(file_) == 0;
  const int closed = std::fclose(file_);
  // Cleared before any throw, so the destructor cannot close the stream twice.
  file_ = nullptr;
  if (!written || closed != 0) {
    const std::string reason = std::strerror(errno);
    std::error_code ec;
    if (temporary_ != target_) fs::remove(temporary_, ec);
    throw Error(Step::kWrite, path_, reason);
  }
}

void AtomicFile::Commit() {
  Close();
  committed_ = true;
  if (temporary_ == target_) return;
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    // A second code keeps the removal from overwriting the rename's reason in ec.
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    throw Error(Step::kPlace, path_, ec.message());
  }
}

}  // namespace tabscatter::tool
