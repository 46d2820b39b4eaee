// CCrcFile::Open on arbitrary file contents (kept in a memory file): never
// crashes or reads out of bounds, and whatever it accepts is internally
// consistent and reads back completely.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "production/crc_file.h"
#include "production/crc_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  // Made once per process; each input first truncates it to zero, so no bytes from a longer
  // earlier input remain.
  static const int fd = ::memfd_create("zel-fuzz-crc-file", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  // pwrite may write fewer bytes than asked, so writing resumes at done until all size bytes are
  // in.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }

  CCrcFile file;
  if (!file.Open(path)) {
    // A rejected file must still report an error code and a non-empty text.
    if (file.ErrorCode() == CCrcFile::kErrorNone || file.LastErrorText().empty()) std::abort();
    return 0;
  }
  const std::uint32_t h = file.HeaderLength(), l = file.PayloadLength();
  // The sum is taken in 64 bits so it cannot wrap; header and payload must add up to exactly the
  // input size.
  if (h < crcfile::kMinHeaderLength || h > crcfile::kMaxHeaderLength || std::uint64_t{h} + l != size ||
      crcfile::MinHeaderFor(l) > h)
    std::abort();
  std::uint8_t header[crcfile::kPublicHeaderSize];
  if (!file.GetHeader(header) || LoadLe32(header + crcfile::kPayloadLengthOffset) != l) std::abort();
  std::string payload;
  if (!file.ReadPayload(payload) || payload.size() != l) std::abort();
  // The payload read back must equal the input bytes that follow the header.
  if (l && payload.compare(0, std::string::npos, reinterpret_cast<const char*>(data) + h, l) != 0) std::abort();
  // A seek before the start must fail with -1.
  if (file.Seek(-1, CCrcFile::SeekOrigin::kBegin) != -1) std::abort();
  return 0;
}
