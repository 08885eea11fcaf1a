/*
 * Loads the library through the base class; a failed load is recorded without ending the test
 * body.
 */
#include "tests/support/library_loader.h"

#include <gtest/gtest.h>

namespace tabscatter::testing {

FreshLibrary::FreshLibrary() : ScatterLibrary(TABSCATTER_LIBRARY_PATH, Copy::kPrivate) {
  if (!loaded()) ADD_FAILURE() << error();
}

}  // namespace tabscatter::testing
