#pragma once
// Writes firmware packages: version text, units with chosen magic, type, size and
// block size, data drawn from a seeded pseudo-random stream (the same seed gives
// the same bytes). Tests, benchmarks, the demonstration and the terminal simulator
// use it; it also produces deliberately odd units (zero block size or data
// length, unknown magic, a wrong header length) with a valid header CRC.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/package_unit.h"

namespace zel {

struct UnitSpec {
  std::uint32_t magic = UNIT_MAGIC_WIRELESS;
  std::uint32_t type = 0x100;
  std::uint32_t dataLength = 4096;
  std::uint32_t blockSize = 4096;
  std::string hardwareId = "ZT-100";
  std::string buildDate = "2024.03.18";
  std::string buildTime = "09.41.07";
  std::string unitVersion = "1.0.0";
  // Replaces the computed 98 + 2 x blocks in the header (for negative tests).
  std::optional<std::uint32_t> headerLength;
};

struct PackageSpec {
  // Copied into the prelude from offset 8; 84 characters or more leave no NUL,
  // longer texts are cut there.
  std::string versionText;
  std::vector<UnitSpec> units;
  std::uint64_t seed = 1;
};

// Where the builder put each part of a unit (package offsets).
struct UnitPlacement {
  std::uint64_t headerOffset = 0;
  std::uint64_t tableOffset = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t endOffset = 0;  // after the padding
  std::uint32_t dataLength = 0;
  std::uint32_t blockSize = 0;
  std::uint64_t blockCount = 0;
};

struct BuiltPackage {
  std::vector<std::uint8_t> bytes;
  std::vector<UnitPlacement> units;
};

BuiltPackage BuildPackage(const PackageSpec& layout);
// Bytes BuildPackage would produce (check before building something huge).
std::uint64_t PackageSize(const PackageSpec& layout);

// `count` units of `unitSize` bytes each with the magic of `kind`
// (PACKAGE_ROUTER or PACKAGE_WIRELESS), types 0x100, 0x101, ...
PackageSpec UniformPackageSpec(int kind, const std::string& versionText, int count, std::uint32_t unitSize,
                               std::uint64_t seed = 1);

// Builds `layout` and writes it to `path` (replacing it). False with `error` set on failure.
bool BuildPackageFile(const PackageSpec& layout, const std::string& path, std::string* error = nullptr);

}  // namespace zel
