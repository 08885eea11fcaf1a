# Reads a DLL's export and import tables with objdump -p and fails unless it exports exactly
# UserScatterDefinition and UserParamNames, by name and nothing else, and imports only from
# KERNEL32.dll and the C runtime every Windows has (msvcrt.dll, or ucrtbase.dll and the
# api-ms-win-crt-* sets that forward to it).
#
# With MAP, the DLL's link map, it also fails if the DLL holds a thread-local variable. MinGW's
# thread_local is emulated: each variable is a control object __emutls_v.<name>, reached through
# __emutls_get_address on every use and allocated per thread. The stripped DLL names none of them,
# the map names them all. One belongs to the C++ runtime itself and is allowed: libstdc++'s
# exception state (eh_globals), which is touched only while an exception is thrown or caught,
# never on a ray. Native TLS would show as a .tls section from any object other than the MinGW
# start-up code's own (tlssup), which every DLL carries.
#
# With VERSION it also fails unless the DLL carries a version resource whose FileVersion and
# ProductVersion texts are VERSION and whose copyright names the MIT License.
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DDLL=<file.dll> [-DMAP=<file.map>]
#         [-DVERSION=<x.y.z>] -P check_dll_tables.cmake
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${status}")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(imports)
set(exports)
set(export_addresses 0)
set(section "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Export Address Table")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\]")
    math(EXPR export_addresses "${export_addresses} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(JOIN imports " " import_text)
list(JOIN exports " " export_text)
message(STATUS "${DLL}\n  imported DLLs: ${import_text}\n  exported names: ${export_text}")

set(faults)
foreach(name IN LISTS imports)
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND faults "imports from ${name}")
  endif()
endforeach()
set(wanted UserParamNames UserScatterDefinition)
foreach(name IN LISTS exports)
  if(NOT name IN_LIST wanted)
    list(APPEND faults "exports ${name}")
  endif()
endforeach()
foreach(name IN LISTS wanted)
  if(NOT name IN_LIST exports)
    list(APPEND faults "does not export ${name}")
  endif()
endforeach()
# An entry exported by ordinal alone has an address but no name.
list(LENGTH exports named)
if(NOT export_addresses EQUAL named)
  list(APPEND faults "has ${export_addresses} exported addresses for ${named} names")
endif()

if(MAP)
  file(STRINGS ${MAP} map_lines)
  set(allowed_emutls _ZZN12_GLOBAL__N_110get_globalEvE6global)  # libstdc++'s eh_globals
  set(tls_variables)
  set(in_tls_section FALSE)
  foreach(line IN LISTS map_lines)
    string(REGEX MATCHALL "__emutls_v\\.[A-Za-z0-9_$.]+" found "${line}")
    foreach(symbol IN LISTS found)
      string(REGEX REPLACE "^__emutls_v\\." "" name "${symbol}")
      if(NOT name IN_LIST allowed_emutls AND NOT name IN_LIST tls_variables)
        list(APPEND tls_variables ${name})
      endif()
    endforeach()
    # Input sections of the output section .tls: " .tls[$x]  <address> <size> <object>".
    if(line MATCHES "^\\.tls ")
      set(in_tls_section TRUE)
    elseif(line MATCHES "^[^ ]")
      set(in_tls_section FALSE)
    elseif(in_tls_section AND line MATCHES "^ \\.tls[^ ]* +0x[0-9a-f]+ +0x([0-9a-f]+) (.+)$")
      if(NOT CMAKE_MATCH_2 MATCHES "tlssup\\.o\\)$" AND NOT CMAKE_MATCH_1 MATCHES "^0+$")
        list(APPEND faults "has native thread-local storage from ${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  list(LENGTH tls_variables tls_count)
  message(STATUS "  emulated thread-local variables besides the C++ runtime's: ${tls_count}")
  foreach(name IN LISTS tls_variables)
    list(APPEND faults "has the emulated thread-local variable ${name}")
  endforeach()
endif()

if(VERSION)
  include(${CMAKE_CURRENT_LIST_DIR}/version_resource.cmake)
  check_version_resource(${DLL} ${VERSION} faults)
endif()

if(faults)
  list(JOIN faults "\n  " fault_text)
  message(FATAL_ERROR "${DLL}:\n  ${fault_text}")
endif()
