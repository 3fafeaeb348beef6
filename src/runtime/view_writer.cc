/*
 * Encodes a view tree into the binary app view format: the magic, then records, each a 9-byte
 * header (type, id, payload length) followed by its payload. PayloadBuilder gathers one payload's
 * little-endian fields and remembers any length that needs more than 32 bits. write_node picks an
 * encoding from the node's variant alternative and counts the enclosing open records to enforce
 * the nesting limit. node() wraps it so that a failure leaves the bytes as they were. write() also
 * requires a Root on top and returns bytes only after decode_view accepts them.
 */
#include "runtime/view_writer.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <type_traits>

#include "runtime/view_decoder.h"

namespace tovanel::runtime {

namespace {

using wire::RecordType;
using Status = tl::expected<void, DecodeError>;

// Upper bound both for each length or count field and for a whole payload, since the record header
// stores the payload size in 32 bits.
constexpr std::size_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Builds one payload. Lengths that do not fit the format's 32-bit fields are
// remembered rather than silently truncated.
class PayloadBuilder {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u32(std::uint32_t value) { little_endian(value); }
  void u64(std::uint64_t value) { little_endian(value); }
  void flag(bool value) { u8(value ? 1 : 0); }
  // A count or length field; too_large() once any exceeds 32 bits.
  void length(std::size_t value) {
    // The truncated value is still written so the field layout stays intact; the flag makes emit
    // refuse the payload later. For example, 2^32 is written as 0 and sets overflow_.
    if (value > kMaxU32) overflow_ = true;
    u32(static_cast<std::uint32_t>(value));
  }
  void text(std::string_view value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }

