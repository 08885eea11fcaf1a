// A scatter density already on the grid: the density on the 128 x 128 grid of offset coordinates
// for each of the 35 nodes, from a NumPy .npy file or a CSV file (grid_index,row,col,density).
// Unlike the other formats it is no BSDF to resample: its densities become the tables as they
// stand, so it has no ScatterSource (source_files.h hands a grid back without a reader).
#pragma once

#include <string>
#include <vector>

namespace tabscatter::authoring {

// 35 x 128 x 128 values: node (in table-slot order, that is grid index 101..107, 201..207, ...,
// 501..507), then row, then column.
using DensitySet = std::vector<double>;

// A .npy file holding float32 or float64 values in C order, shape (35, 128, 128) or
// (5, 7, 128, 128). Throws SourceError naming the file and what is wrong.
DensitySet ReadDensityNpy(const std::string& path);

// A CSV file with the header grid_index,row,col,density and one line per grid point of every node.
// Throws SourceError naming the file, the line or the node (and row and column) at fault.
DensitySet ReadDensityCsv(const std::string& path);

// Either of the two, by content: a file that starts with the .npy magic (\\x93NUMPY) is read as
// .npy, any other as CSV, except that a file named .npy in any case is always read as .npy. A
// blank file is "PATH: the file is empty".
DensitySet ReadDensityFile(const std::string& path);

}  // namespace tabscatter::authoring
