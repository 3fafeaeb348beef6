/*
 * Decodes a view's bytes into a ViewNode tree. After the magic, the input is a run of records,
 * each a one-byte number, a u32 id, a u32 length and that many payload bytes. Each record takes
 * one step from the shared RecordCounter, has its id checked against the table's rule, and is
 * passed to its handler by number. Container records push and pop an OpenContainer stack. Leaf
 * handlers parse their payload with PayloadReader and append the node to the innermost open
 * container. The outermost close sets `root_`. At the end, `run` wraps the root and the palette in
 * a Root and validates the ids across the whole tree.
 */
#include "runtime/view_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "runtime/view_ids.h"
#include "runtime/wire_format.h"

namespace tovanel::runtime {

namespace {

using wire::RecordType;
using Status = tl::expected<void, DecodeError>;

// Lets every handler return `fail(e)` whether its result is a Status or a value-carrying expected,
// since `tl::unexpected` converts to both.
tl::unexpected<DecodeError> fail(DecodeError error) {
  return tl::unexpected(error);
}

// Copies `count` bytes out of the payload as a checked UTF-8 string.
tl::expected<std::string, DecodeError> read_string(PayloadReader& payload, std::size_t count) {
  // Running past the payload is bad_payload, not truncated: the record's own framing has already
  // been checked, so only the length inside the payload is wrong.
  const auto bytes = payload.bytes(count);
  if (!bytes) return fail(DecodeError::bad_payload);
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The bytes are copied first and checked afterwards. A bad sequence reports invalid_utf8, which
  // is kept apart from length errors.
  if (!base::is_valid_utf8(text)) return fail(DecodeError::invalid_utf8);
  return text;
}

// Used for a record's last string, which takes all remaining bytes. It can therefore fail only on
// UTF-8, never on length.
tl::expected<std::string, DecodeError> read_rest(PayloadReader& payload) {
  return read_string(payload, payload.remaining());
}

// A u8 that must be below `limit`.
tl::expected<std::uint8_t, DecodeError> read_below(PayloadReader& payload, std::uint8_t limit) {
  const auto value = payload.u8();
  // The limit is exclusive: a limit of 5 accepts 0 to 4, and a missing byte is also bad_payload.
  if (!value || *value >= limit) return fail(DecodeError::bad_payload);
  return *value;
}

// A u32 length or count, bad_payload when the payload ends first.
tl::expected<std::uint32_t, DecodeError> read_u32(PayloadReader& payload) {
  const auto value = payload.u32();
  if (!value) return fail(DecodeError::bad_payload);
  return *value;
}

// Canvas and reference sides must lie in 1 to kMaxSide inclusive; zero is rejected.
tl::expected<std::uint32_t, DecodeError> read_side(PayloadReader& payload) {
  const auto value = payload.u32();
  if (!value || *value < 1 || *value > wire::kMaxSide) return fail(DecodeError::bad_payload);
  return *value;
}

// One open container: the record that opened it, its children so far and,
// for a menu bar, its menus. Children are moved, never copied, into the
// finished node, so closing a container costs nothing per grandchild.
struct OpenContainer {
  RecordType opened_by = RecordType::open_column;
  std::vector<ViewNode> children;
  // Filled only for menu bars; plain containers leave it empty.
  std::vector<MenuEntry> menus;
};

struct Record {
  RecordType type;
  std::uint32_t id;
  // The autocomplete handler uses this index to know how many steps are left after its own record.
  std::uint32_t index;  // the step this record took from the counter
  std::span<const std::uint8_t> payload;
};

// Holds decoding state that only accumulates, so each decode needs a fresh instance, which
// `decode_view` provides.
class ViewDecoder {
 public:
  tl::expected<ViewNode, DecodeError> run(std::span<const std::uint8_t> bytes);

 private:
  // `zero` means the record's id must be 0; `set` means it must be nonzero.
  enum class IdRule : std::uint8_t { zero, set };
  using Handler = Status (ViewDecoder::*)(const Record&);
  struct RecordRule {
    IdRule id = IdRule::zero;
    // A null handler is how `run` recognises a number that is not a record.
    Handler handler = nullptr;  // null for numbers that are not records
  };
  // Indexed directly by record number, so the table has one entry per number up to the last record
  // number.
  static const std::array<RecordRule, wire::kLastRecordNumber + 1>& rules();

  Status open_container(const Record& record);
  Status open_menu_bar(const Record& record);
  Status close_container(const Record& record);
  Status text(const Record& record);
  Status button(const Record& record);
  Status checkbox(const Record& record);
  Status flag_control(const Record& record);
  Status field(const Record& record);
  Status list_item(const Record& record);
  Status menu_button(const Record& record);
  Status autocomplete_field(const Record& record);
  Status canvas(const Record& record);
  Status reference(const Record& record);
  Status reference_text(const Record& record);
  Status palette(const Record& record);

  // Shared by both container openers; `menus` is empty unless a menu bar is opening.
  Status open(RecordType type, std::vector<MenuEntry> menus);
  // Appends to the innermost open container; with none open the node is
  // dropped and the view rejected.
  Status push_child(ViewNode node);

  // The innermost container is at the back.
  std::vector<OpenContainer> stack_;
  // Set only when the outermost container closes. Once it is set, `open` and `palette` refuse any
  // further use.
  std::optional<ViewNode> root_;
  Palette palette_;
  // Kept apart from `palette_` because an empty palette record changes no slot, yet a second
  // palette record must still be rejected.
  bool palette_seen_ = false;
  RecordCounter counter_;
  // The type of the last record applied successfully. `reference_text` uses it to require that it
  // directly follows a reference.
  std::optional<RecordType> previous_;
};

const std::array<ViewDecoder::RecordRule, wire::kLastRecordNumber + 1>& ViewDecoder::rules() {
  // Built once on first use, and the language makes that initialisation thread-safe. Numbers never
  // passed to `set` keep a null handler.
  static const std::array<RecordRule, wire::kLastRecordNumber + 1> kRules = [] {
    std::array<RecordRule, wire::kLastRecordNumber + 1> table{};
    auto set = [&table](RecordType type, IdRule id, Handler handler) {
      table[static_cast<std::size_t>(type)] = RecordRule{id, handler};
    };
    set(RecordType::open_column, IdRule::zero, &ViewDecoder::open_container);
    set(RecordType::open_row, IdRule::zero, &ViewDecoder::open_container);
    set(RecordType::open_list, IdRule::zero, &ViewDecoder::open_container);
    set(RecordType::open_menu_bar, IdRule::zero, &ViewDecoder::open_menu_bar);
    set(RecordType::close_column, IdRule::zero, &ViewDecoder::close_container);
    set(RecordType::close_row, IdRule::zero, &ViewDecoder::close_container);
    set(RecordType::close_list, IdRule::zero, &ViewDecoder::close_container);
    set(RecordType::close_menu_bar, IdRule::zero, &ViewDecoder::close_container);
    set(RecordType::text, IdRule::zero, &ViewDecoder::text);
    set(RecordType::button, IdRule::set, &ViewDecoder::button);
    set(RecordType::checkbox, IdRule::set, &ViewDecoder::checkbox);
    set(RecordType::flag_control, IdRule::set, &ViewDecoder::flag_control);
    set(RecordType::field, IdRule::set, &ViewDecoder::field);
    set(RecordType::list_item, IdRule::set, &ViewDecoder::list_item);
    set(RecordType::menu_button, IdRule::set, &ViewDecoder::menu_button);
    set(RecordType::autocomplete_field, IdRule::set, &ViewDecoder::autocomplete_field);
    set(RecordType::canvas, IdRule::set, &ViewDecoder::canvas);
    set(RecordType::reference, IdRule::zero, &ViewDecoder::reference);
    set(RecordType::reference_text, IdRule::zero, &ViewDecoder::reference_text);
    set(RecordType::palette, IdRule::zero, &ViewDecoder::palette);
    return table;
  }();
  return kRules;
}

tl::expected<ViewNode, DecodeError> ViewDecoder::run(std::span<const std::uint8_t> bytes) {
  // Shorter input and input with other leading bytes both report bad_magic.
  if (bytes.size() < wire::kMagic.size() ||
      !std::equal(wire::kMagic.begin(), wire::kMagic.end(), bytes.begin())) {
    return fail(DecodeError::bad_magic);
  }
  // The magic followed by nothing has its own error, distinct from a truncated record.
  if (bytes.size() == wire::kMagic.size()) return fail(DecodeError::no_records);
  // The stack never grows past kMaxOpenContainers, so this one reservation means it never
  // reallocates.
  stack_.reserve(wire::kMaxOpenContainers);

  PayloadReader input(bytes.subspan(wire::kMagic.size()));
  while (!input.at_end()) {
    // Trailing bytes are never ignored: whatever remains must be whole records.
    if (input.remaining() < wire::kRecordHeaderSize) return fail(DecodeError::truncated);
    // These dereferences are unchecked because the header-size check above guarantees the bytes
    // are there.
    const std::uint8_t number = *input.u8();
    const std::uint32_t id = *input.u32();
    const std::uint32_t length = *input.u32();
    // `bytes` refuses a length beyond what remains, so a length near the u32 maximum simply
    // reports truncated.
    const auto payload = input.bytes(length);
    if (!payload) return fail(DecodeError::truncated);

    // The step is taken only after the record is fully framed, and before its number is checked.
    // Its index is carried in the Record.
    const auto index = counter_.take();
    if (!index) return fail(DecodeError::too_many_steps);
    // The bound is checked before the table is indexed, so an out-of-range number never reads
    // outside it.
    if (number > wire::kLastRecordNumber || rules()[number].handler == nullptr) {
      return fail(DecodeError::unknown_record);
    }
    const RecordRule& rule = rules()[number];
    // For example, a button with id 0, or a column with id 5, is bad_id.
    if ((rule.id == IdRule::zero) != (id == 0)) return fail(DecodeError::bad_id);

    const Record record{static_cast<RecordType>(number), id, *index, *payload};
    // Calls the member function the table names for this record, on this decoder.
    if (auto applied = (this->*rule.handler)(record); !applied) return fail(applied.error());
    // Updated only after the handler succeeds; any failure ends the whole decode.
    previous_ = record.type;
  }

  // For example, a column that is never closed, or input holding only a palette record, leaves the
  // view incomplete.
  if (!stack_.empty() || !root_) return fail(DecodeError::incomplete_view);
  ViewNode tree{Root{palette_, std::move(*root_)}};
  // Ids are checked only once the whole tree exists. Whatever error `validate_view_ids` gives is
  // returned as it is.
  if (auto ids = validate_view_ids(tree); !ids) return fail(ids.error());
  return tree;
}

Status ViewDecoder::open(RecordType type, std::vector<MenuEntry> menus) {
  // One top-level container per view: nothing opens once it has closed.
  if (root_) return fail(DecodeError::misplaced_record);
  // Opening a container while kMaxOpenContainers are already open is too_deep.
  if (stack_.size() >= wire::kMaxOpenContainers) return fail(DecodeError::too_deep);
  stack_.push_back(OpenContainer{type, {}, std::move(menus)});
  return {};
}

Status ViewDecoder::open_container(const Record& record) {
  // Column, row and list open and close records carry no payload.
  if (!record.payload.empty()) return fail(DecodeError::bad_payload);
  return open(record.type, {});
}

Status ViewDecoder::open_menu_bar(const Record& record) {
  // Placement and depth are checked before the menus are decoded. A misplaced menu bar therefore
  // reports the placement error, not one from its menu payload.
  if (root_) return fail(DecodeError::misplaced_record);
  if (stack_.size() >= wire::kMaxOpenContainers) return fail(DecodeError::too_deep);
  PayloadReader payload(record.payload);
  const auto count = read_u32(payload);
  if (!count) return fail(count.error());
  // A menu bar must have at least one menu.
  if (*count == 0) return fail(DecodeError::bad_payload);
  // Decoding starts at menu depth 0. Every entry, nested or not, spends a step from the same
  // counter as the records.
  auto menus = decode_menu_entries(payload, *count, 0, counter_);
  if (!menus) return fail(menus.error());
  // Bytes left after the last entry make the payload invalid.
  if (!payload.at_end()) return fail(DecodeError::bad_payload);
  return open(record.type, std::move(*menus));
}

Status ViewDecoder::close_container(const Record& record) {
  // Maps each close record to the open record it must match.
  static constexpr std::pair<RecordType, RecordType> kOpenerOf[] = {
      {RecordType::close_column, RecordType::open_column},
      {RecordType::close_row, RecordType::open_row},
      {RecordType::close_list, RecordType::open_list},
      {RecordType::close_menu_bar, RecordType::open_menu_bar},
  };
  if (!record.payload.empty()) return fail(DecodeError::bad_payload);
  // Only the four close types reach this handler, so the search always finds an entry.
  const auto* pair = std::find_if(std::begin(kOpenerOf), std::end(kOpenerOf),
                                  [&](const auto& entry) { return entry.first == record.type; });
  // For example, open_row followed by close_column is misplaced.
  if (stack_.empty() || stack_.back().opened_by != pair->second)
    return fail(DecodeError::misplaced_record);

  OpenContainer& open = stack_.back();
  ViewNode node;
  switch (open.opened_by) {
    case RecordType::open_column:
      node = Column{std::move(open.children)};
      break;
    case RecordType::open_row:
      node = Row{std::move(open.children)};
      break;
    case RecordType::open_list:
      node = List{std::move(open.children)};
      break;
    default:
      // A menu bar wraps exactly one child, which becomes its content. Its menus are the ones
      // decoded when it opened.
      if (open.children.size() != 1) return fail(DecodeError::misplaced_record);
      node = MenuBar{std::move(open.children.front()), std::move(open.menus)};
      break;
  }
  // Popped only after the children have been moved out of `open`, which refers into the stack.
  stack_.pop_back();
  // The outermost close becomes the root; from then on nothing else may open.
  if (stack_.empty()) {
    root_ = std::move(node);
    return {};
  }
  return push_child(std::move(node));
}

Status ViewDecoder::push_child(ViewNode node) {
  // A leaf record that arrives with no container open ends up here.
  if (stack_.empty()) return fail(DecodeError::misplaced_record);
  stack_.back().children.push_back(std::move(node));
  return {};
}

Status ViewDecoder::text(const Record& record) {
  PayloadReader payload(record.payload);
  // Text styles are 0 to 4.
  const auto style = read_below(payload, 5);
  if (!style) return fail(style.error());
  auto text = read_rest(payload);
  if (!text) return fail(text.error());
  return push_child(Text{*style, std::move(*text)});
}

// Buttons, check boxes and flag controls share one layout: two small bytes
// and the label.
struct LabelledPayload {
  // Its range is set by the caller; `second` is always 0 or 1.
  std::uint8_t first;
  std::uint8_t second;
  std::string label;
};

tl::expected<LabelledPayload, DecodeError> read_labelled(const Record& record,
                                                         std::uint8_t first_limit) {
  PayloadReader payload(record.payload);
  const auto first = read_below(payload, first_limit);
  if (!first) return fail(first.error());
  const auto second = read_below(payload, 2);
  if (!second) return fail(second.error());
  auto label = read_rest(payload);
  if (!label) return fail(label.error());
  return LabelledPayload{*first, *second, std::move(*label)};
}

Status ViewDecoder::button(const Record& record) {
  // Button styles are 0 to 2, and the second byte becomes a bool.
  auto parts = read_labelled(record, 3);
  if (!parts) return fail(parts.error());
  return push_child(Button{record.id, static_cast<ButtonStyle>(parts->first), parts->second != 0,
                           std::move(parts->label)});
}

Status ViewDecoder::checkbox(const Record& record) {
  // Check states are 0 to 2.
  auto parts = read_labelled(record, 3);
  if (!parts) return fail(parts.error());
  return push_child(Checkbox{record.id, static_cast<CheckState>(parts->first), parts->second != 0,
                             std::move(parts->label)});
}

Status ViewDecoder::flag_control(const Record& record) {
  // For flag controls, both bytes are booleans.
  auto parts = read_labelled(record, 2);
  if (!parts) return fail(parts.error());
  return push_child(
      FlagControl{record.id, parts->first != 0, parts->second != 0, std::move(parts->label)});
}

Status ViewDecoder::field(const Record& record) {
  PayloadReader payload(record.payload);
  // Two flag bits: bit 1 becomes the first bool, bit 0 the second. For example, flags 2 gives true
  // and false.
  const auto flags = read_below(payload, 4);
  if (!flags) return fail(flags.error());
  // The value is length-prefixed; the placeholder takes the rest of the payload.
  const auto value_length = read_u32(payload);
  if (!value_length) return fail(value_length.error());
  auto value = read_string(payload, *value_length);
  if (!value) return fail(value.error());
  auto placeholder = read_rest(payload);
  if (!placeholder) return fail(placeholder.error());
  return push_child(Field{record.id, (*flags & 0x2) != 0, (*flags & 0x1) != 0, std::move(*value),
                          std::move(*placeholder)});
}

Status ViewDecoder::list_item(const Record& record) {
  // List items are allowed only as direct children of a list.
  if (stack_.empty() || stack_.back().opened_by != RecordType::open_list) {
    return fail(DecodeError::misplaced_record);
  }
  PayloadReader payload(record.payload);
  const auto flags = read_below(payload, 16);
  if (!flags) return fail(flags.error());
  // Bit 0x4 requires bit 0x2. For example, flags 6 passes and flags 4 is bad_payload.
  if ((*flags & 0x4) != 0 && (*flags & 0x2) == 0) return fail(DecodeError::bad_payload);
  auto text = read_rest(payload);
  if (!text) return fail(text.error());
  // The bools are taken from bits 0x2, 0x4, 0x8 and 0x1, in that order.
  return push_child(ListItem{(*flags & 0x2) != 0, (*flags & 0x4) != 0, (*flags & 0x8) != 0,
                             (*flags & 0x1) != 0, record.id, std::move(*text)});
}

Status ViewDecoder::menu_button(const Record& record) {
  PayloadReader payload(record.payload);
  const auto flag = read_below(payload, 2);
  if (!flag) return fail(flag.error());
  const auto label_length = read_u32(payload);
  if (!label_length) return fail(label_length.error());
  auto label = read_string(payload, *label_length);
  if (!label) return fail(label.error());
  const auto count = read_u32(payload);
  if (!count) return fail(count.error());
  // A menu button with no entries is rejected.
  if (*count == 0) return fail(DecodeError::bad_payload);
  auto menu = decode_menu_entries(payload, *count, 0, counter_);
  if (!menu) return fail(menu.error());
  if (!payload.at_end()) return fail(DecodeError::bad_payload);
  return push_child(MenuButton{record.id, *flag != 0, std::move(*label), std::move(*menu)});
}

Status ViewDecoder::autocomplete_field(const Record& record) {
  PayloadReader payload(record.payload);
  const auto flag = read_below(payload, 2);
  if (!flag) return fail(flag.error());
  const auto first_length = read_u32(payload);
  if (!first_length) return fail(first_length.error());
  const auto second_length = read_u32(payload);
  if (!second_length) return fail(second_length.error());
  const auto count = read_u32(payload);
  if (!count) return fail(count.error());
  // The count is checked before any string is read, so an impossible claim fails early.
  if (*count == 0) return fail(DecodeError::bad_payload);
  // The record's index is below kMaxSteps, so the subtraction cannot wrap.
  if (*count > wire::kMaxSteps - 1 - record.index) return fail(DecodeError::too_many_steps);
  auto first = read_string(payload, *first_length);
  if (!first) return fail(first.error());
  auto second = read_string(payload, *second_length);
  if (!second) return fail(second.error());

  std::vector<AutocompleteEntry> entries;
  // Each entry needs at least its two lengths, so the payload bounds the
  // reservation whatever the count claims.
  entries.reserve(std::min<std::size_t>(*count, payload.remaining() / 8));
  for (std::uint32_t i = 0; i < *count; ++i) {
    // The counter now stands at record.index + 1, so given the bound above, these steps fit in
    // what remains.
    if (!counter_.take()) return fail(DecodeError::too_many_steps);
    const auto a = read_u32(payload);
    if (!a) return fail(a.error());
    const auto b = read_u32(payload);
    if (!b) return fail(b.error());
    auto entry_first = read_string(payload, *a);
    if (!entry_first) return fail(entry_first.error());
    auto entry_second = read_string(payload, *b);
    if (!entry_second) return fail(entry_second.error());
    entries.push_back(AutocompleteEntry{std::move(*entry_first), std::move(*entry_second)});
  }
  // Bytes left after the last entry are rejected.
  if (!payload.at_end()) return fail(DecodeError::bad_payload);
  return push_child(AutocompleteField{record.id, *flag != 0, std::move(*first), std::move(*second),
                                      std::move(entries)});
}

Status ViewDecoder::canvas(const Record& record) {
  // The size is bounded on both sides. The lower bound is what lets the count below be read
  // unchecked.
  if (record.payload.size() < wire::kCanvasHeaderSize ||
      record.payload.size() > wire::kMaxCanvasPayload) {
    return fail(DecodeError::bad_payload);
  }
  PayloadReader payload(record.payload);
  const auto width = read_side(payload);
  if (!width) return fail(width.error());
  const auto height = read_side(payload);
  if (!height) return fail(height.error());
  const std::uint32_t count = *payload.u32();
  // The rest must be exactly `count` regions. The product is formed in size_t, so it cannot wrap
  // in 32 bits.
  if (count > wire::kMaxCanvasRegions ||
      payload.remaining() != std::size_t{count} * wire::kRegionSize) {
    return fail(DecodeError::bad_payload);
  }
  std::vector<Region> regions;
  regions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A braced initialiser evaluates its elements left to right, so the five u32 values fill the
    // fields in declaration order. A region with x = 0xffffffff and width 1 would wrap to 0 in 32
    // bits, which is why the sums below are taken in 64 bits.
    Region region{*payload.u32(), *payload.u32(), *payload.u32(), *payload.u32(), *payload.u32()};
    // Sums in 64 bits: x and y may be anything a u32 holds.
    if (region.width == 0 || region.height == 0 ||
        std::uint64_t{region.x} + region.width > *width ||
        std::uint64_t{region.y} + region.height > *height) {
      return fail(DecodeError::bad_payload);
    }
    regions.push_back(region);
  }
  return push_child(Canvas{record.id, *width, *height, std::move(regions)});
}

Status ViewDecoder::reference(const Record& record) {
  // The size must match exactly, which is why each fixed read below, including width and height,
  // can rely on its bytes being present.
  if (record.payload.size() != wire::kReferencePayloadSize) return fail(DecodeError::bad_payload);
  PayloadReader payload(record.payload);
  Reference node;
  node.value_a = *payload.u64();
  node.value_b = *payload.u32();
  node.id_a = Uint128{*payload.u64(), *payload.u64()};
  node.id_b = Uint128{*payload.u64(), *payload.u64()};
  // All four values must be nonzero.
  if (node.value_a == 0 || node.value_b == 0 || node.id_a.is_zero() || node.id_b.is_zero()) {
    return fail(DecodeError::bad_payload);
  }
  const auto width = read_side(payload);
  if (!width) return fail(width.error());
  const auto height = read_side(payload);
  if (!height) return fail(height.error());
  node.width = *width;
  node.height = *height;
  return push_child(std::move(node));
}

Status ViewDecoder::reference_text(const Record& record) {
  // Only directly after the reference it belongs to; that also rules out a
  // second text for the same reference.
  if (previous_ != RecordType::reference) return fail(DecodeError::misplaced_record);
  // The text is limited to kMaxReferenceText bytes, checked before the copy.
  if (record.payload.size() > wire::kMaxReferenceText) return fail(DecodeError::bad_payload);
  PayloadReader payload(record.payload);
  auto text = read_rest(payload);
  if (!text) return fail(text.error());
  Reference* target = nullptr;
  // Because the previous record was a reference, the last child of the innermost container is that
  // reference.
  if (!stack_.empty() && !stack_.back().children.empty()) {
    target = stack_.back().children.back().as<Reference>();
  }
  // A text already present on the reference also makes the record misplaced.
  if (target == nullptr || target->text) return fail(DecodeError::misplaced_record);
  target->text = std::move(*text);
  return {};
}

Status ViewDecoder::palette(const Record& record) {
  // Once per view, even when the first one was empty, and only before any
  // container opens.
  if (palette_seen_ || root_ || !stack_.empty()) return fail(DecodeError::misplaced_record);
  palette_seen_ = true;
  // Each entry is a slot byte followed by a u32 colour. Requiring a whole number of entries lets
  // both reads go unchecked.
  if (record.payload.size() % wire::kPaletteEntrySize != 0) return fail(DecodeError::bad_payload);
  PayloadReader payload(record.payload);
  std::array<bool, Palette::kSlotCount> listed{};
  while (!payload.at_end()) {
    const std::uint8_t slot = *payload.u8();
    const std::uint32_t colour = *payload.u32();
    // For example, slot 27, or the same slot listed twice, is bad_payload.
    if (slot >= Palette::kSlotCount || listed[slot]) return fail(DecodeError::bad_payload);
    listed[slot] = true;
    // Slots the record does not list keep their default colours.
    palette_.slots[slot] = colour;
  }
  return {};
}

}  // namespace

