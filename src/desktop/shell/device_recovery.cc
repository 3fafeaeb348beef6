/*
 * Derives what the device-recovery sections need: the rounded-up expiry line of a request's code,
 * the check that an approval targets the code last inspected, and this machine's own name. The
 * name comes from the first source that gives a usable candidate: the pretty host name from the
 * machine-info file, then the system host name, then a fixed fallback. Each candidate passes the
 * same trim, size and printable-UTF-8 test, and the result is read once and cached.
 */
#include "desktop/shell/device_recovery.h"

#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "desktop/shell/account_form.h"

namespace tovanel::desktop {

namespace {

constexpr std::uint64_t kSecondsPerMinute = 60;

// Valid UTF-8 without control characters (U+0000-U+001F, U+007F-U+009F).
bool printable_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT moves offset past one code point and sets c negative for an ill-formed sequence, so
    // invalid UTF-8 and C0 or C1 controls both refuse the text.
    if (c < 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

std::optional<std::string> usable_name(std::string_view candidate) {
  const std::string_view name = account_form::trim(candidate);
  // Trimming comes first, so a name of only spaces is refused as empty, and the byte limit applies
  // to the trimmed text.
  if (name.empty() || name.size() > kMaxDeviceNameBytes || !printable_utf8(name)) {
    return std::nullopt;
  }
  return std::string(name);
}

// The value of one assignment: a quoted value up to its closing quote (with
// backslash escapes inside double quotes), or the bare rest of the line.
std::optional<std::string> assignment_value(std::string_view raw) {
  // Unquoted text is kept as it is, and anything after a closing quote is dropped. Inside single
  // quotes a backslash is an ordinary character: the raw text "x\"y" gives x"y, while 'x\"y' gives
  // x\"y.
  if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
  const char quote = raw.front();
  std::string value;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == quote) return value;
    if (c == '\\' && quote == '"' && i + 1 < raw.size()) {
      value += raw[++i];
      continue;
    }
    value += c;
  }
  // No closing quote: not a value.
  return std::nullopt;
}

// The whole file, or nothing when it is missing, unreadable or too large.
std::optional<std::string> read_small_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // The size is checked after each chunk, so a file of exactly kMaxMachineInfoBytes is accepted
    // and one byte more refuses it.
    if (text.size() > kMaxMachineInfoBytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return text;
}

std::string read_device_name() {
#if defined(__APPLE__)
  return "Mac";
#else
  if (auto info = read_small_file("/etc/machine-info")) {
    if (auto name = pretty_host_name(*info)) return *name;
  }
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating zero even when the host name
  // fills all the space given.
  if (::gethostname(host, sizeof host - 1) == 0) {
    if (auto name = usable_name(host)) return *name;
  }
  return "Linux computer";
#endif
}

}  // namespace

std::string device_expiry(const json::Value& record, std::uint64_t now) {
  const json::Value* expires = record.find("expires_at");
  const std::optional<std::uint64_t> at = expires != nullptr ? expires->to_u64() : std::nullopt;
  // A missing or non-integer expires_at, or one equal to now, counts as expired.
  if (!at || *at <= now) return "This code has expired.";
  const std::uint64_t left = *at - now;
  // Partial minutes round up: 61 seconds left gives 2 minutes, 60 gives 1, and 1 second still
  // gives 1.
  const std::uint64_t minutes = left / kSecondsPerMinute + (left % kSecondsPerMinute != 0 ? 1 : 0);
  return "Expires in " + std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

std::string device_expiry(const json::Value& record) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return device_expiry(record, seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0);
}

bool inspected_device_matches(const std::optional<std::string>& inspected,
                              std::string_view editor_text) {
  // An empty inspected code never matches, even against an empty editor.
  return inspected && !inspected->empty() && *inspected == account_form::trim(editor_text);
}

std::optional<std::string> pretty_host_name(std::string_view machine_info) {
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  std::optional<std::string> found;
  while (!machine_info.empty()) {
    const std::size_t end = machine_info.find('\n');
    std::string_view line = machine_info.substr(0, end);
    machine_info =
        end == std::string_view::npos ? std::string_view() : machine_info.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(kKey)) continue;
    // Each matching line overwrites the previous result, so an unterminated quote in the last
    // PRETTY_HOSTNAME line leaves no name even when an earlier line had one.
    found = assignment_value(line.substr(kKey.size()));
  }
  if (!found) return std::nullopt;
  return usable_name(*found);
}

const std::string& local_device_name() {
  // A function-local static is initialized once, on the first call, even when several threads make
  // that call at once.
  static const std::string name = read_device_name();
  return name;
}

std::string_view local_device_noun() {
#if defined(__APPLE__)
  return "Mac";
#else
  return "computer";
#endif
}

}  // namespace tovanel::desktop
