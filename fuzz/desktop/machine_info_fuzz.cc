// The machine's host-name record, read from a file any administrator (or a
// broken tool) may have written: whatever it holds, a name taken from it is
// a usable device name.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/shell/device_recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view info(reinterpret_cast<const char*>(data), size);
  const auto name = tovanel::desktop::pretty_host_name(info);
  if (!name) return 0;
  if (name->empty() || name->size() > tovanel::desktop::kMaxDeviceNameBytes) std::abort();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name->data());
  const auto length = static_cast<std::int32_t>(name->size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) std::abort();
  }
  return 0;
}
