/*
 * Walks one selected unit's data through a parsed package's base pointer. It keeps only an offset
 * and a remaining count and never copies the data.
 */
#include "package/unit_data_reader.h"

#include <algorithm>

namespace zel {

CUnitDataReader::CUnitDataReader(const CFirmwarePackage& package, std::uint32_t chunkSize)
    : m_Package(package), m_nChunkSize(chunkSize) {}

bool CUnitDataReader::SelectUnit(int index) {
  // Cleared before the checks, so a failed selection leaves nothing to read.
  m_nOffset = 0;
  m_nRemaining = 0;
  if (index < 0 || index >= m_Package.GetUnitCount() || m_Package.GetBase() == nullptr) return false;
  UnitLocation location = m_Package.GetUnitLocation(index);
  m_nOffset = location.Offset;
  m_nRemaining = location.Length;
  return true;
}

std::span<const std::uint8_t> CUnitDataReader::NextChunk() {
  if (m_nChunkSize == 0 || m_nRemaining == 0) return {};
  // E.g. 10,000 bytes in 4,096-byte chunks come out as 4,096, 4,096 and 1,808 bytes, then as
  // empty.
  std::uint32_t length = std::min(m_nChunkSize, m_nRemaining);
  std::span<const std::uint8_t> chunk(m_Package.GetBase() + m_nOffset, length);
  m_nOffset += length;
  m_nRemaining -= length;
  return chunk;
}

std::uint32_t CUnitDataReader::ChunkCount(int index) const {
  if (m_nChunkSize == 0 || index < 0 || index >= m_Package.GetUnitCount()) return 0;
  std::uint64_t length = m_Package.GetUnit(index).DataLength;
  return static_cast<std::uint32_t>((length + m_nChunkSize - 1) / m_nChunkSize);
}

}  // namespace zel
