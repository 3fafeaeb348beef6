#include "node/build_id_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "node/ipc/unique_fd.h"

namespace tovanel::node {

ipc::Result<BuildId> BuildIdCache::read(const std::filesystem::path& path) {
  // Taken before the file is looked at: a change after this moment gives the
  // file times at or after it.
  const timespec now = file_clock_now();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ipc::os_failure(errno);
  const FileIdentity seen = FileIdentity::of(st);
  for (const Entry& entry : entries_) {
    if (entry.identity == seen) return entry.id;
  }

  ipc::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return ipc::os_failure(errno);
  // The identity of exactly the file read: the path may have been pointed
  // at another file since it was looked at.
  if (::fstat(file.get(), &st) != 0) return ipc::os_failure(errno);
  const FileIdentity identity = FileIdentity::of(st);
  ++reads_;
  auto id = read_build_id(file.get());
  if (!id) return id;
  // A file written while it was read can still end up with the identity of
  // the bytes read first; only a settled one is trusted.
  struct stat after {};
  if (identity.settled_before(now) && ::fstat(file.get(), &after) == 0 &&
      FileIdentity::of(after) == identity) {
    if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
    entries_.push_back(Entry{identity, *id});
  }
  return id;
}

}  // namespace tovanel::node
