/*
 * Builds a FileIdentity from stat results and compares identities field by field, with times
 * matched on both seconds and nanoseconds. settled_before and file_clock_now work as a pair: the
 * clock is read first, and an identity counts as settled only when both file times lie strictly
 * before that reading.
 */
#include "node/file_identity.h"

namespace tovanel::node {

namespace {

bool same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Seconds are compared first and nanoseconds only on a tie, so {5, 900} is before {6, 0}, and
// equal times are not before each other.
bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

FileIdentity FileIdentity::of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

bool FileIdentity::settled_before(const timespec& now) const {
  return before(modified, now) && before(changed, now);
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         same(a.modified, b.modified) && same(a.changed, b.changed);
}

timespec file_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

}  // namespace tovanel::node
