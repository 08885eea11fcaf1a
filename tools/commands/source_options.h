// The options that say how a scatter-data file is read (--format, --side, --wavelength,
// --reciprocal, --reflection, --isotropic), declared once for every command that reads one (build --from, fit, verify
// --against) and handed to authoring::OpenScatterFile as they are.
#pragma once

#include <string>
#include <vector>

#include "authoring/sources/source_files.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tabscatter::tool {

// Adds the options to `command`, bound to `options`. `grid` lets --format name a density grid
// (build reads grids; fit and verify have no use for one). Returns the options added, for a
// command that ties them to another option.
std::vector<CLI::Option*> AddSourceOptions(CLI::App& command, authoring::SourceOptions& options,
                                           bool grid);

// The bands `--wavelength all` reads of the BSDF XML file at `path`: those that hold the block the
// options name, after a line on stdout naming the bands skipped for lacking it (a file often
// holds reflection in one band alone).
std::vector<std::string> BandsToRead(const std::string& path,
                                     const authoring::SourceOptions& options);

// The folder of a band's set under `--wavelength all` (OUT/<folder>): the band's name with its
// letters, digits, '.', '-' and '_' kept and anything else made '_'.
std::string FolderOfBand(const std::string& band);

// An output file of one band under `--wavelength all`: `path` with the band's folder name before
// its extension (fit.json -> fit-Solar.json), so that no band's file replaces another's; empty for
// an empty path.
std::string PathOfBand(const std::string& path, const std::string& band);

}  // namespace tabscatter::tool
