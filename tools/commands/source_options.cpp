/*
 * Binds the command-line choices of how a scatter-data file is read to authoring::SourceOptions,
 * and turns the band names of a BSDF XML file into names for output. BandsToRead gets the bands,
 * FolderOfBand makes one name fit a single path component, and PathOfBand builds on that, so a
 * band's folder and its files share one spelling. No state is kept between calls.
 */
#include "tools/commands/source_options.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <CLI/CLI.hpp>

#include <cctype>
#include <filesystem>
#include <string>

#include "tools/support/platform.h"

namespace tabscatter::tool {

std::vector<CLI::Option*> AddSourceOptions(CLI::App& command, authoring::SourceOptions& options,
                                           bool grid) {
  std::vector<std::string> formats = {"angles", "klems", "inplane"};
  if (grid) formats.insert(formats.begin(), "grid");
  // CLI11 holds references to the fields of options and fills them when the command line is
  // parsed, so options must outlive the parse. The returned pointers belong to command and must
  // not be deleted.
  return {
      command
          .add_option("--format", options.format,
                      "Read the file as this format instead of recognising it by its content")
          ->check(CLI::IsMember(formats)),
      command
          .add_option("--side", options.side,
                      "BSDF XML files (Klems or tensor tree): the block's side, front or back (a "
                      "file that holds Transmission Back alone needs back)")
          ->check(CLI::IsMember({"front", "back"}))
          ->capture_default_str(),
      command.add_option(
          "--wavelength", options.wavelength,
          "BSDF XML files: the band by name, any case (default: the visible/photopic "
          "one), or all: every band the file has, one after another (build writes each "
          "set in OUT/<band>/)"),
      command.add_flag("--reciprocal", options.reciprocal,
                       "BSDF XML files: make the side --side names from the other side's "
                       "transmission block by reciprocity, T_front(in, out) = T_back(reversed out, "
                       "reversed in), for a layer with air on both sides (for a file that holds "
                       "one side's block alone)"),
      command.add_flag("--reflection", options.reflection,
                       "Reflection rather than transmission: BSDF XML files, the side's "
                       "reflection block (Reflection Front or Back); angle tables and in-plane "
                       "scans, a BRDF measured on the side the light comes from. The tables hold "
                       "the scatter about the specular ray, the mirror-reflected ray the host "
                       "passes"),
      command.add_flag("--isotropic", options.isotropic,
                       "angles: the data are rotationally symmetric about the normal; an incidence "
                       "measured at one azimuth serves every azimuth"),
  };
}

std::vector<std::string> BandsToRead(const std::string& path,
                                     const authoring::SourceOptions& options) {
  std::vector<std::string> lacking;
  const std::vector<std::string> bands = authoring::BandsOfBsdfXmlBlock(path, options, lacking);
  // One lacking band prints "skipping band A", two print "skipping bands A, B"; with none lacking,
  // stdout stays untouched.
  if (!lacking.empty()) {
    fmt::print("skipping band{} {}\n", lacking.size() == 1 ? "" : "s", fmt::join(lacking, ", "));
  }
  return bands;
}

std::string FolderOfBand(const std::string& band) {
  std::string folder;
  for (const char c : band) {
    // The cast matters: isalnum is undefined for a negative char, which a byte of a UTF-8 name can
    // be.
    const bool kept =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
    folder += kept ? c : '_';
  }
  // "." and ".." would name the output directory itself or its parent, so they become "unnamed."
  // and "unnamed..".
  if (folder.empty() || folder == "." || folder == "..") folder = "unnamed" + folder;
  return folder;
}

std::string PathOfBand(const std::string& path, const std::string& band) {
  // An empty path stays empty; otherwise it would become a file name such as "-Solar".
  if (path.empty()) return path;
  const std::filesystem::path p = PathFromUtf8(path);
  // Only the last extension is split off: out/a.b.json with band "Solar 1" gives
  // out/a.b-Solar_1.json.
  return Utf8FromPath(p.parent_path() /
                      PathFromUtf8(Utf8FromPath(p.stem()) + "-" + FolderOfBand(band) +
                                   Utf8FromPath(p.extension())));
}

}  // namespace tabscatter::tool
