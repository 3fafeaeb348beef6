#include "service/base/service_log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace tovanel::service {

void log_line(std::string_view text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char stamp[40];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string line(stamp, n);
  line += "Z tovanel-service: ";
  // One line per event: a message that holds line breaks (a decoder's
  // quote of client input) must not forge further log lines.
  // Lines quote client input (a decoder's message); a bounded line keeps a
  // hostile request from filling the log.
  constexpr std::size_t kMaxText = 1024;
  const std::string_view shown = text.substr(0, kMaxText);
  for (char c : shown) line += (c == '\n' || c == '\r') ? ' ' : c;
  if (text.size() > kMaxText) line += "...";
  line += '\n';
  // One write per line so that lines of concurrent writers do not
  // interleave; a failing log must never stop the service.
  std::size_t off = 0;
  while (off < line.size()) {
    ssize_t w = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    off += static_cast<std::size_t>(w);
  }
}

}  // namespace tovanel::service
