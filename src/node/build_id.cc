/*
 * Extracts the GNU build ID from a 64-bit little-endian ELF executable, either through a file
 * descriptor or from an in-memory image. walk is templated on a byte source offering size and
 * exact-range reads: it checks the ident bytes and machine, reads the program header table, then
 * hands each PT_NOTE segment to build_id_from_notes. The search ends at the first segment yielding
 * an ID or an error other than the no-identity one. Header-supplied sizes are capped and checked
 * against the file size before any buffer is allocated from them.
 */
#include "node/build_id.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tovanel::node {

namespace {

// load copies bytes in host order, which matches the file's little-endian fields only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the executable reader assumes a little-endian host");

constexpr std::size_t kIdentSize = 16;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kProgramHeaderSize = 56;
// Caps bound the allocations driven by untrusted header fields: at most 1170 program header
// entries and 64 KiB per note segment.
constexpr std::size_t kMaxProgramHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxNoteSegment = 64 * 1024;
constexpr std::size_t kNoteHeaderSize = 12;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kNtGnuBuildId = 3;
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLittle = 1;

#if defined(__x86_64__)
constexpr std::optional<std::uint16_t> kNativeMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr std::optional<std::uint16_t> kNativeMachine = 183;  // EM_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::optional<std::uint16_t> kNativeMachine = 243;  // EM_RISCV
#else
// On other architectures the machine field is not checked at all.
constexpr std::optional<std::uint16_t> kNativeMachine = std::nullopt;
#endif

template <class T>
T load(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // memcpy avoids unaligned reads; the caller must keep offset + sizeof(T) within bytes.
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

std::uint64_t align_up(std::uint64_t v, std::uint64_t alignment) {
  // align_up(13, 4) is 16; align_up(16, 4) stays 16.
  return (v + alignment - 1) / alignment * alignment;
}

tl::unexpected<ipc::Error> invalid_header() {
  return ipc::failure(kInvalidExecutableHeader);
}

// Reads exact ranges of a file through pread.
class FileBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}

  [[nodiscard]] ipc::Result<std::uint64_t> size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return ipc::os_failure(errno);
    return static_cast<std::uint64_t>(st.st_size);
  }

  [[nodiscard]] ipc::Result<void> read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const {
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so it loops; EINTR is retried, and a zero return
    // means the file ended before the range did.
    while (got < into.size()) {
      ssize_t n =
          ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ipc::os_failure(errno);
      }
      if (n == 0) return tl::unexpected(ipc::Error::unexpected_eof());
      got += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
};

class MemoryBytes {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> image) : image_(image) {}

  [[nodiscard]] ipc::Result<std::uint64_t> size() const { return image_.size(); }

  [[nodiscard]] ipc::Result<void> read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const {
    // Written without offset + size so it cannot wrap; a 100-byte image with offset 90 and 16
    // bytes wanted gives 16 > 10, so EOF.
    if (offset > image_.size() || into.size() > image_.size() - offset) {
      return tl::unexpected(ipc::Error::unexpected_eof());
    }
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return {};
  }

 private:
  std::span<const std::uint8_t> image_;
};

// Whether [offset, offset + length) lies inside a file of `size` bytes,
// without overflowing.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

