/*
 * Fills one host data block and reads the direction back from it. The numbers go in as whole
 * doubles by slot index, while the directory text is written as raw bytes over the same storage,
 * so both views share one array.
 */
#include "host_calling/data_block.h"

#include <cstring>

#include "scatter_model/scatter_model.h"

namespace tabscatter::host_calling {

DataBlock::DataBlock(double fill) {
  slot.fill(fill);
  // Must follow the fill: bytes 2000 to 2399 are slots 250 to 299, which the fill has just written
  // too.
  std::memset(DirectoryBytes(), 0, kTableDirectoryBytes);
}

unsigned char* DataBlock::DirectoryBytes() {
  return reinterpret_cast<unsigned char*>(slot.data()) + kTableDirectoryByte;
}

const unsigned char* DataBlock::DirectoryBytes() const {
  return reinterpret_cast<const unsigned char*>(slot.data()) + kTableDirectoryByte;
}

void DataBlock::SetDirectory(std::string_view text) {
  // Clearing first ends a shorter text with a zero and leaves no tail of a longer earlier one.
  std::memset(DirectoryBytes(), 0, kTableDirectoryBytes);
  std::memcpy(DirectoryBytes(), text.data(),
              text.size() < kTableDirectoryBytes ? text.size() : std::size_t{kTableDirectoryBytes});
}

// SetDirectory does not ask this itself and cuts a text beyond 400 bytes, so a caller must check
// beforehand.
bool DataBlock::DirectoryFits(std::string_view text) { return text.size() <= kMaxDirectoryLength; }

void DataBlock::SetDirection(const Direction& k) {
  slot[kSlotDirectionL] = k.l;
  slot[kSlotDirectionM] = k.m;
  slot[kSlotDirectionN] = k.n;
}

void DataBlock::SetDirectionAngles(double theta_degrees, double phi_degrees) {
  SetDirection(DirectionFromAngles(theta_degrees, phi_degrees));
}

void DataBlock::SetNormal(const Direction& normal) {
  slot[kSlotNormalX] = normal.l;
  slot[kSlotNormalY] = normal.m;
  slot[kSlotNormalZ] = normal.n;
}

void DataBlock::SetRay(const Direction& k, const Direction& normal, double seed,
                       double transmission) {
  SetDirection(k);
  SetNormal(normal);
  SetSeed(seed);
  SetTransmission(transmission);
}

Direction DataBlock::direction() const {
  return {slot[kSlotDirectionL], slot[kSlotDirectionM], slot[kSlotDirectionN]};
}

}  // namespace tabscatter::host_calling
