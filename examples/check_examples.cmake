# Runs the example generator into SCRATCH and fails unless it writes exactly the example files
# committed in COMMITTED, byte for byte: the committed examples are the generator's, unedited.
#   cmake -DGENERATOR=<tabscatter_make_examples> -DCOMMITTED=<examples/> -DSCRATCH=<dir> -P check_examples.cmake
cmake_policy(VERSION 3.25)
set(examples diffuser-film.csv mirror-brdf.csv roller-shade.xml)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${SCRATCH} failed: ${status}")
endif()
file(GLOB made RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT made)
if(NOT made STREQUAL examples)
  message(FATAL_ERROR "the generator wrote ${made}, not ${examples}")
endif()
foreach(name IN LISTS examples)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${COMMITTED}/${name} is not what the generator makes (scripts/make-examples.sh "
                        "writes it again)")
  endif()
  file(SIZE ${COMMITTED}/${name} size)
  message(STATUS "${name}: ${size} bytes, the generator's own")
endforeach()
