#include "service/store/build_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "node/ipc/unique_fd.h"
#include "package/bundle_format.h"
#include "package/fd_file.h"
#include "package/package.h"
#include "service/base/hex_text.h"
#include "service/base/random_ids.h"

namespace tovanel::service {

namespace {

using node::ipc::UniqueFd;

constexpr std::string_view kTempPrefix = ".import-";

std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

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

// A temporary file is its writer's for as long as the writer holds an
// exclusive lock on it; the lock goes when the writer closes it or dies.
// Sweeping removes only files nobody holds, so one service opening a store
// never takes a file another is still writing.
void sweep_abandoned(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto& path = entry.path();
    if (!path.filename().string().starts_with(kTempPrefix)) continue;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    // The name may have moved on (renamed into place, or swept and made
    // again) between the open and the lock: remove it only while it is
    // still the file that was locked.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0) continue;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ::unlink(path.c_str());
  }
}

// Creates a temporary file in `dir` and takes its writer's lock. A sweep
// may remove the name between the create and the lock; the file is then
// made again under another name.
Result<std::pair<std::filesystem::path, UniqueFd>> create_temp(const std::filesystem::path& dir) {
  for (;;) {
    std::array<std::uint8_t, 8> suffix{};
    fill_random(suffix);
    auto temp = dir / (std::string(kTempPrefix) + hex(suffix));
    UniqueFd out(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return fail("cannot create " + temp.string() + ": " + system_text(errno));
    if (::flock(out.get(), LOCK_EX) != 0) return fail(temp.string() + ": " + system_text(errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return fail(temp.string() + ": " + system_text(errno));
    if (st.st_nlink > 0) return std::pair{std::move(temp), std::move(out)};
  }
}

Result<void> sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(system_text(errno));
  if (::fsync(fd.get()) != 0) return fail(system_text(errno));
  return {};
}

}  // namespace

bool BuildStore::valid_build_id(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<BuildStore> BuildStore::open(const std::filesystem::path& profile) {
  auto dir = profile / "builds";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + system_text(errno));
  }
  sweep_abandoned(dir);
  return BuildStore(std::move(dir));
}

Result<ImportedBuild> BuildStore::import_file(std::string_view path) const {
  if (path.empty() || path.front() != '/') return fail("bundle path must be absolute");
  const std::string p(path);
  // O_NONBLOCK: opening a FIFO someone put at the path must not hang the
  // service; the regular-file check below refuses it.
  UniqueFd source(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!source.valid()) return fail(p + ": " + system_text(errno));
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return fail(p + ": " + system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(p + ": bundle is not a regular file");
  return import_fd(source.get());
}

Result<package::PersonalAccess> BuildStore::personal_access(std::string_view build_id) const {
  if (!valid_build_id(build_id)) return fail("build not found on this device");
  auto file = package::FdFile::open(path_of(build_id).string());
  if (!file) {
    if (file.error().kind() == package::PackageErrorKind::io)
      return fail("build not found on this device");
    return fail(file.error().message());
  }
  auto access = package::PersonalAccessDeclaration::read(*file);
  if (!access) return fail(access.error().message());
  return *access;
}

Result<ImportedBuild> BuildStore::import_bytes(std::span<const std::uint8_t> bytes) const {
  // A memfd keeps one import path for files and bytes alike.
  int fd = ::memfd_create("bundle", MFD_CLOEXEC);
  if (fd < 0) return fail(system_text(errno));
  UniqueFd mem(fd);
  if (auto r = write_all(mem.get(), bytes.data(), bytes.size()); !r)
    return tl::unexpected(r.error());
  if (::lseek(mem.get(), 0, SEEK_SET) < 0) return fail(system_text(errno));
  return import_fd(mem.get());
}

Result<ImportedBuild> BuildStore::import_fd(int source) const {
  auto created = create_temp(dir_);
  if (!created) return tl::unexpected(created.error());
  const std::filesystem::path temp = std::move(created->first);
  UniqueFd out = std::move(created->second);
  // Whatever fails from here on, the temporary file goes.
  struct Cleanup {
    const std::filesystem::path& path;
    bool armed = true;
    ~Cleanup() {
      if (armed) ::unlink(path.c_str());
    }
  } cleanup{temp};

  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 is not available");
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The reader refuses bundles above this size anyway; stopping here keeps
    // a huge (or endless) source from filling the disk first.
    if (total > package::format::kMaxBundleSize) return fail("app exceeds bundle size limit");
    if (EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
      return fail("SHA-256 failed");
    }
    if (auto r = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)); !r) {
      return tl::unexpected(r.error());
    }
  }
  std::array<std::uint8_t, 32> sum{};
  unsigned int sum_size = 0;
  if (EVP_DigestFinal_ex(digest.get(), sum.data(), &sum_size) != 1 || sum_size != sum.size()) {
    return fail("SHA-256 failed");
  }

  int check_fd = ::dup(out.get());
  if (check_fd < 0) return fail(system_text(errno));
  ::fcntl(check_fd, F_SETFD, FD_CLOEXEC);
  package::FdFile check(check_fd);
  auto icon = package::Package::read_display_icon(check);
  if (!icon) return fail(icon.error().message());
  if (auto r = check.seek(0); !r) return fail(r.error().message());
  auto name = package::Package::read_display_name(check);
  if (!name) return fail(name.error().message());
  auto access = package::PersonalAccessDeclaration::read(check);
  if (!access) return fail(access.error().message());

  if (::fsync(out.get()) != 0) return fail(system_text(errno));
  ImportedBuild build{hex(sum), std::move(*name), total, *access};
  const auto final_path = path_of(build.id);
  if (::rename(temp.c_str(), final_path.c_str()) != 0) return fail(system_text(errno));
  cleanup.armed = false;
  if (auto r = sync_directory(dir_); !r) return tl::unexpected(r.error());
  return build;
}

}  // namespace tovanel::service
