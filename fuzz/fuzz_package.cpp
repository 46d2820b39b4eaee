// CFirmwarePackage::Parse on arbitrary bytes (memory source): never crashes or
// reads past the package, and whatever it accepts is consistent and can be read
// back completely through the unit data reader. Random bytes almost never carry
// valid CRCs, so each input is parsed twice: as it is, and with every header CRC
// and block CRC that fits inside the input recomputed, which lets the fuzzer
// reach the length and bound checks behind them. The CRC engines are compared on
// every input as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/byte_order.h"
#include "platform/crc16.h"
#include "platform/crc16_impl.h"
#include "package/firmware_package.h"
#include "package/unit_data_reader.h"

namespace {

using namespace zel;

void CheckParse(const std::uint8_t* data, std::size_t size) {
  CFirmwarePackage package;
  package.SetMemory({data, size});
  if (!package.Parse()) {
    if (package.LastError().empty() || package.GetKind() != PACKAGE_NONE || package.IsParsed()) std::abort();
    return;
  }
  if (package.GetUnitCount() < 1 || package.GetKind() == PACKAGE_NONE) std::abort();
  (void)package.GetVersionText().size();
  std::uint64_t total = 0;
  for (std::uint32_t chunkSize : {4096u, 14600u}) {
    CUnitDataReader reader(package, chunkSize);
    for (int i = 0; i < package.GetUnitCount(); ++i) {
      const PackageUnit& unit = package.GetUnit(i);
      const UnitLocation location = package.GetUnitLocation(i);
      if (location.Length != unit.DataLength || std::uint64_t{location.Offset} + location.Length > size) std::abort();
      if (!reader.SelectUnit(i)) std::abort();
      std::uint32_t chunks = 0;
      std::uint64_t bytes = 0;
      std::uint16_t sum = 0;
      for (auto chunk = reader.NextChunk(); !chunk.empty(); chunk = reader.NextChunk()) {
        sum = Crc16UpdateBlock(sum, chunk.data(), chunk.size());  // touches every byte
        bytes += chunk.size();
        ++chunks;
      }
      if (bytes != unit.DataLength || chunks != reader.ChunkCount(i)) std::abort();
      if (chunkSize == 4096) total += bytes;
    }
  }
  if (total != package.GetTotalDataLength()) std::abort();
}

// Recomputes the CRCs the parser will check, walking the units with the same
// steps and stopping wherever the input ends.
void Reseal(std::uint8_t* data, std::size_t size) {
  std::uint64_t offset = PACKAGE_PRELUDE_SIZE;
  while (offset + UNIT_HEADER_SIZE <= size) {
    std::uint8_t* raw = data + offset;
    SealUnitHeader(raw);
    PackageUnit unit = DecodeUnitHeader(raw);
    const std::uint64_t blocks = unit.BlockCount();
    const std::uint64_t table = offset + UNIT_HEADER_SIZE;
    const std::uint64_t body = table + 2 * blocks;
    if (blocks == 0 || body + unit.DataLength > size) return;
    for (std::uint64_t i = 0; i < blocks; ++i) {
      const std::uint64_t begin = i * unit.BlockSize;
      const std::uint64_t length = (i + 1 < blocks) ? unit.BlockSize : unit.DataLength - begin;
      StoreLe16(data + table + 2 * i, Crc16(data + body + begin, length));
    }
    offset = body + unit.DataLength;
    const std::uint64_t remainder = (UNIT_HEADER_SIZE + 2 * blocks + unit.DataLength) % 4;
    if (remainder != 0) offset += 4 - remainder;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t portable = Crc16UpdatePortable(0xFFFF, data, size);
  if (Crc16UpdateSliced(0xFFFF, data, size) != portable || Crc16UpdateClmul(0xFFFF, data, size) != portable ||
      Crc16UpdateBlock(0xFFFF, data, size) != portable)
    std::abort();

  CheckParse(data, size);
  // Exactly sized copy so the sanitizer sees any overrun.
  std::unique_ptr<std::uint8_t[]> sealed(new std::uint8_t[size ? size : 1]);
  if (size != 0) std::memcpy(sealed.get(), data, size);
  Reseal(sealed.get(), size);
  CheckParse(sealed.get(), size);
  return 0;
}
