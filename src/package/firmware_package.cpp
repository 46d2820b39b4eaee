/*
 * Loads a firmware package from a file, a program resource or caller memory and checks it before
 * use. Map turns the chosen source into a base pointer and size, and Parse walks the units from
 * the end of the prelude. ParseUnit checks each unit's header CRC, magic, lengths and per-block
 * CRCs and records where its data lies. The Set methods only choose a source and clear the parsed
 * flag, so Parse must run again before the getters see the new bytes. Any failure is recorded by
 * Fail as the package's fault, with unit, block and offset.
 */
#include "package/firmware_package.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "platform/byte_order.h"
#include "platform/crc16.h"
#include "platform/resources.h"
#include "platform/text_format.h"

namespace zel {
namespace {

// Paths of 7 characters or fewer cannot name a package file ("/a.bin" is 6).
constexpr std::size_t kMinPathLength = 8;

// GetUnit returns this default unit for an out-of-range index, so callers get a reference in every
// case.
const PackageUnit kNoUnit{};

}  // namespace

int PackageKindOfMagic(std::uint32_t magic) {
  if (magic == UNIT_MAGIC_ROUTER) return PACKAGE_ROUTER;
  if (magic == UNIT_MAGIC_WIRELESS) return PACKAGE_WIRELESS;
  return PACKAGE_NONE;
}

const char* PackageKindName(int kind) {
  switch (kind) {
    case PACKAGE_ROUTER: return "router";
    case PACKAGE_WIRELESS: return "wireless";
    default: return "none";
  }
}

CFirmwarePackage::~CFirmwarePackage() { Reset(); }

CFirmwarePackage::CFirmwarePackage(CFirmwarePackage&& other) noexcept { *this = std::move(other); }

CFirmwarePackage& CFirmwarePackage::operator=(CFirmwarePackage&& other) noexcept {
  if (this == &other) return *this;
  // Reset releases this object's own mapping before the other's members are taken, and each
  // exchange leaves the source empty and unparsed.
  Reset();
  m_Units = std::exchange(other.m_Units, {});
  m_Locations = std::exchange(other.m_Locations, {});
  m_strPath = std::exchange(other.m_strPath, {});
  m_nResourceId = std::exchange(other.m_nResourceId, 0);
  m_bParsed = std::exchange(other.m_bParsed, false);
  m_pBase = std::exchange(other.m_pBase, nullptr);
  m_nKind = std::exchange(other.m_nKind, PACKAGE_NONE);
  m_nSize = std::exchange(other.m_nSize, 0);
  m_Map = std::move(other.m_Map);
  m_Memory = std::exchange(other.m_Memory, {});
  m_bMemorySource = std::exchange(other.m_bMemorySource, false);
  m_Fault = std::exchange(other.m_Fault, {});
  return *this;
}

void CFirmwarePackage::SetPath(const std::string& path) {
  // The previously parsed units and mapping stay until the next Parse resets them.
  m_bParsed = false;
  m_strPath = path;
  m_nResourceId = 0;
  m_Memory = {};
  m_bMemorySource = false;
}

void CFirmwarePackage::SetResource(int id) {
  m_bParsed = false;
  m_strPath.clear();
  m_nResourceId = id;
  m_Memory = {};
  m_bMemorySource = false;
}

void CFirmwarePackage::SetMemory(std::span<const std::uint8_t> bytes) {
  m_bParsed = false;
  m_strPath.clear();
  m_nResourceId = 0;
  m_Memory = bytes;
  m_bMemorySource = true;
}

void CFirmwarePackage::Reset() {
  m_Units.clear();
  m_Locations.clear();
  m_nKind = PACKAGE_NONE;
  m_bParsed = false;
  m_Map.Close();  // resources and caller memory need no release
  m_pBase = nullptr;
  m_nSize = 0;
  m_Fault = {};
}

// Returning false lets each check end with return Fail(...).
bool CFirmwarePackage::Fail(int unit, int block, std::uint64_t offset, std::string text) {
  m_Fault = PackageFault{std::move(text), unit, block, offset};
  return false;
}

bool CFirmwarePackage::Map() {
  std::span<const std::uint8_t> bytes;
  // The source is chosen in this order: a resource id, caller memory, then the path.
  if (m_nResourceId != 0) {
    bytes = FindResource("BINARY", m_nResourceId);
    if (bytes.empty()) return Fail(-1, -1, 0, FormatText("the program carries no package resource %d", m_nResourceId));
  } else if (m_bMemorySource) {
    bytes = m_Memory;
  } else {
    if (m_strPath.size() < kMinPathLength)
      return Fail(-1, -1, 0, "path \"" + m_strPath + "\" is too short to name a package file");
    std::string error;
    if (!m_Map.Open(m_strPath, &error)) return Fail(-1, -1, 0, error);
    bytes = m_Map.Bytes();
  }
  // The size checks follow the choice of source, so they apply to all three; the 4 GiB cap lets
  // unit offsets be stored as 32-bit values.
  if (bytes.size() < PACKAGE_MIN_SIZE) {
    m_Map.Close();
    return Fail(-1, -1, 0,
                FormatText("package is %zu bytes; at least %zu are needed for the prelude and one unit header",
                       bytes.size(), PACKAGE_MIN_SIZE));
  }
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    m_Map.Close();
    return Fail(-1, -1, 0, FormatText("package is %zu bytes; packages are limited to 4 GiB", bytes.size()));
  }
  m_pBase = bytes.data();
  m_nSize = bytes.size();
  return true;
}