template <class Source>
ipc::Result<BuildId> walk(const Source& source) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::span<std::uint8_t> ident(header.data(), kIdentSize);
  // Only the 16 ident bytes are read first, so a short non-ELF file of, say, 20 bytes is reported
  // as not native instead of hitting EOF on the full header.
  if (auto r = source.read_at(0, ident); !r) return tl::unexpected(r.error());
  static constexpr std::array<std::uint8_t, 4> kMagic{0x7F, 'E', 'L', 'F'};
  if (!std::equal(kMagic.begin(), kMagic.end(), ident.begin()) || ident[4] != kElfClass64 ||
      ident[5] != kElfDataLittle) {
    return ipc::failure(kNotNativeExecutable);
  }
  if (auto r = source.read_at(0, header); !r) return tl::unexpected(r.error());
  const std::span<const std::uint8_t> h(header);
  // e_machine sits at offset 18 of the header.
  if (kNativeMachine && load<std::uint16_t>(h, 18) != *kNativeMachine) {
    return ipc::failure(kNotNativeExecutable);
  }

  auto file_size = source.size();
  if (!file_size) return tl::unexpected(file_size.error());
  // e_phoff at 32, e_phentsize at 54 and e_phnum at 56.
  const auto table_offset = load<std::uint64_t>(h, 32);
  const auto entry_size = load<std::uint16_t>(h, 54);
  const auto entries = load<std::uint16_t>(h, 56);
  // An executable without program headers has no build identity rather than a broken header.
  if (entries == 0) return ipc::failure(kNoBuildIdentity);
  const std::uint64_t table_bytes = std::uint64_t{entries} * kProgramHeaderSize;
  if (entry_size != kProgramHeaderSize || table_bytes > kMaxProgramHeaderBytes ||
      !within(table_offset, table_bytes, *file_size)) {
    return invalid_header();
  }
  std::vector<std::uint8_t> table(table_bytes);
  if (auto r = source.read_at(table_offset, table); !r) return tl::unexpected(r.error());

  std::vector<std::uint8_t> notes;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::span<const std::uint8_t> entry(table.data() + i * kProgramHeaderSize,
                                              kProgramHeaderSize);
    // p_type at 0, p_offset at 8, p_filesz at 32 and p_align at 48 of each entry.
    if (load<std::uint32_t>(entry, 0) != kPtNote) continue;
    const auto offset = load<std::uint64_t>(entry, 8);
    const auto length = load<std::uint64_t>(entry, 32);
    const auto alignment = load<std::uint64_t>(entry, 48);
    if (length > kMaxNoteSegment || !within(offset, length, *file_size)) return invalid_header();
    // The same buffer is reused across note segments.
    notes.resize(length);
    if (auto r = source.read_at(offset, notes); !r) return tl::unexpected(r.error());
    auto found = build_id_from_notes(notes, alignment);
    // A malformed note segment stops the search; only the no-identity result lets it go on to the
    // next segment.
    if (found || found.error().message() != kNoBuildIdentity) return found;
  }
  return ipc::failure(kNoBuildIdentity);
}

}  // namespace

std::optional<BuildId> BuildId::from_bytes(std::span<const std::uint8_t> bytes) {
  // An empty ID, or one longer than kMaxSize, is refused.
  if (bytes.empty() || bytes.size() > kMaxSize) return std::nullopt;
  BuildId id;
  std::copy(bytes.begin(), bytes.end(), id.bytes_.begin());
  id.size_ = bytes.size();
  return id;
}

ipc::Result<BuildId> build_id_from_notes(std::span<const std::uint8_t> notes,
                                         std::uint64_t alignment) {
  // Segments aligned to 8 hold 8-aligned notes; everything else uses the
  // classic 4-byte note layout.
  const std::uint64_t step = alignment == 8 ? 8 : 4;
  std::uint64_t at = 0;
  // at never passes notes.size() thanks to the clamp below, so this subtraction cannot wrap; fewer
  // than 12 remaining bytes ends the scan.
  while (notes.size() - at >= kNoteHeaderSize) {
    const auto name_size = load<std::uint32_t>(notes, at);
    const auto desc_size = load<std::uint32_t>(notes, at + 4);
    const auto type = load<std::uint32_t>(notes, at + 8);
    const std::uint64_t name_at = at + kNoteHeaderSize;
    // With step 4 and name_size 4: name_at is 12, desc_at is align_up(16, 4) = 16, and a 20-byte
    // descriptor ends at 36.
    const std::uint64_t desc_at = align_up(name_at + name_size, step);
    const std::uint64_t desc_end = desc_at + desc_size;
    // 32-bit sizes summed in 64 bits cannot overflow, and since the name ends at or before
    // desc_at, this one check also covers the name bytes.
    if (desc_end > notes.size()) return invalid_header();
    static constexpr std::array<std::uint8_t, 4> kGnu{'G', 'N', 'U', '\0'};
    if (type == kNtGnuBuildId && name_size == kGnu.size() &&
        std::equal(kGnu.begin(), kGnu.end(),
                   notes.begin() + static_cast<std::ptrdiff_t>(name_at))) {
      // A GNU build ID note with an empty or oversized descriptor is skipped and the scan moves
      // on.
      if (auto id = BuildId::from_bytes(notes.subspan(desc_at, desc_size))) return *id;
    }
    // Clamped so padding past the end of the segment ends the loop instead of overshooting.
    at = std::min<std::uint64_t>(align_up(desc_end, step), notes.size());
  }
  return ipc::failure(kNoBuildIdentity);
}

ipc::Result<BuildId> read_build_id(int fd) {
  // pread leaves the descriptor's file offset untouched.
  return walk(FileBytes(fd));
}

ipc::Result<BuildId> build_id_from_image(std::span<const std::uint8_t> image) {
  return walk(MemoryBytes(image));
}

}  // namespace tovanel::node
