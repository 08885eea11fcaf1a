# Reads a Windows program's import table with objdump -p and fails unless every DLL it imports
# from is part of Windows itself: KERNEL32.dll and the C runtime every Windows has (msvcrt.dll, or
# ucrtbase.dll and the api-ms-win-crt-* sets that forward to it). A MinGW-w64 runtime DLL
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) means the program does not run on a bare Windows.
# With VERSION it also fails unless the program carries a version resource for VERSION, as the DLL
# does (tests/windows_host/version_resource.cmake), so that its file properties say which it is.
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DEXE=<file.exe> [-DVERSION=<x.y.z>]
#         -P check_exe_imports.cmake
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${status}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(imports)
set(faults)
foreach(entry IN LISTS names)
  string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
  list(APPEND imports "${name}")
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND faults "imports from ${name}")
  endif()
endforeach()
list(JOIN imports " " import_text)
message(STATUS "${EXE}\n  imported DLLs: ${import_text}")
if(NOT imports)
  list(APPEND faults "has no import table")
endif()
if(VERSION)
  include(${CMAKE_CURRENT_LIST_DIR}/../windows_host/version_resource.cmake)
  check_version_resource(${EXE} ${VERSION} faults)
endif()
if(faults)
  list(JOIN faults "\n  " fault_text)
  message(FATAL_ERROR "${EXE}:\n  ${fault_text}")
endif()
