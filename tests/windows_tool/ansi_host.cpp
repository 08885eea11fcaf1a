// A host as the library meets it on a western Windows: a program without a UTF-8 manifest, so its
// ANSI code page is the system's (1252), which loads tabscatter.dll with LoadLibraryW and hands it
// the table directory as 8-bit text in that code page, converted without best-fit mapping (a
// character the code page lacks becomes the default character, as a host's conversion would).
// It traces one ray at normal incidence and prints the library's answer, 0 or -1:
//   ansi_host.exe <tabscatter.dll> <table directory>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_interface/tabscatter.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ansi_host <tabscatter.dll> <table directory>\n");
    return 2;
  }
  HMODULE library = LoadLibraryW(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %ls\n", argv[1]);
    return 2;
  }
  using ScatterFunction = int32_t (*)(double*);
  const auto scatter = reinterpret_cast<ScatterFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "UserScatterDefinition")));
  if (scatter == nullptr) return 2;

  std::vector<double> block(kDataBlockMinBytes / sizeof(double), 0.0);
  auto* directory = reinterpret_cast<char*>(block.data()) + kTableDirectoryByte;
  BOOL used_default = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, argv[2], -1, directory,
                                         kTableDirectoryBytes, nullptr, &used_default);
  if (length == 0) return 2;
  block[kSlotDirectionN] = 1.0;
  block[kSlotNormalZ] = 1.0;
  block[kSlotSeed] = 12345.0;
  block[kSlotTransmissionParameter] = 1.0;
  const int32_t result = scatter(block.data());
  std::printf("code page %u, %s, result %d\n", GetACP(),
              used_default ? "characters lost" : "every character kept", static_cast<int>(result));
  return 0;
}
