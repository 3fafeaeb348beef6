// Request decoding from arbitrary bytes. Whatever decodes must encode to a
// text that decodes again and encodes to the very same bytes: the encoding is
// canonical, so a request survives being forwarded any number of times.
//
// The same bytes read as a presentation reply: the typed reading (its view
// packed by the reader) must give what the plain reading gives, the same
// record or the same error at the same position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/codec.h"
#include "node/records.h"
#include "node/request.h"

namespace {

void check_request(std::string_view text) {
  auto request = tovanel::node::decode_request(text);
  if (!request) return;
  const std::string first = tovanel::node::encode_request(*request);
  auto again = tovanel::node::decode_request(first);
  if (!again) std::abort();
  if (tovanel::node::wire_name(*again) != tovanel::node::wire_name(*request)) std::abort();
  if (tovanel::node::encode_request(*again) != first) std::abort();
  if (tovanel::node::encode_request(tovanel::node::clone(*again)) != first) std::abort();
}

void check_presentation(std::string_view text) {
  using tovanel::node::Presentation;
  namespace json = tovanel::json;
  auto packed = json::from_json<Presentation>(text);
  auto doc = json::Document::parse(text);
  if (!doc) {
    if (packed || packed.error().to_string() != doc.error().to_string()) std::abort();
    return;
  }
  json::Decoder d(*doc);
  auto plain = json::Codec<Presentation>::decode(d, doc->root());
  if (plain.has_value() != packed.has_value()) std::abort();
  if (plain ? !(*plain == *packed) : plain.error().to_string() != packed.error().to_string()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_request(text);
  check_presentation(text);
  return 0;
}