  // Also true when the payload as a whole has outgrown the header's 32-bit size field, even if
  // every single field fit.
  [[nodiscard]] bool too_large() const { return overflow_ || bytes_.size() > kMaxU32; }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  template <class T>
  void little_endian(T value) {
    // Byte i holds bits 8i to 8i+7, lowest byte first: the u32 0x01020304 is appended as 04 03 02
    // 01.
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
  bool overflow_ = false;
};

// Sets one bit of a flags byte; for example bit(true, 2) is 0x04 and bit(false, 2) is 0.
std::uint8_t bit(bool value, unsigned position) {
  return static_cast<std::uint8_t>((value ? 1u : 0u) << position);
}

// The recursion is bounded by the menu depth limit.
Status write_menu_entries(PayloadBuilder& payload, const std::vector<MenuEntry>& entries,
                          unsigned depth) {
  // Entries passed in by write_menu are at depth 0, so with kMaxMenuDepth at 7 a submenu at depth
  // 7 that has children recurses with depth 8 and fails here. On failure the partly built payload
  // is thrown away by the caller, so nothing reaches the byte stream.
  if (depth > wire::kMaxMenuDepth) return tl::unexpected(DecodeError::too_deep);
  for (const MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<MenuEntry::Item>(&entry.value)) {
      payload.u8(static_cast<std::uint8_t>(wire::MenuTag::item));
      payload.u32(item->id);
      // flag_b is bit 0, flag_a bit 1 and flag_c bit 2; an item with only flag_a and flag_c set
      // writes 0x06. The label is length-prefixed because further entries follow it in the same
      // payload.
      payload.u8(bit(item->flag_a, 1) | bit(item->flag_b, 0) | bit(item->flag_c, 2));
      payload.length(item->label.size());
      payload.text(item->label);
    } else if (std::holds_alternative<MenuEntry::Separator>(entry.value)) {
      // A separator is only its tag byte.
      payload.u8(static_cast<std::uint8_t>(wire::MenuTag::separator));
    } else {
      // Any entry that is neither an item nor a separator is treated as a submenu.
      const auto& submenu = std::get<MenuEntry::Submenu>(entry.value);
      payload.u8(static_cast<std::uint8_t>(wire::MenuTag::submenu));
      payload.flag(submenu.flag);
      payload.length(submenu.label.size());
      payload.text(submenu.label);
      // The child count goes before the children, so a reader knows how many entries to read at
      // the next depth.
      payload.length(submenu.children.size());
      if (auto written = write_menu_entries(payload, submenu.children, depth + 1); !written)
        return written;
    }
  }
  return {};
}

// A menu is its top-level entry count followed by its entries at depth 0.
Status write_menu(PayloadBuilder& payload, const std::vector<MenuEntry>& menu) {
  payload.length(menu.size());
  return write_menu_entries(payload, menu, 0);
}

}  // namespace

// The magic is written first, so every record appended later comes after it.
ViewWriter::ViewWriter() : bytes_(wire::kMagic.begin(), wire::kMagic.end()) {}

// The header is 1 + 4 + 4 bytes. The payload size is cast to 32 bits without a check here; emit
// calls too_large before it reaches this point.
ViewWriter& ViewWriter::record(RecordType type, std::uint32_t id,
                               std::span<const std::uint8_t> payload) {
  PayloadBuilder header;
  header.u8(static_cast<std::uint8_t>(type));
  header.u32(id);
  header.u32(static_cast<std::uint32_t>(payload.size()));
  bytes_.insert(bytes_.end(), header.bytes().begin(), header.bytes().end());
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

tl::expected<void, DecodeError> ViewWriter::node(const ViewNode& node) {
  // A failure deep inside a tree, such as too_deep at the 33rd nested container, comes after the
  // outer open records and any palette record have been appended. Cutting back to this size
  // removes them.
  const std::size_t size_before = bytes_.size();
  auto written = write_node(node, 0);
  if (!written) bytes_.resize(size_before);
  return written;
}

// open_containers counts the open records that enclose `node`, containers and menu bars alike. A
// Root's child starts at 0.
tl::expected<void, DecodeError> ViewWriter::write_node(const ViewNode& node,
                                                       std::size_t open_containers) {
  // Emits a finished payload as one record.
  auto emit = [this](RecordType type, std::uint32_t id, const PayloadBuilder& payload) -> Status {
    // An oversized payload is refused before anything is appended.
    if (payload.too_large()) return tl::unexpected(DecodeError::bad_payload);
    record(type, id, payload.bytes());
    return {};
  };
  // Children of a container; the depth check comes before any recursion.
  auto write_children = [this, open_containers](const std::vector<ViewNode>& children) -> Status {
    for (const ViewNode& child : children) {
      if (auto written = write_node(child, open_containers + 1); !written) return written;
    }
    return {};
  };
  auto write_container = [&](RecordType open, RecordType close,
                             const std::vector<ViewNode>& children) -> Status {
    // The limit is checked before the open record is appended and before any recursion. With
    // kMaxOpenContainers at 32, containers at levels 0 to 31 are written and a 33rd nested one
    // fails.
    if (open_containers >= wire::kMaxOpenContainers) return tl::unexpected(DecodeError::too_deep);
    record(open);
    if (auto written = write_children(children); !written) return written;
    record(close);
    return {};
  };

  return std::visit(
      [&](const auto& value) -> Status {
        using T = std::decay_t<decltype(value)>;
        // Each node starts from an empty payload; the branches below fill it in the format of
        // their record type.
        PayloadBuilder payload;
        if constexpr (std::is_same_v<T, Root>) {
          // A Root reached through a container is refused.
          if (open_containers != 0) return tl::unexpected(DecodeError::misplaced_record);
          // Only slots that differ from the defaults are written, each as a slot index byte and a
          // u32 value (5 bytes, kPaletteEntrySize). With two changed slots the palette payload is
          // 10 bytes; with none, no palette record is written at all.
          for (std::size_t slot = 0; slot < Palette::kSlotCount; ++slot) {
            if (value.palette.slots[slot] == Palette::defaults()[slot]) continue;
            payload.u8(static_cast<std::uint8_t>(slot));
            payload.u32(value.palette.slots[slot]);
          }
          // The palette record goes out before the child's records, so it comes first in the view.
          if (!payload.bytes().empty()) record(RecordType::palette, 0, payload.bytes());
          // If this fails, the palette record is already appended; node() removes it again.
          if (value.child.empty()) return tl::unexpected(DecodeError::incomplete_view);
          // A Root opens no container, so its child is written at level 0.
          return write_node(*value.child.get(), 0);
        } else if constexpr (std::is_same_v<T, Column>) {
          return write_container(RecordType::open_column, RecordType::close_column, value.children);
        } else if constexpr (std::is_same_v<T, Row>) {
          return write_container(RecordType::open_row, RecordType::close_row, value.children);
        } else if constexpr (std::is_same_v<T, List>) {
          return write_container(RecordType::open_list, RecordType::close_list, value.children);
        } else if constexpr (std::is_same_v<T, MenuBar>) {
          // A menu bar counts toward the same nesting limit as columns, rows and lists.
          if (open_containers >= wire::kMaxOpenContainers)
            return tl::unexpected(DecodeError::too_deep);
          if (value.child.empty()) return tl::unexpected(DecodeError::incomplete_view);
          // The menus go into the open_menu_bar payload. The single child's records follow, then
          // the close record.
          if (auto menu = write_menu(payload, value.menus); !menu) return menu;
          if (auto opened = emit(RecordType::open_menu_bar, 0, payload); !opened) return opened;
          if (auto child = write_node(*value.child.get(), open_containers + 1); !child)
            return child;
          record(RecordType::close_menu_bar);
          return {};
        } else if constexpr (std::is_same_v<T, Text>) {
          // The text carries no length; it runs to the end of the payload, whose size the record
          // header gives.
          payload.u8(value.style);
          payload.text(value.text);
          return emit(RecordType::text, 0, payload);
        } else if constexpr (std::is_same_v<T, Canvas>) {
          // Width, height and region count make the 12-byte canvas header; each region adds five
          // u32 fields (20 bytes). Three regions give 12 + 60 = 72 bytes.
          payload.u32(value.width);
          payload.u32(value.height);
          payload.length(value.regions.size());
          for (const Region& region : value.regions) {
            for (std::uint32_t field :
                 {region.x, region.y, region.width, region.height, region.value}) {
              payload.u32(field);
            }
          }
          return emit(RecordType::canvas, value.id, payload);
        } else if constexpr (std::is_same_v<T, Reference>) {
          // 8 + 4 bytes, then two 128-bit ids of 16 bytes each with the low half first, then width
          // and height: 52 bytes in all, kReferencePayloadSize.
          payload.u64(value.value_a);
          payload.u32(value.value_b);
          for (const Uint128& id : {value.id_a, value.id_b}) {
            payload.u64(id.low);
            payload.u64(id.high);
          }
          payload.u32(value.width);
          payload.u32(value.height);
          // A reference_text record follows only when the reference record was written and text is
          // present. Otherwise the reference's own result is returned.
          if (auto written = emit(RecordType::reference, 0, payload); !written || !value.text)
            return written;
          PayloadBuilder text;
          text.text(*value.text);
          return emit(RecordType::reference_text, 0, text);
        } else if constexpr (std::is_same_v<T, Field>) {
          // disabled is bit 0 and flag bit 1. The value is length-prefixed because the placeholder
          // follows it; the placeholder runs to the end of the payload.
          payload.u8(bit(value.flag, 1) | bit(value.disabled, 0));
          payload.length(value.value.size());
          payload.text(value.value);
          payload.text(value.placeholder);
          return emit(RecordType::field, value.id, payload);
        } else if constexpr (std::is_same_v<T, AutocompleteField>) {
          // All three lengths come before any text. Each entry likewise gives its two lengths
          // first and then its two texts.
          payload.flag(value.flag);
          payload.length(value.first.size());
          payload.length(value.second.size());
          payload.length(value.entries.size());
          payload.text(value.first);
          payload.text(value.second);
          for (const AutocompleteEntry& entry : value.entries) {
            payload.length(entry.first.size());
            payload.length(entry.second.size());
            payload.text(entry.first);
            payload.text(entry.second);
          }
          return emit(RecordType::autocomplete_field, value.id, payload);
        } else if constexpr (std::is_same_v<T, Button>) {
          // Style byte, disabled byte, then the label up to the end of the payload.
          payload.u8(static_cast<std::uint8_t>(value.style));
          payload.flag(value.disabled);
          payload.text(value.label);
          return emit(RecordType::button, value.id, payload);
        } else if constexpr (std::is_same_v<T, Checkbox>) {
          payload.u8(static_cast<std::uint8_t>(value.state));
          payload.flag(value.disabled);
          payload.text(value.label);
          return emit(RecordType::checkbox, value.id, payload);
        } else if constexpr (std::is_same_v<T, FlagControl>) {
          payload.flag(value.flag_a);
          payload.flag(value.flag_b);
          payload.text(value.label);
          return emit(RecordType::flag_control, value.id, payload);
        } else if constexpr (std::is_same_v<T, MenuButton>) {
          // The label needs a length here because the menu follows it in the same payload.
          payload.flag(value.flag);
          payload.length(value.label.size());
          payload.text(value.label);
          if (auto menu = write_menu(payload, value.menu); !menu) return menu;
          return emit(RecordType::menu_button, value.id, payload);
        } else {
          // Every alternative not handled above must be ListItem. A new node type therefore stops
          // this from compiling until it gets its own branch.
          static_assert(std::is_same_v<T, ListItem>);
          // flag_d is bit 0, flag_a bit 1, flag_b bit 2 and flag_c bit 3.
          payload.u8(bit(value.flag_a, 1) | bit(value.flag_b, 2) | bit(value.flag_c, 3) |
                     bit(value.flag_d, 0));
          payload.text(value.text);
          return emit(RecordType::list_item, value.id, payload);
        }
      },
      node.value);
}

tl::expected<std::vector<std::uint8_t>, DecodeError> ViewWriter::write(const ViewNode& root) {
  // Only a Root node is accepted at the top; a bare container fails here with incomplete_view.
  if (root.kind() != NodeKind::root) return tl::unexpected(DecodeError::incomplete_view);
  ViewWriter writer;
  if (auto written = writer.node(root); !written) return tl::unexpected(written.error());
  // The tree may still break rules that only show in the whole view (ids,
  // counts, ranges, UTF-8); the decoder is the one authority on those.
  if (auto decoded = decode_view(writer.bytes_); !decoded) return tl::unexpected(decoded.error());
  return std::move(writer.bytes_);
}

}  // namespace tovanel::runtime
