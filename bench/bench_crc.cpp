// CRC-16/X-25 throughput over 64 MB: each engine beside Boost.CRC's table
// implementation of the same CRC, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/crc16.h"
#include "platform/crc16_impl.h"

#if ZEL_HAVE_BOOST
#include <boost/crc.hpp>
#endif

namespace {

// 64u << 20 is 67,108,864 bytes, a multiple of 8, which the fill loop below needs because it
// writes 8 bytes per step with no bounds check.
constexpr std::size_t kSize = 64u << 20;

const std::vector<std::uint8_t>& Data() {
  // Built once, on the first call, as a function-local static, so every benchmark hashes the same
  // bytes and the fill cost stays out of the timed loops; seed 42 makes the bytes repeat from run
  // to run.
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(kSize);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      std::uint64_t word = rng();
      // Byte k of each group takes bits 8k to 8k+7 of the word, low byte first.
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return bytes;
  }();
  return data;
}

template <std::uint16_t (*Engine)(std::uint16_t, const std::uint8_t*, std::size_t)>
void BM_Crc16(benchmark::State& state) {
  const auto& data = Data();
  // Only the carry-less multiply engine is checked against the CPU; the others are run
  // unconditionally.
  if (Engine == zel::Crc16UpdateClmul && !zel::Crc16HasClmul()) {
    state.SkipWithError("no PCLMULQDQ on this CPU");
    return;
  }
  // Starts from 0xFFFF, the same initial value given to Boost below; DoNotOptimize keeps the
  // result, so the call is not dropped.
  for (auto _ : state) benchmark::DoNotOptimize(Engine(0xFFFF, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

BENCHMARK_TEMPLATE(BM_Crc16, zel::Crc16UpdateBlock)->Name("Crc16/dispatch")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Crc16, zel::Crc16UpdateClmul)->Name("Crc16/clmul")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Crc16, zel::Crc16UpdateSliced)->Name("Crc16/sliced")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Crc16, zel::Crc16UpdatePortable)->Name("Crc16/portable")->Unit(benchmark::kMillisecond);

// The package parser calls Crc16 once per 4,096-byte block.
void BM_Crc16Blocks4096(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    // 67,108,864 / 4096 gives 16,384 calls per iteration; the largest sum is 16,384 × 65,535 ≈
    // 1.07e9, which fits in 32 bits.
    for (std::size_t offset = 0; offset < data.size(); offset += 4096) sum += zel::Crc16(data.data() + offset, 4096);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Crc16Blocks4096)->Name("Crc16/blocks-of-4096")->Unit(benchmark::kMillisecond);

#if ZEL_HAVE_BOOST
void BM_BoostCrc(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    // Width 16, polynomial 0x1021, initial value and final XOR 0xFFFF, reflected input and output;
    // built inside the loop, so each pass starts fresh.
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, true, true> crc;
    crc.process_bytes(data.data(), data.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_BoostCrc)->Name("Crc16/boost-crc_optimal")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
