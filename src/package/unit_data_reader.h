#pragma once
// Serves a parsed package's unit data in chunks straight from the mapping: the
// wireless download reads 4,096-byte chunks, the router transfer 14,600-byte ones.
#include <cstdint>
#include <span>

#include "package/firmware_package.h"

namespace zel {

class CUnitDataReader {
 public:
  // The package must outlive the reader and stay unchanged while it is used.
  CUnitDataReader(const CFirmwarePackage& package, std::uint32_t chunkSize);

  // Positions the reader at the start of unit `index`; false (and nothing left to
  // read) when there is no such unit.
  bool SelectUnit(int index);
  // The next min(chunk size, remaining) bytes of the selected unit, then advances;
  // empty once the unit is exhausted.
  std::span<const std::uint8_t> NextChunk();
  // ceil(DataLength / chunk size) of unit `index`; 0 for no such unit.
  std::uint32_t ChunkCount(int index) const;

  std::uint32_t ChunkSize() const { return m_nChunkSize; }
  std::uint32_t Remaining() const { return m_nRemaining; }

 private:
  const CFirmwarePackage& m_Package;
  std::uint32_t m_nChunkSize;
  std::uint32_t m_nOffset = 0;
  std::uint32_t m_nRemaining = 0;
};

}  // namespace zel
