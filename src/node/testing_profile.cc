/*
 * Reads a testing credentials file named by the environment and checks a profile directory against
 * it. from_environment calls read, which uses fstat to check the file's type, size and permissions
 * before reading at most one byte past the limit with read_up_to. It then decodes the JSON into
 * two nonzero Ids and zeroes the buffer. validate opens the profile's marker file: if the marker
 * exists, its content must equal the credentials' namespace; if it is missing, credentials may
 * only be used with a missing or empty profile directory.
 */
#include "node/testing_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "json/codec.h"

namespace tovanel::node::testing_profile {

namespace {

std::string os_error(int err) {
  return std::strerror(err);
}

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `limit` bytes or end of file, retrying interrupted reads.
tl::expected<std::string, std::string> read_up_to(int fd, std::size_t limit) {
  // The buffer is sized to `limit` up front and shrunk to the bytes actually read. A caller that
  // wants to detect an oversized file passes one more than the largest size it allows.
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// The order matters: decode reads index 0 as the key and index 1 as the namespace.
constexpr std::array<std::string_view, 2> kCredentialFields{"key", "namespace"};
constexpr json::StructShape kCredentialsShape{"Credentials", kCredentialFields,
                                              json::UnknownFields::Ignore};

tl::expected<Credentials, std::string> decode(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return tl::unexpected(doc.error().to_string());
  json::Decoder d(*doc);
  auto fields = json::FieldValues::collect(d, doc->root(), kCredentialsShape);
  if (!fields) return tl::unexpected(fields.error().to_string());
  // Both members are read as texts first, so that a missing or mistyped
  // member is reported before either is judged as an Id.
  std::array<std::string, 2> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto v = fields->require(i);
    if (!v) return tl::unexpected(v.error().to_string());
    auto s = d.string(**v);
    if (!s) return tl::unexpected(s.error().to_string());
    texts[i] = std::move(*s);
  }
  Credentials c;
  auto key = store::Id::parse(texts[0]);
  if (!key) return tl::unexpected(key.error().to_string());
  auto ns = store::Id::parse(texts[1]);
  if (!ns) return tl::unexpected(ns.error().to_string());
  c.key = *key;
  c.namespace_ = *ns;
  // A default-constructed Id counts as zero, so either member equal to it is refused.
  if (c.key == store::Id() || c.namespace_ == store::Id()) {
    return tl::unexpected(std::string("testing key and namespace must be nonzero"));
  }
  return c;
}

}  // namespace

tl::expected<std::optional<Credentials>, std::string> from_environment() {
  const char* file = std::getenv("TOVANEL_TESTING_CREDENTIALS");
  // An unset variable means testing mode is off, which is not an error.
  if (file == nullptr) return std::optional<Credentials>();
  const char* profile = std::getenv("TOVANEL_PROFILE");
  if (profile == nullptr || profile[0] == '\0') {
    return tl::unexpected(
        std::string("testing credentials require an explicit isolated TOVANEL_PROFILE"));
  }
  auto c = read(file);
  if (!c) return tl::unexpected(std::move(c.error()));
  return std::optional<Credentials>(*c);
}

tl::expected<Credentials, std::string> read(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::unexpected(os_error(errno));
  // The mask 077 refuses any group or other permission bit. The size comes from fstat, before
  // anything is read.
  if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxCredentialsFile) ||
      (st.st_mode & 077) != 0) {
    return tl::unexpected(
        std::string("testing credentials must be a private file of at most 1024 bytes"));
  }
  // Asking for kMaxCredentialsFile + 1 bytes catches a file that grew after fstat. For example,
  // 1025 bytes read fails the check below.
  auto content = read_up_to(fd.get(), kMaxCredentialsFile + 1);
  if (!content) return tl::unexpected(std::move(content.error()));
  if (content->size() > kMaxCredentialsFile) {
    return tl::unexpected(std::string("testing credentials exceed 1024 bytes"));
  }
  auto c = decode(*content);
  // The buffer held the key; do not leave it in freed memory.
  std::fill(content->begin(), content->end(), '\0');
  return c;
}

tl::expected<void, std::string> validate(const std::filesystem::path& profile,
                                         const std::optional<Credentials>& credentials) {
  return validate(profile, profile / kMarkerName, credentials);
}

tl::expected<void, std::string> validate(const std::filesystem::path& profile,
                                         const std::filesystem::path& marker,
                                         const std::optional<Credentials>& credentials) {
  Fd fd(::open(marker.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) {
    // The content is compared exactly as read, with no trimming, so a trailing newline in the
    // marker makes it differ from the namespace.
    auto content = read_up_to(fd.get(), 33);
    if (!content) return tl::unexpected(std::move(content.error()));
    if (!base::is_valid_utf8(*content)) {
      return tl::unexpected(std::string("stream did not contain valid UTF-8"));
    }
    if (!credentials) {
      return tl::unexpected(
          std::string("this testing profile requires TOVANEL_TESTING_CREDENTIALS"));
    }
    if (*content != credentials->namespace_.to_string()) {
      return tl::unexpected(std::string("testing profile belongs to another namespace"));
    }
    return {};
  }
  // Only a missing marker falls through. Without credentials, a profile with no marker is an
  // ordinary profile and is allowed.
  if (errno != ENOENT) return tl::unexpected(os_error(errno));
  if (!credentials) return {};

  DIR* dir = ::opendir(profile.c_str());
  if (dir == nullptr) {
    // A profile directory that does not exist counts as fresh.
    if (errno == ENOENT) return {};
    return tl::unexpected(os_error(errno));
  }
  bool empty = true;
  // readdir returns null both at the end and on error, so errno is cleared first and read
  // afterwards to tell the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    empty = false;
    break;
  }
  // errno is saved before closedir can change it.
  int err = errno;
  ::closedir(dir);
  // A read error only matters when no entry was found. Once one entry is seen, the directory is
  // known to be non-empty.
  if (empty && err != 0) return tl::unexpected(os_error(err));
  if (!empty) {
    return tl::unexpected(
        std::string("testing requires a fresh profile; ordinary profiles cannot be reused"));
  }
  return {};
}

}  // namespace tovanel::node::testing_profile
