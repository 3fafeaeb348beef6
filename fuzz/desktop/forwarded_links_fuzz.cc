// The message a second program hands to the running one, fed in pieces as
// a socket would deliver them: the reader must never exceed its bounds, and
// a message it completes must encode back to exactly the bytes it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/shell/forwarded_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovanel::desktop::ForwardedLinksReader;
  if (size == 0) return 0;
  // The first byte chooses the piece size, so splits are explored too.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ForwardedLinksReader reader;
  std::size_t consumed = 0;
  ForwardedLinksReader::State state = ForwardedLinksReader::State::More;
  while (consumed < bytes.size() && state == ForwardedLinksReader::State::More) {
    const std::string_view next = bytes.substr(consumed, piece);
    state = reader.feed(next);
    consumed += next.size();
  }
  if (state != ForwardedLinksReader::State::Complete) return 0;

  const auto links = reader.take();
  if (links.size() > tovanel::desktop::kMaxForwardedLinks) std::abort();
  for (const auto& link : links) {
    if (link.size() > tovanel::desktop::kMaxForwardedLinkBytes) std::abort();
  }
  // A piece that held bytes past the message's end would have refused it,
  // so the bytes consumed are exactly the message.
  const std::string encoded = tovanel::desktop::encode_forwarded_links(links);
  if (encoded != bytes.substr(0, consumed)) std::abort();
  return 0;
}
