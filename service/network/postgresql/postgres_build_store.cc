/*
 * Shares builds between services through the database on a connection of this store's own. `has`
 * checks for the build's row in shared_builds. `put` reads the bundle's declared personal access,
 * then in one transaction inserts the bundle's bytes as numbered chunk rows and the build row
 * last, rolling everything back on any failure. `copy_into` checks the build row's size and chunk
 * count, fetches the chunks one query at a time into a nameless file in the target store's
 * directory, and hands that file to the target store's `import_file`, accepting the result only if
 * the imported id matches.
 */
#include "service/network/postgresql/postgres_build_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "node/ipc/unique_fd.h"
#include "package/bundle_format.h"
#include "package/fd_file.h"
#include "service/base/hex_text.h"
#include "service/base/random_ids.h"

namespace tovanel::service {

namespace {

using node::ipc::UniqueFd;

// `copy_into` returns this one message for every failure that means the build cannot be had: a bad
// id, no row, inconsistent size or chunks, missing or oversized chunks, or an imported id that
// differs.
constexpr std::string_view kAppMissing = "the app of this session is not available on this device";

std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

// Rounds up to whole chunks: a 2.5 MiB bundle gives (2,621,440 + 1,048,575) / 1,048,576 = 3
// chunks, an empty one gives 0.
std::int64_t chunks_for(std::uint64_t size) {
  return static_cast<std::int64_t>((size + PostgresBuildStore::kChunkSize - 1) /
                                   PostgresBuildStore::kChunkSize);
}

// Loops because `write` may write fewer bytes than asked and retries on EINTR; any other error
// stops it with errno's text, and bytes already written stay in the file.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t off = 0;
  while (off < size) {
    ssize_t n = ::write(fd, data + off, size - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  return {};
}

// Fills `buffer` from `fd` unless the file ends first; the bytes read.
Result<std::size_t> read_full(int fd, std::vector<std::uint8_t>& buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    // Zero is end of file, so a count below the buffer's size only happens for the file's last
    // piece.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A file in `dir` without a name, gone when the descriptor closes.
Result<UniqueFd> unnamed_file(const std::filesystem::path& dir) {
  // O_TMPFILE creates the file with no directory entry at all, so nothing is left behind if the
  // process dies.
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  // File systems without O_TMPFILE: a private name, removed at once.
  std::array<std::uint8_t, 8> suffix{};
  fill_random(suffix);
  // The random suffix and O_EXCL keep two fetches in one directory from opening the same file; an
  // existing name makes the open fail instead of reusing it.
  const auto path = dir / (".fetch-" + hex(suffix));
  UniqueFd named(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!named.valid()) return fail("cannot create " + path.string() + ": " + system_text(errno));
  ::unlink(path.c_str());
  return named;
}

}  // namespace

// The connection is opened only on the first call that needs it. It is kept for later calls, and a
// failed open leaves `db_` empty so the next call tries again.
Result<PostgresConnection*> PostgresBuildStore::db() {
  if (!db_) {
    auto opened = PostgresConnection::open(uri_);
    if (!opened) return tl::unexpected(opened.error());
    db_ = std::move(*opened);
  }
  return db_.get();
}

Result<bool> PostgresBuildStore::has(std::string_view build) {
  // An id that fails `valid_build_id` is answered as not shared without a query.
  if (!BuildStore::valid_build_id(build)) return false;
  auto db = this->db();
  if (!db) return tl::unexpected(db.error());
  // At most one row of at most 64 bytes is accepted; anything larger is an error from `query`.
  auto rows = (*db)->query("SELECT 1 FROM shared_builds WHERE id = $1",
                           PostgresParams().text(build), 1, 64);
  if (!rows) return tl::unexpected(rows.error());
  return !rows->empty();
}

Result<void> PostgresBuildStore::put(std::string_view build, const std::filesystem::path& path) {
  // The build row is written last in the same transaction as its chunks, so finding it means every
  // chunk is already stored and nothing needs copying.
  auto known = has(build);
  if (!known) return tl::unexpected(known.error());
  if (*known) return {};
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(path.string() + ": " + system_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(path.string() + ": " + system_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > package::format::kMaxBundleSize) return fail("app exceeds bundle size limit");
  // Kept beside the bytes: a profile reviewing the build's access need not
  // fetch the bundle first.
  auto access = [&]() -> Result<package::PersonalAccess> {
    // The declaration is read through a duplicate descriptor so that `file` stays open for the
    // copy. The duplicate shares the file offset, which is why the offset is moved back to the
    // start afterwards.
    const int copy = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(system_text(errno));
    package::FdFile reader(copy);
    auto declared = package::PersonalAccessDeclaration::read(reader);
    if (!declared) return fail(declared.error().message());
    return *declared;
  }();
  if (!access) return tl::unexpected(access.error());
  if (::lseek(file.get(), 0, SEEK_SET) < 0) return fail(system_text(errno));

  PostgresConnection& db = **this->db();
  if (auto r = db.begin(); !r) return r;
  auto copied = [&]() -> Result<void> {
    std::vector<std::uint8_t> buffer(kChunkSize);
    std::uint64_t total = 0;
    // `n` numbers the chunks from 0. A 2.5 MiB file gives two full chunks, then one of 512 KiB,
    // then a read of 0 that ends the loop.
    for (std::int64_t n = 0;; ++n) {
      auto got = read_full(file.get(), buffer);
      if (!got) return tl::unexpected(got.error());
      if (*got == 0) break;
      total += *got;
      // The file is the store's own and never changes; a size that moves
      // means something else is wrong.
      if (total > size) return fail(path.string() + ": the bundle changed while it was shared");
      // Another service sharing the same build at the same moment writes
      // the same bytes: whichever commits first wins, the other adds nothing.
      if (auto r = db.exec("INSERT INTO build_chunks(build, n, bytes) VALUES($1, $2, $3) "
                           "ON CONFLICT DO NOTHING",
                           PostgresParams().text(build).integer(n).bytes(
                               std::span<const std::uint8_t>(buffer.data(), *got)));
          !r) {
        return r;
      }
    }
    // Also catches a file that shrank after `fstat`, which the per-chunk check cannot see.
    if (total != size) return fail(path.string() + ": the bundle changed while it was shared");
    // The build row records `chunks_for(size)`, the count that `copy_into` later requires to match
    // the size.
    return db.exec(
        "INSERT INTO shared_builds(id, size, chunks, personal_access) VALUES($1, $2, $3, $4) "
        "ON CONFLICT DO NOTHING",
        PostgresParams()
            .text(build)
            .integer(static_cast<std::int64_t>(size))
            .integer(chunks_for(size))
            .integer(static_cast<std::int64_t>(*access)));
  }();
  // Any failure undoes this transaction's chunk rows as well, so no build row ever points at a
  // partial set.
  if (!copied) {
    db.rollback();
    return copied;
  }
  return db.commit();
}

Result<ImportedBuild> PostgresBuildStore::copy_into(std::string_view build,
                                                    const BuildStore& into) {
  if (!BuildStore::valid_build_id(build)) return fail(std::string(kAppMissing));
  auto db = this->db();
  if (!db) return tl::unexpected(db.error());
  auto rows = (*db)->query("SELECT size, chunks FROM shared_builds WHERE id = $1",
                           PostgresParams().text(build), 1, 64);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return fail(std::string(kAppMissing));
  auto size = rows->integer(0, 0);
  auto chunks = rows->integer(0, 1);
  // The row is checked before anything is fetched: a 3 MiB size must come with exactly 3 chunks,
  // and a negative or over-limit size is refused.
  if (!size || !chunks || *size < 0 ||
      static_cast<std::uint64_t>(*size) > package::format::kMaxBundleSize ||
      *chunks != chunks_for(static_cast<std::uint64_t>(*size))) {
    return fail(std::string(kAppMissing));
  }
  auto file = unnamed_file(into.directory());
  if (!file) return tl::unexpected(file.error());
  std::uint64_t total = 0;
  for (std::int64_t n = 0; n < *chunks; ++n) {
    // One chunk per query keeps at most one chunk's bytes in memory; a chunk longer than
    // `kChunkSize` makes `query` fail.
    auto chunk = (*db)->query("SELECT bytes FROM build_chunks WHERE build = $1 AND n = $2",
                              PostgresParams().text(build).integer(n), 1, kChunkSize);
    if (!chunk) return tl::unexpected(chunk.error());
    if (chunk->empty()) return fail(std::string(kAppMissing));
    auto bytes = chunk->bytes(0, 0);
    total += bytes.size();
    // The total is checked before each write, so oversized chunks are refused before the file
    // grows past the recorded size.
    if (total > static_cast<std::uint64_t>(*size)) return fail(std::string(kAppMissing));
    if (auto r = write_all(file->get(), bytes.data(), bytes.size()); !r) {
      return tl::unexpected(r.error());
    }
  }
  if (total != static_cast<std::uint64_t>(*size)) return fail(std::string(kAppMissing));
  // Rewound so that a reader of the descriptor starts at the first byte.
  if (::lseek(file->get(), 0, SEEK_SET) < 0) return fail(system_text(errno));
  // The store opens the file again by its descriptor's path and copies it
  // (hashing) like any bundle it is handed.
  auto imported = into.import_file("/proc/self/fd/" + std::to_string(file->get()));
  if (!imported) return tl::unexpected(imported.error());
  // The imported id comes from the target store's own handling of the bytes. Any other id means
  // the stored bytes are not this build's, and the build is treated as unavailable.
  if (imported->id != build) return fail(std::string(kAppMissing));
  return imported;
}

Result<package::PersonalAccess> PostgresBuildStore::personal_access(std::string_view build) {
  if (!BuildStore::valid_build_id(build)) return fail("build not found on this device");
  auto db = this->db();
  if (!db) return tl::unexpected(db.error());
  auto rows = (*db)->query("SELECT personal_access FROM shared_builds WHERE id = $1",
                           PostgresParams().text(build), 1, 64);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return fail("build not found on this device");
  const auto level = rows->integer(0, 0);
  // Only values from 0 to `PersonalAccess::write` are cast to the enum; anything else, or a
  // non-integer column, is reported as a corrupt database.
  if (!level || *level < 0 || *level > static_cast<std::int64_t>(package::PersonalAccess::write)) {
    return fail("corrupt network database");
  }
  return static_cast<package::PersonalAccess>(*level);
}

}  // namespace tovanel::service
