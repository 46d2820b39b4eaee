// zel-mkpkg --kind router|wireless [--version TEXT] --unit TYPE:SIZE[:BLOCK] ...
//           [--seed N] -o FILE
// Writes a valid firmware package whose unit data is a pseudo-random stream fixed
// by the seed. TYPE and the sizes accept decimal or 0x-hexadecimal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "platform/file_write.h"

namespace {

bool ParseNumber(const std::string& text, std::uint32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// "TYPE:SIZE" or "TYPE:SIZE:BLOCK".
bool ParseUnit(const std::string& text, zel::UnitSpec& unit) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return false;
  if (!ParseNumber(parts[0], unit.type) || !ParseNumber(parts[1], unit.dataLength) || unit.dataLength == 0)
    return false;
  if (parts.size() == 3 && (!ParseNumber(parts[2], unit.blockSize) || unit.blockSize == 0)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zel-mkpkg - write a firmware package with pseudo-random unit data"};
  std::string kind;
  std::string version;
  std::vector<std::string> units;
  std::uint64_t seed = 1;
  std::string output;
  app.add_option("--kind", kind, "Package kind")->required()->check(CLI::IsMember({"router", "wireless"}));
  app.add_option("--version", version, "Version text in the prelude (empty: no version)");
  app.add_option("--unit", units, "Unit TYPE:SIZE[:BLOCK] (block size 4096 when omitted); repeatable")
      ->required();
  app.add_option("--seed", seed, "Seed of the data stream");
  app.add_option("-o,--output", output, "Package file to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }

  zel::PackageSpec layout;
  layout.versionText = version;
  layout.seed = seed;
  for (const std::string& text : units) {
    zel::UnitSpec unit;
    unit.magic = kind == "router" ? zel::UNIT_MAGIC_ROUTER : zel::UNIT_MAGIC_WIRELESS;
    if (!ParseUnit(text, unit)) {
      std::fprintf(stderr, "zel-mkpkg: bad unit \"%s\" (want TYPE:SIZE[:BLOCK], sizes above 0)\n", text.c_str());
      return 2;
    }
    layout.units.push_back(unit);
  }
  if (zel::PackageSize(layout) > 0xFFFFFFFFull) {
    std::fprintf(stderr, "zel-mkpkg: the package would exceed 4 GiB\n");
    return 1;
  }
  zel::BuiltPackage built = zel::BuildPackage(layout);
  std::string error;
  if (!zel::WriteWholeFile(output, built.bytes, &error)) {
    std::fprintf(stderr, "zel-mkpkg: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %s package, %zu units, %zu bytes\n", output.c_str(), kind.c_str(), layout.units.size(),
              built.bytes.size());
  return 0;
}
