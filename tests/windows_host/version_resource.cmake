# check_version_resource(FILE VERSION FAULTS): appends to the list FAULTS what is wrong with the
# version resource of the Windows program or DLL FILE: its FileVersion and ProductVersion texts
# must be VERSION and its copyright must name the MIT License. Included by check_dll_tables.cmake
# and check_exe_imports.cmake.
function(check_version_resource file version faults_var)
  set(faults ${${faults_var}})
  # The resource's texts are UTF-16LE, each value right after its key. Only plain texts are kept,
  # so that no list separator or escape from the binary parts of the file gets in.
  file(STRINGS ${file} texts ENCODING UTF-16LE REGEX "^[A-Za-z0-9 .,()-]+$")
  foreach(key FileVersion ProductVersion)
    list(FIND texts ${key} at)
    set(value "")
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET texts ${at} value)
    endif()
    message(STATUS "  ${key}: ${value}")
    if(NOT value STREQUAL version)
      list(APPEND faults "has no version resource with ${key} ${version}")
    endif()
  endforeach()
  list(FILTER texts INCLUDE REGEX "MIT License")
  if(NOT texts)
    list(APPEND faults "has no version resource naming its licence (MIT License)")
  endif()
  set(${faults_var} ${faults} PARENT_SCOPE)
endfunction()
