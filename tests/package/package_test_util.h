#pragma once
// Small helpers shared by the package and download-manager tests.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package_builder.h"
#include "platform/file_write.h"
#include "support/temp_env.h"

namespace zel::test {

// Writes `bytes` as `name` in `dir` and returns the full path.
inline std::string WriteInto(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string path = dir.File(name);
  std::string error;
  EXPECT_TRUE(WriteWholeFile(path, bytes, &error)) << error;
  return path;
}

inline UnitSpec Unit(std::uint32_t magic, std::uint32_t type, std::uint32_t dataLength,
                     std::uint32_t blockSize = 4096) {
  UnitSpec unit;
  unit.magic = magic;
  unit.type = type;
  unit.dataLength = dataLength;
  unit.blockSize = blockSize;
  return unit;
}

// A small valid package of the given kind.
inline std::vector<std::uint8_t> SmallPackage(int kind, const std::string& version = "21.260.00.01.000",
                                              std::uint64_t seed = 7) {
  return BuildPackage(UniformPackageSpec(kind, version, 2, 5000, seed)).bytes;
}

}  // namespace zel::test
