// The shared library loaded as a host loads it, from a private copy of the file so that every
// instance starts unloaded: its own table set, its own loaded flag. A load that fails fails the
// test with the loader's reason.
#pragma once

#include "host_calling/scatter_library.h"

namespace tabscatter::testing {

class FreshLibrary : public host_calling::ScatterLibrary {
 public:
  FreshLibrary();  // a private copy of TABSCATTER_LIBRARY_PATH
};

}  // namespace tabscatter::testing
