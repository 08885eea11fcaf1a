// Reading a user's scatter density: the density on the 128 x 128 grid of offset coordinates for
// each of the 35 nodes, from a NumPy .npy file or a CSV file.
#pragma once

#include <string>
#include <vector>

namespace tabscatter::tool {

// 35 x 128 x 128 values: node (in table-slot order, that is grid index 101..107, 201..207, ...,
// 501..507), then row, then column.
using DensitySet = std::vector<double>;

// A .npy file holding float32 or float64 values in C order, shape (35, 128, 128) or
// (5, 7, 128, 128). Throws ToolError naming the file and what is wrong.
DensitySet ReadDensityNpy(const std::string& path);

// A CSV file with the header grid_index,row,col,density and one line per grid point of every node.
// Throws ToolError naming the file, the line or the node (and row and column) at fault.
DensitySet ReadDensityCsv(const std::string& path);

// Either of the two, by content: a file that starts with the .npy magic (\\x93NUMPY) is read as
// .npy, any other as CSV, except that a file named .npy in any case is always read as .npy.
DensitySet ReadDensityFile(const std::string& path);

}  // namespace tabscatter::tool