bool CFirmwarePackage::Parse() {
  // A parsed package is kept; otherwise all earlier state is dropped and the bytes are mapped
  // again.
  if (m_bParsed) return true;
  Reset();
  if (!Map()) return false;

  std::uint64_t offset = PACKAGE_PRELUDE_SIZE;
  int index = 0;
  // ParseUnit moves the offset past each unit and its padding; the loop ends when the offset
  // reaches or passes the end.
  while (offset < m_nSize) {
    if (!ParseUnit(index, offset)) return false;
    ++index;
  }
  if (m_Units.empty()) return Fail(-1, -1, PACKAGE_PRELUDE_SIZE, "package holds no unit");
  // The package's kind comes from the first unit; later units need only a known magic.
  int kind = PackageKindOfMagic(m_Units.front().Magic);
  if (kind == PACKAGE_NONE) return Fail(0, -1, PACKAGE_PRELUDE_SIZE, "first unit has no known magic");
  m_nKind = kind;
  m_bParsed = true;
  return true;
}

// Every length below comes from the package itself, so each step is checked
// against the bytes that are actually left before it is read; sums are 64-bit so
// hostile counts cannot wrap.
bool CFirmwarePackage::ParseUnit(int index, std::uint64_t& offset) {
  const std::uint64_t start = offset;
  // Parse only calls this while offset is below the size, so the subtraction cannot wrap.
  const std::uint64_t left = m_nSize - start;
  if (left < UNIT_HEADER_SIZE) {
    return Fail(index, -1, start,
                FormatText("unit %d at offset 0x%llx: header truncated (%llu bytes left, %zu needed)%s", index,
                       static_cast<unsigned long long>(start), static_cast<unsigned long long>(left),
                       UNIT_HEADER_SIZE, index > 0 ? "; trailing bytes after the last unit?" : ""));
  }
  const std::uint8_t* raw = m_pBase + start;
  PackageUnit unit = DecodeUnitHeader(raw);
  // The stored header CRC must match before any header field is trusted.
  std::uint16_t computed = ComputeUnitHeaderCrc(raw);
  if (computed != unit.HeaderCrc) {
    return Fail(index, -1, start,
                FormatText("unit %d at offset 0x%llx: header CRC mismatch (stored 0x%04X, computed 0x%04X)", index,
                       static_cast<unsigned long long>(start), unit.HeaderCrc, computed));
  }
  if (PackageKindOfMagic(unit.Magic) == PACKAGE_NONE) {
    return Fail(index, -1, start,
                FormatText("unit %d at offset 0x%llx: unknown magic 0x%08X", index,
                       static_cast<unsigned long long>(start), unit.Magic));
  }
  if (unit.BlockSize == 0)
    return Fail(index, -1, start, FormatText("unit %d at offset 0x%llx: block size is 0", index,
                                         static_cast<unsigned long long>(start)));
  if (unit.DataLength == 0)
    return Fail(index, -1, start, FormatText("unit %d at offset 0x%llx: data length is 0", index,
                                         static_cast<unsigned long long>(start)));

  const std::uint64_t blocks = unit.BlockCount();
  // The header is followed by one 2-byte CRC per block, so its declared length must equal the
  // fixed header size plus twice the block count.
  const std::uint64_t headerLength = UNIT_HEADER_SIZE + 2 * blocks;
  if (unit.HeaderLength != headerLength) {
    return Fail(index, -1, start,
                FormatText("unit %d at offset 0x%llx: header length %u does not match %llu blocks (expected %llu)",
                       index, static_cast<unsigned long long>(start), unit.HeaderLength,
                       static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(headerLength)));
  }
  const std::uint64_t table = start + UNIT_HEADER_SIZE;
  // Each bound compares against the bytes left, never start plus length, so large stored counts
  // cannot overflow the check.
  if (2 * blocks > m_nSize - table) {
    return Fail(index, -1, table,
                FormatText("unit %d: block CRC table truncated (%llu bytes at offset 0x%llx, package ends at 0x%zx)",
                       index, static_cast<unsigned long long>(2 * blocks), static_cast<unsigned long long>(table),
                       m_nSize));
  }
  const std::uint64_t data = table + 2 * blocks;
  if (unit.DataLength > m_nSize - data) {
    return Fail(index, -1, data,
                FormatText("unit %d: data truncated (%u bytes at offset 0x%llx, package ends at 0x%zx)", index,
                       unit.DataLength, static_cast<unsigned long long>(data), m_nSize));
  }

  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t blockOffset = data + block * unit.BlockSize;
    // Every block but the last is BlockSize long; the last takes what remains of DataLength.
    const std::uint64_t length = (block + 1 < blocks) ? unit.BlockSize : unit.DataLength - block * unit.BlockSize;
    const std::uint16_t stored = LoadLe16(m_pBase + table + 2 * block);
    const std::uint16_t actual = Crc16(m_pBase + blockOffset, length);
    if (actual != stored) {
      return Fail(index, static_cast<int>(block), blockOffset,
                  FormatText("unit %d: block %llu CRC mismatch at offset 0x%llx (stored 0x%04X, computed 0x%04X)", index,
                         static_cast<unsigned long long>(block), static_cast<unsigned long long>(blockOffset), stored,
                         actual));
    }
  }

  offset = data + unit.DataLength;
  // Units are padded to 4 bytes; the padding after the last unit may be cut short
  // (the loop then simply ends).
  const std::uint64_t remainder = (headerLength + unit.DataLength) % 4;
  if (remainder != 0) offset += 4 - remainder;

  // The location keeps the data's offset, past the block CRC table, and its length for
  // GetUnitData.
  m_Locations.push_back(UnitLocation{static_cast<std::uint32_t>(data), unit.DataLength});
  m_Units.push_back(unit);
  return true;
}

