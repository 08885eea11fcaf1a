/*
 * Loads a shared library from a path, through dlopen or LoadLibraryW, and holds the two function
 * pointers looked up in it. The constructor works in a fixed order: settle which file to open (a
 * fresh copy or the path given), open it, look up both symbols; a step that fails leaves the
 * pointers null and a text in error_. A non-empty copy_ is what tells the destructor to unload and
 * delete, so the copying step clears it when it fails.
 */
#include "host_calling/scatter_library.h"

#include <atomic>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tabscatter::host_calling {

namespace {

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast here and the LocalFree below.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code)
                         : message + " (error " + std::to_string(code) + ")";
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
std::string LastDlError() {
  // dlerror clears its message as it returns it, so it is called once and the result kept.
  const char* why = dlerror();
  return why != nullptr ? why : "unknown error";
}

int ProcessId() { return static_cast<int>(::getpid()); }
#endif

// Open the file named by `file`; on failure `why` says what the system reported.
void* OpenFile(const std::filesystem::path& file, std::string& why) {
#ifdef _WIN32
  HMODULE module = LoadLibraryW(file.c_str());
  if (module == nullptr) why = SystemMessage(GetLastError());
  return module;
#else
  // RTLD_NOW makes an unresolved symbol fail here, with a reason, and not in the middle of a call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) why = LastDlError();
  return handle;
#endif
}

void* Symbol(void* handle, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

// A path as UTF-8 text for messages: path::string() would convert in the C library's locale on
// Windows, which mangles or refuses a name with non-ASCII characters.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

const char* LibraryFileName() {
#ifdef _WIN32
  return "tabscatter.dll";
#else
  return "libtabscatter.so";
#endif
}

ScatterLibrary::ScatterLibrary(const std::filesystem::path& path, Copy copy) : path_(path) {
  const std::string name = Utf8(path);
  std::filesystem::path file = path;
  if (copy == Copy::kPrivate) {
    // The process id and the counter give each private copy its own name, such as
    // tabscatter-copy-4242-0.so, so the loader sees a file it has not loaded yet.
    static std::atomic<int> counter{0};
    std::error_code ec;
    copy_ = std::filesystem::temp_directory_path(ec) /
            ("tabscatter-copy-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++) +
             path.extension().string());
    if (ec || !std::filesystem::copy_file(path, copy_,
                                          std::filesystem::copy_options::overwrite_existing, ec)) {
      error_ = name + ": cannot copy the library to " + Utf8(copy_) + ": " + ec.message();
      copy_.clear();
      return;
    }
    file = copy_;
  } else if (!path.has_parent_path()) {
    // A bare file name would be searched for on the system's library path; ours name a file.
    file = std::filesystem::path(".") / path;
  }

  std::string why;
  handle_ = OpenFile(file, why);
  if (handle_ == nullptr) {
    error_ = name + ": cannot load the library: " + why;
    return;
  }
  auto* scatter = Symbol(handle_, "UserScatterDefinition");
  auto* names = Symbol(handle_, "UserParamNames");
  if (scatter == nullptr || names == nullptr) {
    // Unload may write error_, so the text about the exports is set after it.
    Unload();
    error_ = name + ": the library does not export UserScatterDefinition and UserParamNames";
    return;
  }
  scatter_ = reinterpret_cast<ScatterFunction>(scatter);
  param_names_ = reinterpret_cast<ParamNamesFunction>(names);
}

ScatterLibrary::~ScatterLibrary() {
  if (!copy_.empty()) {
    // Windows will not delete a file that is still loaded, so unloading comes first.
    Unload();
    std::error_code ec;
    std::filesystem::remove(copy_, ec);
  }
}

bool ScatterLibrary::Unload() {
  if (handle_ == nullptr) return true;
  scatter_ = nullptr;
  param_names_ = nullptr;
  void* handle = handle_;
  // Cleared before the close, so loaded() is false even if the close fails, and a second Unload
  // returns true.
  handle_ = nullptr;
#ifdef _WIN32
  if (FreeLibrary(static_cast<HMODULE>(handle)) == 0) {
    error_ = Utf8(path_) + ": cannot unload the library: " + SystemMessage(GetLastError());
    return false;
  }
#else
  if (dlclose(handle) != 0) {
    error_ = Utf8(path_) + ": cannot unload the library: " + LastDlError();
    return false;
  }
#endif
  return true;
}

std::string ScatterLibrary::ParamName(int number) const {
  char buffer[64] = {};
  // Byte 0 carries the number in and the first letter of the name out. loaded() must be true here,
  // as param_names_ is called directly.
  buffer[0] = static_cast<char>(static_cast<signed char>(number));
  param_names_(buffer);
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

}  // namespace tabscatter::host_calling
