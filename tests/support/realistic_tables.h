// Smooth, non-constant tables that differ per node and per row, like measured data: the one
// realistic table set shared by the tests, the benchmarks and the fuzzers.
#pragma once

#include "scatter_model/scatter_model.h"

namespace tabscatter::testing {

// A lobe whose width grows with the polar node and whose column centre moves with the row and,
// a little, with the azimuth node. Every entry lies within 0..127 and every quantile function
// increases.
void FillRealistic(ScatterTableSet& set);

}  // namespace tabscatter::testing
