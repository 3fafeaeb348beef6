/*
 * Draws identifiers and session codes from getrandom, filling each byte buffer completely.
 */
#include "service/base/random_ids.h"

#include <sys/random.h>

#include <cerrno>

#include "base/fatal.h"

namespace tovanel::service {

// getrandom can return fewer bytes than asked or be interrupted, so the loop resumes at got until
// the span is full.
void fill_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::fatal("the kernel random source failed; stopping");
    }
    got += static_cast<std::size_t>(n);
  }
}

store::Id random_id() {
  store::Id::Bytes bytes{};
  fill_random(bytes);
  return store::Id::from_bytes(bytes);
}

store::SessionCode random_session_code() {
  store::SessionCode code{};
  fill_random(code);
  return code;
}

}  // namespace tovanel::service
