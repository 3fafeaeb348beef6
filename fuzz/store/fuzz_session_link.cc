// Session links on arbitrary bytes: parsing never fails badly, and every
// accepted code formats back to a link that parses to the same code.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovanel::store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto code = parse_session_link(text);
  if (!code) return 0;
  auto again = parse_session_link(session_web_link(*code));
  if (!again || *again != *code) std::abort();
  return 0;
}
