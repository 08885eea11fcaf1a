#include "library_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

namespace tabscatter::testing {

FreshLibrary::FreshLibrary() {
  static std::atomic<int> counter{0};
  copy_ = std::filesystem::temp_directory_path() /
          ("libtabscatter-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".so");
  std::filesystem::copy_file(TABSCATTER_LIBRARY_PATH, copy_,
                             std::filesystem::copy_options::overwrite_existing);
  handle_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "dlopen " << copy_ << ": " << dlerror();
    return;
  }
  scatter_ = reinterpret_cast<ScatterFn>(dlsym(handle_, "UserScatterDefinition"));
  names_ = reinterpret_cast<NamesFn>(dlsym(handle_, "UserParamNames"));
  if (scatter_ == nullptr || names_ == nullptr) ADD_FAILURE() << "missing export in " << copy_;
}

FreshLibrary::~FreshLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
  std::error_code ec;
  std::filesystem::remove(copy_, ec);
}

}  // namespace tabscatter::testing
