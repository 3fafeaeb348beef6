/*
 * BundleWriter::bytes checks the display name and payload size, builds a header from the resources
 * sorted by name, and reads that header back through BundleHeader::parse so the header rules hold
 * exactly as the readers apply them. Only after the total size and icon checks does it lay out
 * magic, header length, header text, payload and resource bytes. write_file calls bytes first, so
 * a file is opened only once the content is complete.
 */
#include "package/bundle_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "package/bundle_format.h"
#include "package/bundle_header.h"

namespace tovanel::package {
namespace {

using Resource = std::pair<std::string, std::vector<std::uint8_t>>;

// Little-endian, low byte first: 0x00000102 becomes 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// write may take fewer bytes than offered, so the loop resumes at `done`; a call interrupted by a
// signal is repeated.
tl::expected<void, PackageError> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(PackageError::io(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, PackageError> BundleWriter::bytes() const {
  if (name_.empty() || name_.size() > format::kMaxDisplayNameSize ||
      payload_.size() > format::kMaxBundleSize) {
    return tl::unexpected(PackageError(PackageErrorKind::invalid_display_metadata));
  }

  // Sorting pointers orders the resources without copying their bytes; the comparison is the same
  // std::string order parse_resources uses, so header order and data order agree.
  std::vector<const Resource*> ordered;
  ordered.reserve(resources_.size());
  for (const Resource& r : resources_) ordered.push_back(&r);
  std::sort(ordered.begin(), ordered.end(),
            [](const Resource* a, const Resource* b) { return a->first < b->first; });

  BundleHeader header{name_, icon_, payload_.size(), {}};
  header.resources.reserve(ordered.size());
  for (const Resource* r : ordered) header.resources.push_back({r->first, r->second.size()});
  const std::string text = header.encode();
  // The header length must fit the preamble's u32 field; this bound also lets the cast at the
  // put_u32 call keep every bit.
  if (text.size() > format::kMaxHeaderSize) {
    return tl::unexpected(PackageError(PackageErrorKind::header_too_large));
  }
  // Reading the header back applies every header rule exactly as the readers
  // do; any difference left after that means the JSON writer replaced
  // invalid UTF-8, which would silently rename things.
  auto parsed = BundleHeader::parse(text);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  if (*parsed != header) return tl::unexpected(PackageError::header("text is not valid UTF-8"));

  // The same total the readers compare against the file size: preamble, header text, payload and
  // every resource.
  std::uint64_t total = format::kPreambleSize + text.size() + payload_.size();
  const Resource* icon = nullptr;
  for (const Resource* r : ordered) {
    total += r->second.size();
    // Repeated names were already refused by parse, so at most one resource can match the icon
    // name.
    if (icon_ && r->first == *icon_) icon = r;
  }
  if (total > format::kMaxBundleSize) {
    return tl::unexpected(PackageError(PackageErrorKind::bundle_too_large));
  }
  if (icon_ && icon == nullptr) return tl::unexpected(PackageError(PackageErrorKind::icon_missing));
  if (icon != nullptr && icon->second.size() > format::kMaxIconSize) {
    return tl::unexpected(PackageError(PackageErrorKind::icon_too_large));
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), format::kMagic.begin(), format::kMagic.end());
  // Text size is at most kMaxHeaderSize here, so narrowing to u32 loses nothing.
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), payload_.begin(), payload_.end());
  for (const Resource* r : ordered) out.insert(out.end(), r->second.begin(), r->second.end());
  return out;
}

tl::expected<void, PackageError> BundleWriter::write_file(const std::string& path) const {
  auto content = bytes();
  if (!content) return tl::unexpected(std::move(content.error()));
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(PackageError::io(errno));
  auto written = write_all(fd, *content);
  // A failing close may be the first report of a failed write, so it counts;
  // it is not retried because the descriptor is gone either way.
  const int closed = ::close(fd);
  if (!written) return written;
  // An EINTR from close is not treated as a failure.
  if (closed != 0 && errno != EINTR) return tl::unexpected(PackageError::io(errno));
  return {};
}

}  // namespace tovanel::package
