#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Constants of the binary app view format shared by the decoder and the
// writer. A view is the magic followed by records; each record is a 9-byte
// header (record number u8, id u32, payload length u32, little-endian) and
// its payload.
namespace tovanel::runtime::wire {

inline constexpr std::array<std::uint8_t, 4> kMagic = {0x54, 0x4e, 0x56, 0x32};  // "TNV2"
inline constexpr std::size_t kRecordHeaderSize = 9;

enum class RecordType : std::uint8_t {
  open_column = 1,
  text = 2,
  button = 3,
  close_column = 4,
  field = 5,
  open_row = 6,
  close_row = 7,
  checkbox = 8,
  flag_control = 9,
  palette = 10,
  menu_button = 11,
  open_list = 12,
  close_list = 13,
  list_item = 14,
  autocomplete_field = 15,
  open_menu_bar = 16,
  close_menu_bar = 17,
  // 18 and 19 are not used.
  reference = 20,
  reference_text = 21,
  canvas = 22,
};
inline constexpr std::uint8_t kLastRecordNumber = 22;

enum class MenuTag : std::uint8_t { item = 1, separator = 2, submenu = 3 };

// Records, menu entries and autocomplete entries of one view share one
// budget of steps.
inline constexpr std::uint32_t kMaxSteps = 2048;
inline constexpr std::size_t kMaxOpenContainers = 32;
// Menu entries of a record are at depth 0; eight levels in all.
inline constexpr unsigned kMaxMenuDepth = 7;
inline constexpr std::uint32_t kMaxCanvasRegions = 1024;
inline constexpr std::size_t kMaxCanvasPayload = 1024 * 1024;
inline constexpr std::size_t kCanvasHeaderSize = 12;
inline constexpr std::size_t kRegionSize = 20;
inline constexpr std::uint32_t kMaxSide = 4096;
inline constexpr std::size_t kReferencePayloadSize = 52;
inline constexpr std::size_t kMaxReferenceText = 4096;
inline constexpr std::size_t kPaletteEntrySize = 5;

}  // namespace tovanel::runtime::wire
