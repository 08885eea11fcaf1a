# The tool's libraries for the MinGW-w64 cross build, taken from this machine's Debian packages
# without downloading anything: CLI11, fmt, stb, nanoflann, Eigen, nlohmann-json, Boost.Math and
# pugixml are used from their headers.
#
# Debian installs those headers in /usr/include, among the Linux C library's own; putting that
# directory on a Windows compile line would let glibc's headers shadow MinGW-w64's. So a directory
# in the build tree holds links to the libraries' own headers and nothing else, and it is the only
# include path the cross build gets from this machine.
#
# The tool's CMakeLists.txt asks for the libraries with find_package as on Linux. A cross build
# searches only the MinGW-w64 sysroot, where they are not, so each is answered by a package
# redirect (CMAKE_FIND_PACKAGE_REDIRECTS_DIR, searched before anything else): a small config file
# defining the same imported target the Debian package defines, over the linked headers.
#   CLI11      header-only already.
#   fmt        FMT_HEADER_ONLY: the formatting code is compiled into each user.
#   stb        Debian's libstb is a Linux library; the two stb implementations the tool uses are
#              compiled for Windows from the headers (tools/drawing/stb_implementation.cpp).
#   nanoflann  header-only already.
#   Eigen      header-only already (the ABg fit's Levenberg-Marquardt); Debian keeps its headers in
#              /usr/include/eigen3, whose Eigen and unsupported directories are linked.
#   nlohmann_json  header-only already (the JSON the report, fit and check write).
#   Boost      Boost.Math's chi-square distribution is header-only; Boost::headers is the whole
#              /usr/include/boost tree (libboost-math-dev's headers and the Boost headers they
#              include), linked like the others. No compiled Boost library is asked for.
#   pugixml    libpugixml-dev ships pugixml.hpp and a Linux static library, not pugixml.cpp; the
#              source is unpacked from Debian's source package of the installed version the first
#              time find_package(pugixml) asks for it (windows-pugixml-config.cmake.in).
set(TABSCATTER_HOST_INCLUDE /usr/include CACHE PATH
    "Where this machine's Debian packages put the headers the cross build borrows")
set(TABSCATTER_PUGIXML_SOURCE "" CACHE FILEPATH
    "pugixml.cpp to compile for Windows (default: from Debian's source package of libpugixml-dev)")

set(borrowed ${CMAKE_BINARY_DIR}/borrowed-headers)
file(MAKE_DIRECTORY ${borrowed})
foreach(entry CLI fmt stb nanoflann.hpp pugixml.hpp pugiconfig.hpp eigen3 nlohmann boost)
  if(EXISTS ${TABSCATTER_HOST_INCLUDE}/${entry})
    file(CREATE_LINK ${TABSCATTER_HOST_INCLUDE}/${entry} ${borrowed}/${entry} SYMBOLIC)
  endif()
endforeach()
foreach(header CLI/CLI.hpp fmt/format.h stb/stb_image_write.h eigen3/unsupported/Eigen/LevenbergMarquardt
               nlohmann/json.hpp boost/math/distributions/chi_squared.hpp)
  if(NOT EXISTS ${borrowed}/${header})
    message(FATAL_ERROR "${TABSCATTER_HOST_INCLUDE}/${header} is missing; the cross build takes it "
                        "from the Debian packages libcli11-dev, libfmt-dev, libstb-dev, libeigen3-dev, "
                        "nlohmann-json3-dev and libboost-math-dev")
  endif()
endforeach()

set(redirects ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR})
file(WRITE ${redirects}/cli11-config.cmake "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed})
endif()
")
file(WRITE ${redirects}/fmt-config.cmake "
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed}
                        INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  add_library(fmt::fmt-header-only ALIAS fmt::fmt)
endif()
")
file(WRITE ${redirects}/nanoflann-config.cmake "
if(NOT TARGET nanoflann::nanoflann)
  add_library(nanoflann::nanoflann INTERFACE IMPORTED)
  set_target_properties(nanoflann::nanoflann PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed})
endif()
")
file(WRITE ${redirects}/eigen3-config.cmake "
if(NOT TARGET Eigen3::Eigen)
  add_library(Eigen3::Eigen INTERFACE IMPORTED)
  set_target_properties(Eigen3::Eigen PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed}/eigen3)
endif()
")
file(WRITE ${redirects}/nlohmann_json-config.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed})
endif()
")
# find_package(Boost) is answered by this config file before CMake's FindBoost module could look
# for compiled libraries; Boost_FOUND and the version variables are what callers may read.
file(WRITE ${redirects}/boost-config.cmake "
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${borrowed})
  add_library(Boost::boost ALIAS Boost::headers)
endif()
set(Boost_FOUND TRUE)
set(Boost_INCLUDE_DIRS ${borrowed})
")
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-pugixml-config.cmake.in
               ${redirects}/pugixml-config.cmake @ONLY)

# stb: the implementations compiled here stand in for Debian's libstb; the tool's find_path and
# find_library find these cache entries already set.
if(TABSCATTER_BUILD_TOOLS)
  add_library(tabscatter_stb STATIC ${PROJECT_SOURCE_DIR}/tools/drawing/stb_implementation.cpp)
  target_include_directories(tabscatter_stb SYSTEM PUBLIC ${borrowed}/stb)
  set(STB_INCLUDE_DIR ${borrowed}/stb CACHE PATH "stb headers" FORCE)
  set(STB_LIBRARY tabscatter_stb CACHE STRING "stb implementations compiled for Windows" FORCE)
endif()
