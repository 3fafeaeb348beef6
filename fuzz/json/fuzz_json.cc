// Reader on arbitrary bytes; every accepted document must survive a round
// trip through the writer unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/document.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = tovanel::json::Document::parse(text);
  if (!first) return 0;
  std::string written = tovanel::json::encode(first->root());
  auto second = tovanel::json::Document::parse(written);
  if (!second || !(first->root() == second->root())) std::abort();
  if (tovanel::json::encode(second->root()) != written) std::abort();
  return 0;
}
