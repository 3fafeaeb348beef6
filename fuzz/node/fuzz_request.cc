// Request decoding from arbitrary bytes. Whatever decodes must encode to a
// text that decodes again and encodes to the very same bytes: the encoding is
// canonical, so a request survives being forwarded any number of times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "node/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = tovanel::node::decode_request(text);
  if (!request) return 0;
  const std::string first = tovanel::node::encode_request(*request);
  auto again = tovanel::node::decode_request(first);
  if (!again) std::abort();
  if (tovanel::node::wire_name(*again) != tovanel::node::wire_name(*request)) std::abort();
  if (tovanel::node::encode_request(*again) != first) std::abort();
  if (tovanel::node::encode_request(tovanel::node::clone(*again)) != first) std::abort();
  return 0;
}
