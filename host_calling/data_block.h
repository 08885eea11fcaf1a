// The data block a host lends the library for one call: 300 slots of 8 bytes (2,400 bytes), the
// per-ray inputs in the slots tabscatter.h names, the table directory text at byte 2000. The
// tools, the tests, the benchmarks, the fuzzers and the Windows host program all fill their blocks
// with this one class.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host_interface/tabscatter.h"
#include "scatter_model/geometry.h"

namespace tabscatter::host_calling {

class DataBlock {
 public:
  static constexpr int kSlots = kDataBlockMinBytes / 8;  // 300

  // Every slot `fill` (a marker shows a write to a slot the library must not touch), the 400
  // directory bytes zero.
  explicit DataBlock(double fill = 0.0);

  // Slot k at byte 8k, as the host's array of doubles. Aligned to a cache line, so that a
  // benchmark's block never straddles more lines than it must.
  alignas(64) std::array<double, kSlots> slot;

  double* data() { return slot.data(); }
  const double* data() const { return slot.data(); }
  unsigned char* DirectoryBytes();
  const unsigned char* DirectoryBytes() const;

  // The text into the directory bytes, the rest of the 400 zero. A text of 400 bytes or more
  // fills the field with no terminating zero, as a careless host would pass it.
  void SetDirectory(std::string_view text);
  // Whether the library can take `text` as its table directory (at most kMaxDirectoryLength
  // characters, so that the longest file path fits its path buffer).
  static bool DirectoryFits(std::string_view text);

  void SetDirection(const Direction& k);
  void SetDirection(double l, double m, double n) { SetDirection(Direction{l, m, n}); }
  // The unit direction at polar angle theta and azimuth phi, in degrees (DirectionFromAngles).
  void SetDirectionAngles(double theta_degrees, double phi_degrees);
  void SetNormal(const Direction& normal);
  void SetNormal(double x, double y, double z) { SetNormal(Direction{x, y, z}); }
  void SetSeed(double seed) { slot[kSlotSeed] = seed; }
  void SetTransmission(double t) { slot[kSlotTransmissionParameter] = t; }
  // All four per-ray inputs at once.
  void SetRay(const Direction& k, const Direction& normal, double seed, double transmission);

  // Slots 4..6: the incoming direction before a call, the scattered one after a call returning 0.
  Direction direction() const;
};

}  // namespace tabscatter::host_calling
