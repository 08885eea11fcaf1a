# Release package for Windows: tabscatter-<version>-win64.zip with the DLL, the tool, the README,
# the licence and the quick start at its top level, ready to drop into a host, the pages the README
# links (every docs/*.md) in docs/, and the example inputs the quick start begins with in
# examples/. Made by `cpack --preset windows-x64` (scripts/package-win64.sh checks that the zip
# holds exactly these files; the test windows_tool.quickstart runs the quick start's commands in
# the unpacked zip).
install(TARGETS tabscatter RUNTIME DESTINATION . COMPONENT plugin)
if(TABSCATTER_BUILD_TOOLS)
  # The tool's target is defined later, in tools/; the generator expression is read at the end.
  install(PROGRAMS $<TARGET_FILE:tabscatter_cli> DESTINATION . COMPONENT plugin)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/docs/QUICKSTART.txt
        DESTINATION . COMPONENT plugin)
# The pages as the repository holds them when the build is configured (scripts/package-win64.sh
# configures before it packages, so a page added since is in the zip).
file(GLOB TABSCATTER_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${TABSCATTER_DOC_PAGES} DESTINATION docs COMPONENT plugin)
install(FILES ${PROJECT_SOURCE_DIR}/examples/diffuser-film.csv ${PROJECT_SOURCE_DIR}/examples/roller-shade.xml
              ${PROJECT_SOURCE_DIR}/examples/mirror-brdf.csv
        DESTINATION examples COMPONENT plugin)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tabscatter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tabscatter-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
