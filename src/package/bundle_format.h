// The framing of an app bundle (".tnapp"), all integers little-endian:
//
//   offset 0       8 bytes   magic "TOVANEL\0"
//   offset 8       4 bytes   H, the header length (u32)
//   offset 12      H bytes   header: a UTF-8 JSON object (see BundleHeader)
//   12 + H         wasm_len  the app payload
//   then                     the resources, back to back, in ascending
//                            byte-wise order of their names
//
// and the file ends exactly after the last resource. A few resource names
// carry meaning to the service beside the app's own: the header's icon, and
// "personal-access" (personal_access_declaration.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovanel::package::format {

inline constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'O', 'V', 'A', 'N', 'E', 'L', 0};
// Magic plus the header length.
inline constexpr std::size_t kPreambleSize = 12;

inline constexpr std::uint32_t kMaxHeaderSize = 4u * 1024 * 1024;
// Bounds the whole file, the payload and each resource alike.
inline constexpr std::uint64_t kMaxBundleSize = 128u * 1024 * 1024;
inline constexpr std::size_t kMaxDisplayNameSize = 256;
inline constexpr std::size_t kMaxResources = 1024;
inline constexpr std::size_t kMaxResourceNameSize = 512;
inline constexpr std::uint64_t kMaxIconSize = 64u * 1024;

}  // namespace tovanel::package::format
