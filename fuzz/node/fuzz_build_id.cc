// The executable reader walks headers and notes of a file it did not write.
// Whatever the bytes, it must stay inside them and either find an id that is
// really there or fail with one of its own messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "node/build_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  auto id = tovanel::node::build_id_from_image(image);
  if (id) {
    auto bytes = id->bytes();
    if (bytes.empty() || bytes.size() > tovanel::node::BuildId::kMaxSize) std::abort();
    if (std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) == image.end()) {
      std::abort();
    }
    return 0;
  }
  const std::string& message = id.error().message();
  if (message != tovanel::node::kNotNativeExecutable &&
      message != tovanel::node::kInvalidExecutableHeader &&
      message != tovanel::node::kNoBuildIdentity && message != "failed to fill whole buffer") {
    std::abort();
  }
  return 0;
}
