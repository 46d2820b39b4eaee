// Full parse (every header and block CRC) of a 52 MB package of 8 units, as the
// one-click check does with the embedded wireless package. The package is written
// once to a temporary file, so the file case runs from the page cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "platform/file_write.h"
#include "platform/paths.h"

namespace {

constexpr int kUnits = 8;
constexpr std::uint32_t kUnitSize = 6'500'000;  // 8 x 6.5 MB = 52 MB

struct Fixture {
  zel::BuiltPackage built;
  std::string path;

  Fixture() {
    built = zel::BuildPackage(zel::UniformPackageSpec(zel::PACKAGE_WIRELESS, "21.260.00.01.000", kUnits, kUnitSize));
    path = zel::TempDirectory() + "zel-bench-package-" + std::to_string(::getpid()) + ".bin";
    zel::WriteWholeFile(path, built.bytes);
  }
  ~Fixture() { ::unlink(path.c_str()); }
};

Fixture& Package() {
  static Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_ParseFile(benchmark::State& state) {
  Fixture& fixture = Package();
  for (auto _ : state) {
    zel::CFirmwarePackage package;
    package.SetPath(fixture.path);
    if (!package.Parse()) state.SkipWithError(package.LastError().c_str());
    benchmark::DoNotOptimize(package.GetUnitCount());
  }
  Report(state, fixture.built.bytes.size());
}
BENCHMARK(BM_ParseFile)->Name("Package/parse-52MB-file")->Unit(benchmark::kMillisecond);

// The same without mapping the file: the checking alone.
void BM_ParseMemory(benchmark::State& state) {
  Fixture& fixture = Package();
  for (auto _ : state) {
    zel::CFirmwarePackage package;
    package.SetMemory(fixture.built.bytes);
    if (!package.Parse()) state.SkipWithError(package.LastError().c_str());
    benchmark::DoNotOptimize(package.GetUnitCount());
  }
  Report(state, fixture.built.bytes.size());
}
BENCHMARK(BM_ParseMemory)->Name("Package/parse-52MB-memory")->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    auto built = zel::BuildPackage(zel::UniformPackageSpec(zel::PACKAGE_WIRELESS, "1.0.0.", kUnits, kUnitSize));
    benchmark::DoNotOptimize(built.bytes.data());
  }
}
BENCHMARK(BM_Build)->Name("Package/build-52MB")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
