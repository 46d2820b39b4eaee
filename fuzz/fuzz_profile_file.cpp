// Profile files come from operators' editors and copied-around folders: any
// bytes must read and write without a crash, and a write must read back.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile_file.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    std::string pattern = "/tmp/zel-fuzz-profile-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
  }();
  return path;
}

// The profile rules' name comparison: blanks at the ends do not count, case does not matter.
bool IsOtherSection(const std::string& name) {
  std::size_t b = name.find_first_not_of(" \t\r");
  std::size_t e = name.find_last_not_of(" \t\r");
  if (b == std::string::npos) return false;
  std::string core = name.substr(b, e - b + 1);
  for (char& c : core) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return core == "other\x01";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(16);
  const std::string key = input.ConsumeRandomLengthString(16);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  // In memory: a stored value reads back exactly, and a key of another section is untouched.
  const std::optional<std::string> otherBefore = zel::FindProfileValue(text, "Other\x01", "k");
  if (auto updated = zel::SetProfileValue(text, section, key, value)) {
    if (zel::FindProfileValue(*updated, section, key) != value) std::abort();
    if (!IsOtherSection(section) &&
        zel::FindProfileValue(*updated, "Other\x01", "k") != otherBefore)
      std::abort();
  }

  // Through a file, as the program uses it.
  const std::string& path = ScratchFile();
  WriteFile(path, text);
  std::string read;
  zel::ReadProfileString(path, "Setting", "DO_LT", read);
  zel::ReadProfileString(path, section, key, read);
  std::vector<std::uint8_t> binary;
  zel::ReadProfileBinary(path, "Setting", "Window Position", binary);
  if (zel::WriteProfileString(path, "Setting", "TAC_CODE", value)) {
    const std::optional<std::string> back = zel::LookupProfileString(path, "Setting", "TAC_CODE");
    if (back != value) std::abort();
  }
  return 0;
}
