// What both fuzzers check on every scatter call, and the temporary directory they write tables to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host_calling/data_block.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::fuzzing {

// A data block of 300 slots whose every slot starts as a marker no input can produce, so that a
// write outside the slots the library owns shows.
struct Block : host_calling::DataBlock {
  Block();
  void SetDirectory(const unsigned char* bytes, std::size_t count);  // the rest of the 400 zero
};

// The coordinates each table of a set can give: its RowQuantiles' least and greatest entry, and
// for every row of ColumnQuantiles the least and greatest entry of that row. A drawn row
// coordinate lies within the first range; the column coordinate drawn with it interpolates
// between the two rows around it, so it lies within their joint range.
struct TableReach {
  struct Range {
    double low, high;
  };
  struct Node {
    Range row;
    std::array<Range, GridSize> column;
  };
  std::array<Node, kTableCount> node;

  void Measure(const ScatterTableSet& set);
  void MeasureNode(const ScatterTableSet& set, int slot);
};

// Calls UserScatterDefinition on `block` and checks what every call must do, whatever its input:
//  - it returns within kCallBound seconds (the sampling loop is bounded);
//  - it returns -1 with slots 4 to 6 as they came, or 0 with a finite direction there that is
//    not on the negative side of the normal and, when the incoming direction had unit length
//    (within 1e-9), has unit length itself (within 1e-9);
//  - it sets slot 10 to 1.0 and slot 12 to the transmission value, and writes no other slot.
// A broken check aborts with a message, which libFuzzer reports as a crash.
std::int32_t CheckedCall(Block& block);

// The same checks, and when `reach` is given (the reach of the set the library holds), one more on
// a call that returns 0: the direction was drawn from a table in that call. Turned back into
// offsets (a, b) in the frame about the incoming direction (DirectionToOffset) and unmirrored,
// they give coordinates that lie within the grid's square 0..127 and within what one of the
// tables the incidence can choose (its up to four corner nodes) reaches. Checked only for an
// incoming direction of unit length (within 1e-9), for which the frame is orthonormal.
std::int32_t CheckedCall(Block& block, const TableReach* reach);

inline constexpr double kCallBound = 10.0;  // seconds, sanitizers included

// Compares a call the export made on the loaded set (`before` going in, `after` and `result` coming
// out) with the general path, ChooseTable then SampleDirection on the same seed: the fused path
// the export takes must give the same result to the bit. For calls that passed the normal test.
void CompareWithGeneralPath(const Block& before, const Block& after, std::int32_t result);

// A fresh directory under the system's temporary directory, removed at exit.
std::string MakeTempDirectory(const char* name);

}  // namespace tabscatter::fuzzing
