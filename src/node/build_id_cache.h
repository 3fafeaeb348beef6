// Build ids of executables, remembered by the identity of the file they were
// read from (device, inode, size, modification and change times), so that a
// caller that checks the same files on every request reads each version of a
// file once and afterwards only looks at its identity.
//
// A file that changes gets another identity and is read again. An identity
// is remembered only when the file's times lie before the clock tick in
// which it was read: a file changed in that same tick could keep its times,
// and is read again on every lookup until its times have settled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "node/build_id.h"
#include "node/file_identity.h"
#include "node/ipc/error.h"

namespace tovanel::node {

class BuildIdCache {
 public:
  // Identities kept; the oldest is dropped beyond this (a caller checks one
  // or two files, and each upgrade adds one).
  static constexpr std::size_t kCapacity = 8;

  // The build id of the file at `path` (symbolic links followed, /proc's
  // process links included): remembered when the file's identity is one
  // read before, else read now. Failures are the system's (the file cannot
  // be looked at or opened) or the executable reader's (build_id.h).
  [[nodiscard]] ipc::Result<BuildId> read(const std::filesystem::path& path);

  // How many times a file was read rather than found (for tests and
  // diagnostics).
  [[nodiscard]] std::size_t reads() const { return reads_; }

 private:
  struct Entry {
    FileIdentity identity;
    BuildId id;
  };

  std::vector<Entry> entries_;
  std::size_t reads_ = 0;
};

}  // namespace tovanel::node
