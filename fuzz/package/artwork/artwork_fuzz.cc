// artwork::decode on arbitrary bytes at both icon sizes. Every accepted icon
// must be a complete square of the requested size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "package/artwork/artwork.h"

using namespace tovanel::package;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const std::uint32_t edge : {artwork::kRowIconSize, artwork::kLargeIconSize}) {
    const auto image = artwork::decode(bytes, edge);
    if (!image) continue;
    if (image->size != edge || image->rgba.size() != std::size_t{edge} * edge * 4) std::abort();
  }
  return 0;
}
