// The build identity of an executable: the GNU build-id note that the linker
// writes into every program we ship (-Wl,--build-id). Two files with the same
// build id were produced by the same link of the same inputs.
//
// The reader takes its bytes from outside (the installed file, or the
// running service's executable), so every size and offset in the file is
// checked before it is used, and the walk is bounded: at most 64 KiB of
// program headers and 64 KiB per note segment are read.
//
// Failures:
// - the file shorter than the 16 identification bytes or than the 64-byte
//   header: "failed to fill whole buffer" (other read errors the system's);
// - not a 64-bit little-endian ELF file for this machine: "Tovanel service is
//   not a native 64-bit executable";
// - a program header table or note segment that is out of bounds, too large
//   or cut short: "Invalid Tovanel service executable header";
// - no GNU build-id note of 1 to 64 bytes: "Tovanel service executable has no
//   valid build identity".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "node/ipc/error.h"

namespace tovanel::node {

inline constexpr const char* kNotNativeExecutable =
    "Tovanel service is not a native 64-bit executable";
inline constexpr const char* kInvalidExecutableHeader = "Invalid Tovanel service executable header";
inline constexpr const char* kNoBuildIdentity =
    "Tovanel service executable has no valid build identity";

class BuildId {
 public:
  static constexpr std::size_t kMaxSize = 64;

  // nullopt when `bytes` is empty or longer than kMaxSize.
  [[nodiscard]] static std::optional<BuildId> from_bytes(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

  friend bool operator==(const BuildId& a, const BuildId& b) {
    return a.size_ == b.size_ && a.bytes_ == b.bytes_;
  }

 private:
  BuildId() = default;
  std::array<std::uint8_t, kMaxSize> bytes_{};
  std::size_t size_ = 0;
};

// The build id of the ELF file open on `fd` (read with pread; the file
// offset is left alone).
[[nodiscard]] ipc::Result<BuildId> read_build_id(int fd);

// The build id of an ELF image held in memory.
[[nodiscard]] ipc::Result<BuildId> build_id_from_image(std::span<const std::uint8_t> image);

// The first GNU build-id note among the notes of one note segment whose
// entries are aligned to `alignment` (4 or 8). A note running past the end of
// the segment is kInvalidExecutableHeader; no build-id note, kNoBuildIdentity.
[[nodiscard]] ipc::Result<BuildId> build_id_from_notes(std::span<const std::uint8_t> notes,
                                                       std::uint64_t alignment);

}  // namespace tovanel::node
