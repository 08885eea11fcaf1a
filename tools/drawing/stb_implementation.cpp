// The stb implementations the Windows build of the tool compiles for itself: on Linux the tool
// links Debian's libstb, which holds these same two, but that library is built for Linux.
//
// File names reach stb as UTF-8, like every path inside the tool; with STB*_WINDOWS_UTF8 stb
// turns them into UTF-16 and opens the file with _wfopen, so any name a user can type works.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop
