#pragma once
// A firmware package: a 92-byte prelude with the version text, then units back to
// back (header, block CRC table, data, padding to 4 bytes). The package is mapped
// (file), borrowed (compiled-in resource, caller's memory) and never copied; Parse
// checks every header and every block CRC before anything may use the data.
//
// Beyond the bare format the parser bounds every step by the package size: a
// truncated header, CRC table or data, or trailing bytes after the last unit, are
// rejected without reading past the end. The last unit's padding carries nothing
// and may be missing. A prelude without a NUL yields the version text up to the
// prelude's end (84 characters). Packages over 4 GiB are refused (32-bit offsets).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package/package_unit.h"
#include "platform/file_map.h"

namespace zel {

// Package kinds; also the engine's package slot indices.
inline constexpr int PACKAGE_ROUTER = 0;
inline constexpr int PACKAGE_WIRELESS = 1;
inline constexpr int PACKAGE_NONE = 2;

// The kind a unit magic stands for (PACKAGE_NONE for anything unknown).
int PackageKindOfMagic(std::uint32_t magic);
// "router", "wireless" or "none".
const char* PackageKindName(int kind);

// Where a unit's data lies inside the package.
struct UnitLocation {
  std::uint32_t Offset = 0;
  std::uint32_t Length = 0;
};

// Why the last Parse failed, in plain words and as coordinates for tools.
struct PackageFault {
  std::string text;        // e.g. "unit 2: block 5 CRC mismatch at offset 0x1234 (...)"
  int unit = -1;           // unit index (from 0), -1 when the fault is not in a unit
  int block = -1;          // block index within the unit (from 0), -1 when none
  std::uint64_t offset = 0;  // package offset where the fault was found
};

class CFirmwarePackage {
 public:
  CFirmwarePackage() = default;
  ~CFirmwarePackage();
  CFirmwarePackage(CFirmwarePackage&& other) noexcept;
  // Releases this package's view, then takes over everything of `other`, which is
  // left empty (no source, not parsed, PACKAGE_NONE).
  CFirmwarePackage& operator=(CFirmwarePackage&& other) noexcept;
  CFirmwarePackage(const CFirmwarePackage&) = delete;
  CFirmwarePackage& operator=(const CFirmwarePackage&) = delete;

  // Source selection; each clears the parsed flag (the old view is released by the
  // next Parse or Reset).
  void SetPath(const std::string& path);
  // Compiled-in resource of type "BINARY" (see platform/resources.h); id != 0.
  void SetResource(int id);
  // Bytes owned by the caller, who keeps them alive while this package holds them.
  void SetMemory(std::span<const std::uint8_t> bytes);

  // Empties the unit lists, kind := PACKAGE_NONE, not parsed, releases the view.
  // The source (path, resource, memory) stays selected.
  void Reset();
  // Maps the source and checks it completely. True at once when already parsed.
  // After a failure the object is not parsed, its kind is PACKAGE_NONE, LastError
  // says what is wrong, and the units before the faulty one stay listed for
  // diagnostics.
  bool Parse();

  bool IsParsed() const { return m_bParsed; }
  int GetKind() const { return m_nKind; }
  const std::string& GetPath() const { return m_strPath; }
  int GetResourceId() const { return m_nResourceId; }
  int GetUnitCount() const { return static_cast<int>(m_Units.size()); }
  // Out-of-range indices give an all-zero unit / location / empty span.
  const PackageUnit& GetUnit(int index) const;
  UnitLocation GetUnitLocation(int index) const;
  std::span<const std::uint8_t> GetUnitData(int index) const;
  // Sum of DataLength over all units (fits: the package is at most 4 GiB).
  std::uint32_t GetTotalDataLength() const;
  const std::uint8_t* GetBase() const { return m_pBase; }
  std::size_t GetSize() const { return m_nSize; }

  // Empty when not parsed; "No version" when the prelude carries none.
  std::string GetVersionText() const;

  const std::string& LastError() const { return m_Fault.text; }
  const PackageFault& LastFault() const { return m_Fault; }

 private:
  bool Map();
  bool ParseUnit(int index, std::uint64_t& offset);
  bool Fail(int unit, int block, std::uint64_t offset, std::string text);

  std::vector<PackageUnit> m_Units;
  std::vector<UnitLocation> m_Locations;
  std::string m_strPath;
  int m_nResourceId = 0;
  bool m_bParsed = false;
  const std::uint8_t* m_pBase = nullptr;
  int m_nKind = PACKAGE_NONE;

  std::size_t m_nSize = 0;
  CFileMap m_Map;  // holds the view of a file source
  std::span<const std::uint8_t> m_Memory;
  bool m_bMemorySource = false;
  PackageFault m_Fault;
};

}  // namespace zel
