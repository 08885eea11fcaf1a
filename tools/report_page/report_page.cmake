# The HTML report's page: uPlot (the plotting library, from npm) and the page's own script and
# style, embedded in the tool as bytes (tools/report/report_assets.h), so that a report the tool
# writes carries everything it shows and the tool needs no file beside it.
#
# `npm ci` runs once for all build trees into TABSCATTER_NPM_DIR (build/npm), and again only when
# package-lock.json changes; the Linux build and the MinGW cross build both read the installed
# dist files from there. Nothing else of node runs at build time. The browser test takes
# playwright-core from the same folder.
find_program(TABSCATTER_NPM npm REQUIRED)
set(TABSCATTER_NPM_DIR ${PROJECT_SOURCE_DIR}/build/npm CACHE PATH
    "Where the report page's npm packages are installed (shared by all presets)")
set(report_page_dir ${PROJECT_SOURCE_DIR}/tools/report_page)
set(npm_stamp ${CMAKE_CURRENT_BINARY_DIR}/report_page_npm.stamp)
add_custom_command(
  OUTPUT ${npm_stamp}
  COMMAND ${CMAKE_COMMAND} -DNPM=${TABSCATTER_NPM} -DSOURCE_DIR=${report_page_dir}
          -DNPM_DIR=${TABSCATTER_NPM_DIR} -DSTAMP=${npm_stamp} -P ${report_page_dir}/npm_ci.cmake
  DEPENDS ${report_page_dir}/package.json ${report_page_dir}/package-lock.json
          ${report_page_dir}/npm_ci.cmake
  COMMENT "npm ci for the report page (when its lock file changed)"
  VERBATIM)

set(uplot_dist ${TABSCATTER_NPM_DIR}/node_modules/uplot/dist)
set(report_asset_names kUplotJs kUplotCss kPageJs kPageCss kUplotLicense)
set(report_asset_files ${uplot_dist}/uPlot.iife.min.js ${uplot_dist}/uPlot.min.css
    ${report_page_dir}/page.js ${report_page_dir}/page.css
    ${TABSCATTER_NPM_DIR}/node_modules/uplot/LICENSE)
set(report_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/report_assets.cpp)
add_custom_command(
  OUTPUT ${report_assets_cpp}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${report_assets_cpp}" "-DNAMES=${report_asset_names}"
          "-DFILES=${report_asset_files}" -P ${report_page_dir}/embed_assets.cmake
  DEPENDS ${npm_stamp} ${report_page_dir}/page.js ${report_page_dir}/page.css
          ${report_page_dir}/embed_assets.cmake
  COMMENT "Embedding uPlot and the report page's script and style"
  VERBATIM)