const PackageUnit& CFirmwarePackage::GetUnit(int index) const {
  if (index < 0 || index >= GetUnitCount()) return kNoUnit;
  return m_Units[static_cast<std::size_t>(index)];
}

UnitLocation CFirmwarePackage::GetUnitLocation(int index) const {
  if (index < 0 || index >= static_cast<int>(m_Locations.size())) return {};
  return m_Locations[static_cast<std::size_t>(index)];
}

std::span<const std::uint8_t> CFirmwarePackage::GetUnitData(int index) const {
  // An out-of-range index or an unmapped package gives an empty span; the span points into the
  // mapped bytes and lasts only while they stay mapped.
  if (m_pBase == nullptr || index < 0 || index >= static_cast<int>(m_Locations.size())) return {};
  const UnitLocation& location = m_Locations[static_cast<std::size_t>(index)];
  return {m_pBase + location.Offset, location.Length};
}

std::uint32_t CFirmwarePackage::GetTotalDataLength() const {
  std::uint64_t total = 0;
  // The sum is taken in 64 bits and then narrowed to 32.
  for (const PackageUnit& unit : m_Units) total += unit.DataLength;
  return static_cast<std::uint32_t>(total);
}

std::string CFirmwarePackage::GetVersionText() const {
  // Only a parsed package has a base pointer to read from; the text stops at the first NUL or
  // after PACKAGE_VERSION_FIELD bytes, and an empty field reads "No version".
  if (!m_bParsed) return {};
  const char* text = reinterpret_cast<const char*>(m_pBase + PACKAGE_VERSION_OFFSET);
  if (text[0] == '\0') return "No version";
  std::size_t length = 0;
  while (length < PACKAGE_VERSION_FIELD && text[length] != '\0') ++length;
  return std::string(text, length);
}

}  // namespace zel
