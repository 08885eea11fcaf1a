# Installs the report page's npm packages (package-lock.json beside this file) into NPM_DIR, once
# for every build tree: `npm ci` runs only when NPM_DIR holds no install of this very lock file.
# Called by the build as cmake -DNPM=... -DSOURCE_DIR=... -DNPM_DIR=... -DSTAMP=... -P npm_ci.cmake
# A lock keeps two build trees from installing into the shared folder at once.
file(MAKE_DIRECTORY "${NPM_DIR}")
file(LOCK "${NPM_DIR}/.install-lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "cannot lock ${NPM_DIR}: ${locked}")
endif()
file(READ "${SOURCE_DIR}/package-lock.json" wanted)
set(installed "")
if(EXISTS "${NPM_DIR}/installed-lock.json")
  file(READ "${NPM_DIR}/installed-lock.json" installed)
endif()
if(NOT installed STREQUAL wanted OR NOT EXISTS "${NPM_DIR}/node_modules/uplot/dist/uPlot.iife.min.js")
  message(STATUS "npm ci in ${NPM_DIR}")
  file(REMOVE "${NPM_DIR}/installed-lock.json")
  configure_file("${SOURCE_DIR}/package.json" "${NPM_DIR}/package.json" COPYONLY)
  configure_file("${SOURCE_DIR}/package-lock.json" "${NPM_DIR}/package-lock.json" COPYONLY)
  execute_process(
    COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund
    WORKING_DIRECTORY "${NPM_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci in ${NPM_DIR} failed (${status})")
  endif()
  file(WRITE "${NPM_DIR}/installed-lock.json" "${wanted}")
endif()
file(LOCK "${NPM_DIR}/.install-lock" RELEASE)
file(TOUCH "${STAMP}")
