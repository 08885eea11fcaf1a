// What an HTML report carries inline: uPlot's script, style and licence (npm package "uplot") and
// the page's own script and style (tools/report_page/). The build writes their bytes into a
// generated source file (tools/report_page/embed_assets.cmake).
#pragma once

#include <string_view>

namespace tabscatter::tool {

extern const std::string_view kUplotJs;
extern const std::string_view kUplotCss;
extern const std::string_view kUplotLicense;
extern const std::string_view kPageJs;
extern const std::string_view kPageCss;

}  // namespace tabscatter::tool