tl::expected<std::vector<MenuEntry>, DecodeError> decode_menu_entries(PayloadReader& payload,
                                                                      std::uint32_t count,
                                                                      unsigned depth,
                                                                      RecordCounter& counter) {
  // The depth bound also bounds this function's recursion.
  if (depth > wire::kMaxMenuDepth) return fail(DecodeError::too_deep);
  // Rejects the whole count up front, before any entry is read. Each entry still takes its own
  // step below.
  if (count > counter.remaining()) return fail(DecodeError::too_many_steps);

  std::vector<MenuEntry> entries;
  // Every entry is at least its tag byte.
  entries.reserve(std::min<std::size_t>(count, payload.remaining()));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!counter.take()) return fail(DecodeError::too_many_steps);
    const auto tag = payload.u8();
    if (!tag) return fail(DecodeError::bad_payload);
    // Any tag other than item, separator or submenu falls to bad_payload.
    switch (static_cast<wire::MenuTag>(*tag)) {
      case wire::MenuTag::item: {
        const auto id = read_u32(payload);
        if (!id) return fail(id.error());
        // A menu item's id must be nonzero.
        if (*id == 0) return fail(DecodeError::bad_id);
        // Three flag bits, taken in the order 0x2, 0x1, 0x4.
        const auto flags = read_below(payload, 8);
        if (!flags) return fail(flags.error());
        const auto label_length = read_u32(payload);
        if (!label_length) return fail(label_length.error());
        auto label = read_string(payload, *label_length);
        if (!label) return fail(label.error());
        entries.push_back(MenuEntry{MenuEntry::Item{std::move(*label), *id, (*flags & 0x2) != 0,
                                                    (*flags & 0x1) != 0, (*flags & 0x4) != 0}});
        break;
      }
      case wire::MenuTag::separator:
        entries.push_back(MenuEntry{MenuEntry::Separator{}});
        break;
      case wire::MenuTag::submenu: {
        const auto flag = read_below(payload, 2);
        if (!flag) return fail(flag.error());
        const auto label_length = read_u32(payload);
        if (!label_length) return fail(label_length.error());
        auto label = read_string(payload, *label_length);
        if (!label) return fail(label.error());
        const auto child_count = read_u32(payload);
        if (!child_count) return fail(child_count.error());
        // A submenu with no children is rejected.
        if (*child_count == 0) return fail(DecodeError::bad_payload);
        // Recurses one level deeper, sharing the same counter.
        auto children = decode_menu_entries(payload, *child_count, depth + 1, counter);
        if (!children) return fail(children.error());
        entries.push_back(
            MenuEntry{MenuEntry::Submenu{std::move(*label), std::move(*children), *flag != 0}});
        break;
      }
      default:
        return fail(DecodeError::bad_payload);
    }
  }
  return entries;
}

tl::expected<ViewNode, DecodeError> decode_view(std::span<const std::uint8_t> bytes) {
  // Builds a fresh decoder for each call, since its state only accumulates.
  return ViewDecoder{}.run(bytes);
}

}  // namespace tovanel::runtime
