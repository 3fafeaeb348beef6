// Reader on arbitrary bytes; every accepted document must survive a round
// trip through the writer unchanged. A parse that packs byte arrays must
// accept and refuse the same texts, with the same errors, and read the same
// bytes or give the same decoding error as the plain one.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/decode.h"
#include "json/document.h"
#include "json/writer.h"

namespace {

using tovanel::json::Decoder;
using tovanel::json::Document;

// Short names, so that mutations find them; "" packs a member named "".
constexpr std::array<std::string_view, 3> kPacked{"view", "a", ""};

void check_packed_like_plain(std::string_view text,
                             const tl::expected<Document, tovanel::json::ParseError>& plain) {
  auto packed = Document::parse(text, tovanel::json::ParseOptions{kPacked});
  if (packed.has_value() != plain.has_value()) std::abort();
  if (!plain) {
    if (packed.error().to_string() != plain.error().to_string()) std::abort();
    return;
  }
  if (!(packed->root() == plain->root()) || !(plain->root() == packed->root())) std::abort();
  if (tovanel::json::encode(packed->root()) != tovanel::json::encode(plain->root())) std::abort();
  const auto plain_members = plain->root().members();
  const auto packed_members = packed->root().members();
  if (plain_members.size() != packed_members.size()) std::abort();
  const Decoder pd(*plain);
  const Decoder kd(*packed);
  for (std::size_t i = 0; i < plain_members.size(); ++i) {
    auto want = pd.bytes(plain_members[i].value);
    auto got = kd.bytes(packed_members[i].value);
    if (want.has_value() != got.has_value()) std::abort();
    if (want ? *want != *got : want.error().to_string() != got.error().to_string()) std::abort();
    if (packed_members[i].value.span() != plain_members[i].value.span()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = Document::parse(text);
  check_packed_like_plain(text, first);
  if (!first) return 0;
  std::string written = tovanel::json::encode(first->root());
  auto second = Document::parse(written);
  if (!second || !(first->root() == second->root())) std::abort();
  if (tovanel::json::encode(second->root()) != written) std::abort();
  return 0;
}
