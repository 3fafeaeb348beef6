/*
 * Tests the view decoder by building byte streams with `ViewWriter` and `Payload`, or by hand, and
 * passing them to `decode_view`. Each table of `Rejection` cases is instantiated as its own suite
 * of `RejectedView`, which only checks which `DecodeError` comes back. The `DecodeView` tests
 * check decoded trees instead: the default and overridden palette, every limit accepted at exactly
 * its boundary, and a full tree read from hand-built bytes and then written back. The last test
 * calls `decode_menu_entries` directly with a `RecordCounter` to pin how entries are counted and
 * where reading stops.
 */
#include "runtime/view_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace tovanel::runtime {
namespace {

using testing::encode;
using testing::Payload;
using testing::RecordType;
using testing::view_of;

using Script = std::function<void(ViewWriter&)>;

// A view whose one column holds whatever `body` writes.
std::vector<std::uint8_t> in_column(const Script& body) {
  // Puts the records written by `body` between `open_column` and `close_column`, so they sit
  // inside one root container. With an empty body this gives the smallest view the decoder
  // accepts. The two column records count as two of the view's steps, which `column_of_texts`
  // relies on.
  ViewWriter writer;
  writer.record(RecordType::open_column);
  body(writer);
  writer.record(RecordType::close_column);
  return writer.bytes();
}

// No wrapping, for cases that must control the top-level records themselves, such as palette
// placement or a missing root container.
std::vector<std::uint8_t> script(const Script& body) {
  ViewWriter writer;
  body(writer);
  return writer.bytes();
}

// Bytes exactly as given, with no magic in front, for the framing cases that never get past the
// magic check.
std::vector<std::uint8_t> raw(std::initializer_list<std::uint8_t> bytes) {
  return bytes;
}

// Prefixes the four magic bytes that `decode_view` expects. Every byte in `rest` is then read as
// record data.
std::vector<std::uint8_t> with_magic(std::initializer_list<std::uint8_t> rest) {
  std::vector<std::uint8_t> bytes{'T', 'N', 'V', '2'};
  bytes.insert(bytes.end(), rest);
  return bytes;
}

// A reference payload that passes every check: u64, u32, four u64 and two u32, 52 bytes in all.
// That is why "reference of 51 bytes" is one short. Each "reference … 0" case zeroes one field of
// this layout. The fourth and fifth u64 are zero here and are accepted that way.
Payload reference_payload() {
  return Payload().u64(1).u32(2).u64(3).u64(0).u64(0).u64(4).u32(10).u32(20);
}

// A menu nested `levels` deep: submenus down to one item.
Payload nested_menu(int levels) {
  // Each level above the last adds a submenu entry: tag 3, flag byte 0, sized title "s" and a
  // child count of 1. The innermost level is an item with tag 1, id 99, flags 0 and label "leaf".
  // So `nested_menu(1)` is the item alone and `nested_menu(8)` is seven submenus around it. The
  // caller must supply the menu button's own header and its top entry count.
  Payload payload;
  for (int level = 1; level < levels; ++level) payload.u8(3).u8(0).sized("s").u32(1);
  payload.u8(1).u32(99).u8(0).sized("leaf");
  return payload;
}

// One expected refusal. `name` labels the parameter, `bytes` is the whole input to `decode_view`,
// and `error` is the reason the decoder must give.
struct Rejection {
  const char* name;
  std::vector<std::uint8_t> bytes;
  DecodeError error;
};

// Found by googletest through argument-dependent lookup, so a failing parameter prints as its name
// rather than as a dump of its byte vector.
void PrintTo(const Rejection& rejection, std::ostream* out) {
  *out << rejection.name;
}

class RejectedView : public ::testing::TestWithParam<Rejection> {};

// Comparing the `to_string` forms makes a failure show both error names instead of raw enum
// values.
TEST_P(RejectedView, IsRefusedForItsReason) {
  const auto decoded = decode_view(GetParam().bytes);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(to_string(decoded.error()), to_string(GetParam().error));
}

// The magic is checked before anything else, so an empty input and a three-byte input both give
// `bad_magic`, not `truncated`. Magic with nothing after it gives `no_records`. "Header cut short"
// supplies eight bytes after the magic, where "other magic" supplies nine. A declared payload
// length of 0xffffffff must come out as `truncated`, like a length of 5 with only two bytes left.
const Rejection kFraming[] = {
    {"empty", raw({}), DecodeError::bad_magic},
    {"short magic", raw({'T', 'N', 'V'}), DecodeError::bad_magic},
    {"other magic", raw({'T', 'N', 'V', '1', 1, 0, 0, 0, 0, 0, 0, 0, 0}), DecodeError::bad_magic},
    {"magic alone", with_magic({}), DecodeError::no_records},
    {"header cut short", with_magic({1, 0, 0, 0, 0, 0, 0, 0}), DecodeError::truncated},
    {"payload past the end", with_magic({2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 'a'}),
     DecodeError::truncated},
    {"huge payload length", with_magic({2, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0}),
     DecodeError::truncated},
    {"trailing byte",
     [] {
       // A complete, valid one-column view followed by one extra zero byte. That byte is not
       // ignored: the whole input is refused as `truncated`.
       auto bytes = encode(view_of(Column{}));
       bytes.push_back(0);
       return bytes;
     }(),
     DecodeError::truncated},
};
INSTANTIATE_TEST_SUITE_P(Framing, RejectedView, ::testing::ValuesIn(kFraming));

// Record types 0, 18, 19 and 23 are refused as unknown. Text records and container records must
// carry id 0. Controls such as buttons must carry a nonzero id.
const Rejection kRecordRules[] = {
    {"record 0", in_column([](ViewWriter& w) { w.record(RecordType{0}); }),
     DecodeError::unknown_record},
    {"record 18", in_column([](ViewWriter& w) { w.record(RecordType{18}); }),
     DecodeError::unknown_record},
    {"record 19", in_column([](ViewWriter& w) { w.record(RecordType{19}); }),
     DecodeError::unknown_record},
    {"record 23", in_column([](ViewWriter& w) { w.record(RecordType{23}); }),
     DecodeError::unknown_record},
    {"text with an id",
     in_column([](ViewWriter& w) { w.record(RecordType::text, 7, Payload().u8(0)); }),
     DecodeError::bad_id},
    {"button without id",
     in_column([](ViewWriter& w) { w.record(RecordType::button, 0, Payload().u8(0).u8(0)); }),
     DecodeError::bad_id},
    {"column with an id", script([](ViewWriter& w) {
       // A container open with id 1 gives `bad_id` even though the container is otherwise well
       // formed.
       w.record(RecordType::open_column, 1).record(RecordType::close_column);
     }),
     DecodeError::bad_id},
    {"open with payload", script([](ViewWriter& w) {
       // Container open and close records must have empty payloads. A single extra byte on either
       // one gives `bad_payload`.
       w.record(RecordType::open_column, 0, Payload().u8(0)).record(RecordType::close_column);
     }),
     DecodeError::bad_payload},
    {"close with payload", script([](ViewWriter& w) {
       w.record(RecordType::open_column).record(RecordType::close_column, 0, Payload().u8(0));
     }),
     DecodeError::bad_payload},
    {"text without style", in_column([](ViewWriter& w) { w.record(RecordType::text); }),
     DecodeError::bad_payload},
    {"text style 5",
     in_column([](ViewWriter& w) { w.record(RecordType::text, 0, Payload().u8(5)); }),
     DecodeError::bad_payload},
    {"button style 3",
     in_column([](ViewWriter& w) { w.record(RecordType::button, 1, Payload().u8(3).u8(0)); }),
     DecodeError::bad_payload},
    {"button disabled 2",
     in_column([](ViewWriter& w) { w.record(RecordType::button, 1, Payload().u8(0).u8(2)); }),
     DecodeError::bad_payload},
    {"button of one byte",
     in_column([](ViewWriter& w) { w.record(RecordType::button, 1, Payload().u8(0)); }),
     DecodeError::bad_payload},
    {"checkbox state 3",
     in_column([](ViewWriter& w) { w.record(RecordType::checkbox, 1, Payload().u8(3).u8(0)); }),
     DecodeError::bad_payload},
    {"flag control flag 2",
     in_column([](ViewWriter& w) { w.record(RecordType::flag_control, 1, Payload().u8(2).u8(0)); }),
     DecodeError::bad_payload},
    {"field flags 4",
     in_column([](ViewWriter& w) { w.record(RecordType::field, 1, Payload().u8(4).sized("")); }),
     DecodeError::bad_payload},
    {"field value past payload", in_column([](ViewWriter& w) {
       // A field payload is a flag byte, a length-prefixed value, and then placeholder text
       // filling the rest. Here the value claims 4 bytes but only 3 follow.
       w.record(RecordType::field, 1, Payload().u8(0).u32(4).text("abc"));
     }),
     DecodeError::bad_payload},
    {"field value length wraps", in_column([](ViewWriter& w) {
       // A value length of 0xfffffffc must be refused against the bytes actually present. It must
       // not be accepted if adding it to the current position wraps around.
       w.record(RecordType::field, 1, Payload().u8(0).u32(0xfffffffc).text("abc"));
     }),
     DecodeError::bad_payload},
    {"list item flags 16", script([](ViewWriter& w) {
       // List item flags 16 is refused. Flags 4 (bit 2 alone) is refused below, while flags 6
       // (bits 1 and 2) is accepted in `AcceptsEveryLimitExactly`.
       w.record(RecordType::open_list)
           .record(RecordType::list_item, 1, Payload().u8(16))
           .record(RecordType::close_list);
     }),
     DecodeError::bad_payload},
    {"list item bit 2 without bit 1", script([](ViewWriter& w) {
       w.record(RecordType::open_list)
           .record(RecordType::list_item, 1, Payload().u8(4))
           .record(RecordType::close_list);
     }),
     DecodeError::bad_payload},
    {"menu button without entries", in_column([](ViewWriter& w) {
       // A menu button payload is a flag byte, a sized title, a u32 entry count and then the
       // entries. A count of zero is refused.
       w.record(RecordType::menu_button, 1, Payload().u8(0).sized("m").u32(0));
     }),
     DecodeError::bad_payload},
    {"menu button trailing byte", in_column([](ViewWriter& w) {
       // One separator entry (tag 2) is read, and then the zero byte left over makes the payload
       // invalid. Entry decoding stops after the counted entries, so the menu button itself must
       // require the payload to end there.
       w.record(RecordType::menu_button, 1, Payload().u8(0).sized("m").u32(1).u8(2).u8(0));
     }),
     DecodeError::bad_payload},
    {"menu button entries missing", in_column([](ViewWriter& w) {
       w.record(RecordType::menu_button, 1, Payload().u8(0).sized("m").u32(2).u8(2));
     }),
     DecodeError::bad_payload},
    {"menu entry tag 4", in_column([](ViewWriter& w) {
       // Entry tags 1, 2 and 3 decode as item, separator and submenu, as
       // `ReadsEveryFieldFromTheWire` shows. Tag 4 is refused.
       w.record(RecordType::menu_button, 1, Payload().u8(0).sized("m").u32(1).u8(4));
     }),
     DecodeError::bad_payload},
    {"menu item flags 8", in_column([](ViewWriter& w) {
       // An item entry is tag 1, a u32 id, a flag byte and a sized label. Flags 8 is outside what
       // is accepted.
       w.record(RecordType::menu_button, 1,
                Payload().u8(0).sized("m").u32(1).u8(1).u32(2).u8(8).sized("i"));
     }),
     DecodeError::bad_payload},
    {"menu item id 0", in_column([](ViewWriter& w) {
       w.record(RecordType::menu_button, 1,
                Payload().u8(0).sized("m").u32(1).u8(1).u32(0).u8(0).sized("i"));
     }),
     DecodeError::bad_id},
    {"empty submenu", in_column([](ViewWriter& w) {
       w.record(RecordType::menu_button, 1,
                Payload().u8(0).sized("m").u32(1).u8(3).u8(0).sized("s").u32(0));
     }),
     DecodeError::bad_payload},
    {"menus nine levels deep", in_column([](ViewWriter& w) {
       // `nested_menu(9)` gives nine levels under the menu button and is refused as `too_deep`.
       // Eight levels are accepted below.
       w.record(RecordType::menu_button, 1,
                Payload().u8(0).sized("m").u32(1).text(
                    std::string(reinterpret_cast<const char*>(nested_menu(9).bytes().data()),
                                nested_menu(9).bytes().size())));
     }),
     DecodeError::too_deep},
    {"autocomplete without entries", in_column([](ViewWriter& w) {
       // An autocomplete payload is a flag byte, two u32 text lengths and a u32 entry count. Then
       // come the two texts and, for each entry, two u32 lengths followed by their bytes. An entry
       // count of zero is refused.
       w.record(RecordType::autocomplete_field, 1, Payload().u8(0).u32(0).u32(0).u32(0));
     }),
     DecodeError::bad_payload},
    {"autocomplete trailing byte", in_column([](ViewWriter& w) {
       w.record(RecordType::autocomplete_field, 1,
                Payload().u8(0).u32(0).u32(0).u32(1).sized("").sized("").u8(0));
     }),
     DecodeError::bad_payload},
    {"autocomplete first past payload", in_column([](ViewWriter& w) {
       // The first text claims 9 bytes but only "ab" follows, so it runs past the payload.
       w.record(RecordType::autocomplete_field, 1, Payload().u8(0).u32(9).u32(0).u32(1).text("ab"));
     }),
     DecodeError::bad_payload},
    {"canvas too short",
     in_column([](ViewWriter& w) { w.record(RecordType::canvas, 1, Payload().u32(1).u32(1)); }),
     DecodeError::bad_payload},
    {"canvas width 0", in_column([](ViewWriter& w) {
       // A canvas payload is width, height and region count as u32, followed by 20 bytes per
       // region. A zero width is refused.
       w.record(RecordType::canvas, 1, Payload().u32(0).u32(1).u32(0));
     }),
     DecodeError::bad_payload},
    {"canvas height 4097", in_column([](ViewWriter& w) {
       w.record(RecordType::canvas, 1, Payload().u32(1).u32(4097).u32(0));
     }),
     DecodeError::bad_payload},
    {"canvas 1025 regions", in_column([](ViewWriter& w) {
       w.record(RecordType::canvas, 1, Payload().u32(10).u32(10).u32(1025).zeros(1025 * 20));
     }),
     DecodeError::bad_payload},
    {"canvas region count disagrees", in_column([](ViewWriter& w) {
       w.record(RecordType::canvas, 1, Payload().u32(10).u32(10).u32(1));
     }),
     DecodeError::bad_payload},
    {"canvas region of width 0", in_column([](ViewWriter& w) {
       // A region is five u32 values: x, y, width, height and one more. A zero width is refused,
       // as shown here.
       w.record(RecordType::canvas, 1,
                Payload().u32(10).u32(10).u32(1).u32(0).u32(0).u32(0).u32(1).u32(0));
     }),
     DecodeError::bad_payload},
    {"canvas region one past the right edge", in_column([](ViewWriter& w) {
       // x 6 plus width 5 is 11, past a canvas width of 10. The boundary case below shows that
       // ending exactly on the edge is accepted.
       w.record(RecordType::canvas, 1,
                Payload().u32(10).u32(10).u32(1).u32(6).u32(0).u32(5).u32(1).u32(0));
     }),
     DecodeError::bad_payload},
    {"canvas region one past the bottom", in_column([](ViewWriter& w) {
       w.record(RecordType::canvas, 1,
                Payload().u32(10).u32(10).u32(1).u32(0).u32(9).u32(1).u32(2).u32(0));
     }),
     DecodeError::bad_payload},
    {"canvas region x + width wraps 32 bits", in_column([](ViewWriter& w) {
       // 0xffffffff plus 2 wraps to 1 in 32 bits, which would pass a 32-bit edge check. The
       // decoder must still refuse it.
       w.record(RecordType::canvas, 1,
                Payload().u32(10).u32(10).u32(1).u32(0xffffffff).u32(0).u32(2).u32(1).u32(0));
     }),
     DecodeError::bad_payload},
    {"reference of 51 bytes",
     in_column([](ViewWriter& w) { w.record(RecordType::reference, 0, Payload().zeros(51)); }),
     DecodeError::bad_payload},
    {"reference value_a 0", in_column([](ViewWriter& w) {
       // The first u64, the u32, the second u64 and the last u64 of a reference must each be
       // nonzero.
       w.record(RecordType::reference, 0,
                Payload().u64(0).u32(2).u64(3).u64(0).u64(0).u64(4).u32(10).u32(20));
     }),
     DecodeError::bad_payload},
    {"reference value_b 0", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0,
                Payload().u64(1).u32(0).u64(3).u64(0).u64(0).u64(4).u32(10).u32(20));
     }),
     DecodeError::bad_payload},
    {"reference id_a 0", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0,
                Payload().u64(1).u32(2).u64(0).u64(0).u64(0).u64(4).u32(10).u32(20));
     }),
     DecodeError::bad_payload},
    {"reference id_b 0", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0,
                Payload().u64(1).u32(2).u64(3).u64(0).u64(0).u64(0).u32(10).u32(20));
     }),
     DecodeError::bad_payload},
    {"reference height 4097", in_column([](ViewWriter& w) {
       // The last u32 of the reference payload is limited to 4096, matching the canvas height
       // limit.
       w.record(RecordType::reference, 0,
                Payload().u64(1).u32(2).u64(3).u64(0).u64(0).u64(4).u32(10).u32(4097));
     }),
     DecodeError::bad_payload},
    {"reference text 4097 bytes", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0, reference_payload())
           .record(RecordType::reference_text, 0, Payload().text(std::string(4097, 'r')));
     }),
     DecodeError::bad_payload},
};
INSTANTIATE_TEST_SUITE_P(RecordRules, RejectedView, ::testing::ValuesIn(kRecordRules));

// A view needs exactly one top-level container. Nothing may follow it once it closes, and each
// close must match the kind of container currently open.
const Rejection kStructure[] = {
    {"text with no container",
     script([](ViewWriter& w) { w.record(RecordType::text, 0, Payload().u8(0)); }),
     DecodeError::misplaced_record},
    {"second top-level container", script([](ViewWriter& w) {
       w.record(RecordType::open_column).record(RecordType::close_column);
       w.record(RecordType::open_row).record(RecordType::close_row);
     }),
     DecodeError::misplaced_record},
    {"text after the root closed", script([](ViewWriter& w) {
       w.record(RecordType::open_column)
           .record(RecordType::close_column)
           .record(RecordType::text, 0, Payload().u8(0));
     }),
     DecodeError::misplaced_record},
    {"column closes a row",
     script([](ViewWriter& w) { w.record(RecordType::open_row).record(RecordType::close_column); }),
     DecodeError::misplaced_record},
    {"close with nothing open", script([](ViewWriter& w) { w.record(RecordType::close_list); }),
     DecodeError::misplaced_record},
    {"menu bar without a child", script([](ViewWriter& w) {
       // The menu bar payload is a u32 entry count and its entries, here one separator. A menu bar
       // must then hold exactly one child record, and holding none is refused.
       w.record(RecordType::open_menu_bar, 0, Payload().u32(1).u8(2))
           .record(RecordType::close_menu_bar);
     }),
     DecodeError::misplaced_record},
    {"menu bar with two children", script([](ViewWriter& w) {
       w.record(RecordType::open_menu_bar, 0, Payload().u32(1).u8(2))
           .record(RecordType::text, 0, Payload().u8(0))
           .record(RecordType::text, 0, Payload().u8(0))
           .record(RecordType::close_menu_bar);
     }),
     DecodeError::misplaced_record},
    {"menu bar without menus", script([](ViewWriter& w) {
       // A menu bar entry count of zero is refused as `bad_payload`, not as a placement error.
       w.record(RecordType::open_menu_bar, 0, Payload().u32(0))
           .record(RecordType::text, 0, Payload().u8(0))
           .record(RecordType::close_menu_bar);
     }),
     DecodeError::bad_payload},
    {"list item in a column",
     in_column([](ViewWriter& w) { w.record(RecordType::list_item, 1, Payload().u8(0)); }),
     DecodeError::misplaced_record},
    {"list item in a row inside a list", script([](ViewWriter& w) {
       // A list item must be a direct child of a list. Being deeper inside a list, here within a
       // row, still gives `misplaced_record`.
       w.record(RecordType::open_list)
           .record(RecordType::open_row)
           .record(RecordType::list_item, 1, Payload().u8(0));
       w.record(RecordType::close_row).record(RecordType::close_list);
     }),
     DecodeError::misplaced_record},
    {"33 open containers", script([](ViewWriter& w) {
       // Thirty-three nested containers give `too_deep`. Thirty-two are accepted in
       // `AcceptsEveryLimitExactly`.
       for (int i = 0; i < 33; ++i) w.record(RecordType::open_row);
       for (int i = 0; i < 33; ++i) w.record(RecordType::close_row);
     }),
     DecodeError::too_deep},
    {"container left open", script([](ViewWriter& w) { w.record(RecordType::open_row); }),
     DecodeError::incomplete_view},
    {"palette and nothing else", script([](ViewWriter& w) { w.record(RecordType::palette); }),
     DecodeError::incomplete_view},
    {"reference text first",
     script([](ViewWriter& w) { w.record(RecordType::reference_text, 0, Payload().text("x")); }),
     DecodeError::misplaced_record},
    {"reference text after another record", in_column([](ViewWriter& w) {
       // Reference text is accepted only as the record right after a reference. Any record in
       // between, or a second reference text, breaks that.
       w.record(RecordType::reference, 0, reference_payload())
           .record(RecordType::text, 0, Payload().u8(0))
           .record(RecordType::reference_text, 0, Payload().text("x"));
     }),
     DecodeError::misplaced_record},
    {"second reference text", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0, reference_payload())
           .record(RecordType::reference_text, 0, Payload().text("x"))
           .record(RecordType::reference_text, 0, Payload().text("y"));
     }),
     DecodeError::misplaced_record},
    {"reference text after a reference that closed its container", script([](ViewWriter& w) {
       // Closing the reference's container also counts as an intervening record, so the text is
       // refused even though it follows straight after that close.
       w.record(RecordType::open_row)
           .record(RecordType::open_column)
           .record(RecordType::reference, 0, reference_payload())
           .record(RecordType::close_column)
           .record(RecordType::reference_text, 0, Payload().text("x"))
           .record(RecordType::close_row);
     }),
     DecodeError::misplaced_record},
};
INSTANTIATE_TEST_SUITE_P(Structure, RejectedView, ::testing::ValuesIn(kStructure));

// A palette record may only be the first record of the view and may appear only once, even when
// the first one is empty.
const Rejection kPalette[] = {
    {"after a container opened", script([](ViewWriter& w) {
       w.record(RecordType::open_column)
           .record(RecordType::palette)
           .record(RecordType::close_column);
     }),
     DecodeError::misplaced_record},
    {"after the root closed", script([](ViewWriter& w) {
       w.record(RecordType::open_column)
           .record(RecordType::close_column)
           .record(RecordType::palette);
     }),
     DecodeError::misplaced_record},
    {"twice, first empty", script([](ViewWriter& w) {
       w.record(RecordType::palette)
           .record(RecordType::palette)
           .record(RecordType::open_row)
           .record(RecordType::close_row);
     }),
     DecodeError::misplaced_record},
    {"length not a multiple of 5", script([](ViewWriter& w) {
       // A palette payload is groups of five bytes, each a slot byte and a u32 colour. Six bytes
       // leave one byte over.
       w.record(RecordType::palette, 0, Payload().u8(0).u32(1).u8(1))
           .record(RecordType::open_row)
           .record(RecordType::close_row);
     }),
     DecodeError::bad_payload},
    {"slot 27", script([](ViewWriter& w) {
       // Slots run up to 26 (slot 26 is accepted in `PaletteRecordReplacesListedSlotsOnly`), so 27
       // is refused.
       w.record(RecordType::palette, 0, Payload().u8(27).u32(1))
           .record(RecordType::open_row)
           .record(RecordType::close_row);
     }),
     DecodeError::bad_payload},
    {"slot listed twice", script([](ViewWriter& w) {
       // Naming the same slot twice in one record is refused, not resolved in favour of the last
       // value.
       w.record(RecordType::palette, 0, Payload().u8(3).u32(1).u8(3).u32(2))
           .record(RecordType::open_row)
           .record(RecordType::close_row);
     }),
     DecodeError::bad_payload},
    {"id set", script([](ViewWriter& w) {
       w.record(RecordType::palette, 4).record(RecordType::open_row).record(RecordType::close_row);
     }),
     DecodeError::bad_id},
};
INSTANTIATE_TEST_SUITE_P(Palette, RejectedView, ::testing::ValuesIn(kPalette));

// Buttons, checkboxes, menu items, canvases, fields and list items all draw ids from one shared
// set. That includes a menu button's own id and the ids of items in its nested submenus.
const Rejection kIdentifiers[] = {
    {"two buttons share an id", in_column([](ViewWriter& w) {
       w.record(RecordType::button, 5, Payload().u8(0).u8(0))
           .record(RecordType::checkbox, 5, Payload().u8(0).u8(0));
     }),
     DecodeError::duplicate_id},
    {"menu item shares a button's id", in_column([](ViewWriter& w) {
       w.record(RecordType::button, 5, Payload().u8(0).u8(0))
           .record(RecordType::menu_button, 6,
                   Payload().u8(0).sized("m").u32(1).u8(1).u32(5).u8(0).sized("i"));
     }),
     DecodeError::duplicate_id},
    {"menu button's item shares its own id", in_column([](ViewWriter& w) {
       w.record(RecordType::menu_button, 6,
                Payload().u8(0).sized("m").u32(1).u8(1).u32(6).u8(0).sized("i"));
     }),
     DecodeError::duplicate_id},
    {"nested menu bar item shares a canvas id", script([](ViewWriter& w) {
       // The menu item with id 9 sits inside a submenu of the menu bar and is read before the
       // canvas that also uses 9. The clash is found in that order too.
       w.record(RecordType::open_menu_bar, 0,
                Payload().u32(1).u8(3).u8(0).sized("s").u32(1).u8(1).u32(9).u8(0).sized("i"));
       w.record(RecordType::canvas, 9, Payload().u32(1).u32(1).u32(0))
           .record(RecordType::close_menu_bar);
     }),
     DecodeError::duplicate_id},
    {"list item shares a field id", script([](ViewWriter& w) {
       w.record(RecordType::open_list)
           .record(RecordType::field, 3, Payload().u8(0).sized(""))
           .record(RecordType::list_item, 3, Payload().u8(0))
           .record(RecordType::close_list);
     }),
     DecodeError::duplicate_id},
};
INSTANTIATE_TEST_SUITE_P(Identifiers, RejectedView, ::testing::ValuesIn(kIdentifiers));

const std::string kBad = "ok\xc3";  // a truncated two-byte sequence

// `kBad` is placed in one text-carrying spot per case, so every string the decoder reads gets its
// own UTF-8 check.
const Rejection kUtf8[] = {
    {"text",
     in_column([](ViewWriter& w) { w.record(RecordType::text, 0, Payload().u8(0).text(kBad)); }),
     DecodeError::invalid_utf8},
    {"button label", in_column([](ViewWriter& w) {
       // A button payload is a style byte, a disabled byte, and then the label filling the rest of
       // the payload.
       w.record(RecordType::button, 1, Payload().u8(0).u8(0).text(kBad));
     }),
     DecodeError::invalid_utf8},
    {"field value",
     in_column([](ViewWriter& w) { w.record(RecordType::field, 1, Payload().u8(0).sized(kBad)); }),
     DecodeError::invalid_utf8},
    {"field placeholder", in_column([](ViewWriter& w) {
       w.record(RecordType::field, 1, Payload().u8(0).sized("").text(kBad));
     }),
     DecodeError::invalid_utf8},
    {"menu item label", in_column([](ViewWriter& w) {
       w.record(RecordType::menu_button, 1,
                Payload().u8(0).sized("m").u32(1).u8(1).u32(2).u8(0).sized(kBad));
     }),
     DecodeError::invalid_utf8},
    {"autocomplete entry", in_column([](ViewWriter& w) {
       // One entry whose texts are 1 and 3 bytes long. The bad bytes are in the entry's second
       // text, after the first text has passed.
       w.record(RecordType::autocomplete_field, 1,
                Payload().u8(0).u32(0).u32(0).u32(1).u32(1).u32(3).text("a").text(kBad));
     }),
     DecodeError::invalid_utf8},
    {"reference text", in_column([](ViewWriter& w) {
       w.record(RecordType::reference, 0, reference_payload())
           .record(RecordType::reference_text, 0, Payload().text(kBad));
     }),
     DecodeError::invalid_utf8},
    {"list item text", script([](ViewWriter& w) {
       w.record(RecordType::open_list)
           .record(RecordType::list_item, 1, Payload().u8(0).text(kBad))
           .record(RecordType::close_list);
     }),
     DecodeError::invalid_utf8},
};
INSTANTIATE_TEST_SUITE_P(Utf8, RejectedView, ::testing::ValuesIn(kUtf8));

// Texts fill the column so that the view uses exactly `steps` steps.
std::vector<std::uint8_t> column_of_texts(int steps) {
  // Each record costs one step. Open plus close plus `steps - 2` texts makes exactly `steps`
  // records. For example, 2048 gives 2046 texts.
  return in_column([steps](ViewWriter& w) {
    for (int i = 0; i < steps - 2; ++i) w.record(RecordType::text, 0, Payload().u8(0));
  });
}

// Entries inside payloads also spend steps. In the menu case below: 1 open + 2040 texts + the menu
// button + 7 entries + 1 close = 2050, above the 2048 accepted for plain records.
const Rejection kStepBudget[] = {
    {"2049 records", column_of_texts(2049), DecodeError::too_many_steps},
    {"autocomplete entries past the budget", in_column([](ViewWriter& w) {
       for (int i = 0; i < 2040; ++i) w.record(RecordType::text, 0, Payload().u8(0));
       // Index 2041: at most 6 entries fit before the closing record.
       Payload payload;
       payload.u8(0).u32(0).u32(0).u32(7);
       for (int i = 0; i < 7; ++i) payload.sized("").sized("");
       w.record(RecordType::autocomplete_field, 1, payload);
     }),
     DecodeError::too_many_steps},
    {"menu entries past the budget", in_column([](ViewWriter& w) {
       // Seven separator entries, each costing one step like a record.
       for (int i = 0; i < 2040; ++i) w.record(RecordType::text, 0, Payload().u8(0));
       Payload payload;
       payload.u8(0).sized("m").u32(7);
       for (int i = 0; i < 7; ++i) payload.u8(2);
       w.record(RecordType::menu_button, 1, payload);
     }),
     DecodeError::too_many_steps},
    {"submenu children past the budget", in_column([](ViewWriter& w) {
       // The submenu costs a step, and so does each of its six children. That is 1 + 2040 + 1 + 1
       // + 6 + 1 = 2050 with the close.
       for (int i = 0; i < 2040; ++i) w.record(RecordType::text, 0, Payload().u8(0));
       Payload payload;
       payload.u8(0).sized("m").u32(1).u8(3).u8(0).sized("s").u32(6);
       for (int i = 0; i < 6; ++i) payload.u8(2);
       w.record(RecordType::menu_button, 1, payload);
     }),
     DecodeError::too_many_steps},
};
INSTANTIATE_TEST_SUITE_P(StepBudget, RejectedView, ::testing::ValuesIn(kStepBudget));

// With no palette record the root gets `Palette::defaults()`. The text after `<<` is only
// evaluated when the assertion fails, so `error()` is read only when there is no value.
TEST(DecodeView, OneEmptyColumnGetsTheDefaultPalette) {
  const auto decoded = decode_view(script(
      [](ViewWriter& w) { w.record(RecordType::open_column).record(RecordType::close_column); }));
  ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
  const auto* root = decoded->as<Root>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->palette.slots, Palette::defaults());
  // A literal is pinned for one slot, so a change inside `defaults()` cannot pass just by changing
  // both sides of the comparison.
  EXPECT_EQ(root->palette.slots[4], 0xffffff03u);
  EXPECT_EQ(*root->child.get(), ViewNode{Column{}});
}

// Unlisted slots keep the values of a default-constructed `Palette`, and listed slots take the new
// colours.
TEST(DecodeView, PaletteRecordReplacesListedSlotsOnly) {
  // Colours travel as little-endian 0xRRGGBBAA: alpha first on the wire.
  const auto decoded = decode_view(script([](ViewWriter& w) {
    // Slot 26 gets bytes 44 33 22 11, which read as 0x11223344. Slot 0 gets 0x01020304.
    w.record(RecordType::palette, 0,
             Payload().u8(26).u8(0x44).u8(0x33).u8(0x22).u8(0x11).u8(0).u32(0x01020304));
    w.record(RecordType::open_row).record(RecordType::close_row);
  }));
  ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
  Palette expected;
  expected.slots[26] = 0x11223344;
  expected.slots[0] = 0x01020304;
  EXPECT_EQ(decoded->as<Root>()->palette, expected);

  // An empty palette record is zero groups, which is a whole multiple of five, so it is accepted
  // and changes no slot.
  const auto empty = decode_view(script([](ViewWriter& w) {
    w.record(RecordType::palette).record(RecordType::open_row).record(RecordType::close_row);
  }));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->as<Root>()->palette, Palette{});
}

// Each case sits exactly on a limit that a rejection case above goes one past.
TEST(DecodeView, AcceptsEveryLimitExactly) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"32 open containers", script([](ViewWriter& w) {
         for (int i = 0; i < 32; ++i) w.record(RecordType::open_row);
         for (int i = 0; i < 32; ++i) w.record(RecordType::close_row);
       })},
      {"2048 records", column_of_texts(2048)},
      {"autocomplete entries up to the budget", in_column([](ViewWriter& w) {
         // 1 open + 2039 texts + the field and its 6 entries + 1 close.
         for (int i = 0; i < 2039; ++i) w.record(RecordType::text, 0, Payload().u8(0));
         Payload payload;
         payload.u8(0).u32(0).u32(0).u32(6);
         for (int i = 0; i < 6; ++i) payload.sized("").sized("");
         w.record(RecordType::autocomplete_field, 1, payload);
       })},
      {"menus eight levels deep", in_column([](ViewWriter& w) {
         Payload payload;
         payload.u8(0).sized("m").u32(1);
         const auto menu = nested_menu(8);
         w.record(RecordType::menu_button, 1,
                  Payload(payload).text(std::string(menu.bytes().begin(), menu.bytes().end())));
       })},
      {"canvas of 4096 x 4096 with 1024 regions", in_column([](ViewWriter& w) {
         // Region i has x = 4095 − i, width i + 1, y = i and height 4096 − i. So x + width and y +
         // height both equal 4096, touching the right and bottom edges for every region. For
         // example, i = 0 gives x 4095 and width 1.
         Payload payload;
         payload.u32(4096).u32(4096).u32(1024);
         for (std::uint32_t i = 0; i < 1024; ++i)
           payload.u32(4095 - i).u32(i).u32(i + 1).u32(4096 - i).u32(i);
         w.record(RecordType::canvas, 1, payload);
       })},
      {"reference text of 4096 bytes", in_column([](ViewWriter& w) {
         w.record(RecordType::reference, 0, reference_payload())
             .record(RecordType::reference_text, 0, Payload().text(std::string(4096, 'r')));
       })},
      {"list item flags 6", script([](ViewWriter& w) {
         // Flags 6 sets bits 1 and 2 together, the accepted partner of the "bit 2 without bit 1"
         // rejection.
         w.record(RecordType::open_list)
             .record(RecordType::list_item, 1, Payload().u8(6))
             .record(RecordType::close_list);
       })},
  };
  // `EXPECT_TRUE` keeps the loop going, so every failing case is reported by name in a single run.
  for (const Case& c : cases) {
    const auto decoded = decode_view(c.bytes);
    EXPECT_TRUE(decoded.has_value()) << c.name << ": " << to_string(decoded.error());
  }
}

// The expected tree below spells out the mapping from wire values to fields. For fields, bit 1
// gives the first flag and bit 0 the second.
TEST(DecodeView, ReadsEveryFieldFromTheWire) {
  // Hand-assembled bytes, so that a bit-order mistake shared by the writer
  // and the decoder cannot hide.
  const auto bytes = script([](ViewWriter& w) {
    w.record(RecordType::palette, 0, Payload().u8(5).u32(0xaabbccdd));
    // The menu bar has three entries. First is item 40 with flags 0b101, decoded as false, true,
    // true. Then a separator. Then submenu "More" with flag 1, holding item 41 whose flags 0b010
    // decode as true, false, false.
    w.record(RecordType::open_menu_bar, 0,
             Payload()
                 .u32(3)
                 .u8(1)
                 .u32(40)
                 .u8(0b101)
                 .sized("Open")
                 .u8(2)
                 .u8(3)
                 .u8(1)
                 .sized("More")
                 .u32(1)
                 .u8(1)
                 .u32(41)
                 .u8(0b010)
                 .sized("Deep"));
    w.record(RecordType::open_list);
    // Flags 0b10 become `Field{7, true, false, …}`, and `hint` is the placeholder text filling the
    // rest of the payload.
    w.record(RecordType::field, 7, Payload().u8(0b10).sized("value").text("hint"));
    w.record(RecordType::field, 8, Payload().u8(0b01).sized("").text(""));
    w.record(RecordType::list_item, 9, Payload().u8(0b1011).text("item"));
    w.record(RecordType::text, 0, Payload().u8(2).text("secondary"));
    w.record(RecordType::button, 10, Payload().u8(2).u8(1).text("Delete"));
    w.record(RecordType::checkbox, 11, Payload().u8(2).u8(0).text("Mixed"));
    w.record(RecordType::flag_control, 12, Payload().u8(0).u8(1).text("Flag"));
    // The five region values 1 to 5 map in order onto `Region{1, 2, 3, 4, 5}`.
    w.record(RecordType::canvas, 13,
             Payload().u32(64).u32(32).u32(1).u32(1).u32(2).u32(3).u32(4).u32(5));
    // On the wire the two u32 values come last, but they are the first two arguments of
    // `Reference` in the expected tree.
    w.record(
        RecordType::reference, 0,
        Payload().u64(0x0102030405060708).u32(9).u64(10).u64(11).u64(12).u64(13).u32(100).u32(200));
    w.record(RecordType::reference_text, 0, Payload().text("caption"));
    w.record(RecordType::autocomplete_field, 14,
             Payload().u8(1).u32(1).u32(2).u32(1).text("a").text("bc").u32(1).u32(2).text("d").text(
                 "ef"));
    w.record(RecordType::menu_button, 15, Payload().u8(1).sized("Menu").u32(1).u8(2));
    w.record(RecordType::close_list);
    w.record(RecordType::close_menu_bar);
  });

  Palette palette;
  palette.slots[5] = 0xaabbccdd;
  const ViewNode expected{Root{
      palette,
      MenuBar{
          List{{
              Field{7, true, false, "value", "hint"},
              Field{8, false, true, "", ""},
              ListItem{true, false, true, true, 9, "item"},
              Text{2, "secondary"},
              Button{10, ButtonStyle::destructive, true, "Delete"},
              Checkbox{11, CheckState::mixed, false, "Mixed"},
              FlagControl{12, false, true, "Flag"},
              Canvas{13, 64, 32, {Region{1, 2, 3, 4, 5}}},
              Reference{100, 200, 0x0102030405060708, 9, Uint128{10, 11}, Uint128{12, 13},
                        "caption"},
              AutocompleteField{14, true, "a", "bc", {AutocompleteEntry{"d", "ef"}}},
              MenuButton{15, true, "Menu", {MenuEntry{MenuEntry::Separator{}}}},
          }},
          {
              MenuEntry{MenuEntry::Item{"Open", 40, false, true, true}},
              MenuEntry{MenuEntry::Separator{}},
              MenuEntry{MenuEntry::Submenu{
                  "More", {MenuEntry{MenuEntry::Item{"Deep", 41, true, false, false}}}, true}},
          },
      },
  }};

  // The decoder and the writer are both checked against the same hand-built bytes. A layout change
  // must therefore keep both in step with this test.
  const auto decoded = decode_view(bytes);
  ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
  EXPECT_EQ(*decoded, expected);
  // The writer produces the same records for the same tree.
  EXPECT_EQ(ViewWriter::write(expected), bytes);
}

// The payload holds a separator, then a submenu with two separators, then a stray 0xee byte. The
// call asks for 2 entries, with 0 as the third argument.
TEST(DecodeMenuEntries, ConsumesOneStepPerEntryAndStopsAtTheirEnd) {
  const auto payload = Payload().u8(2).u8(3).u8(0).sized("s").u32(2).u8(2).u8(2).u8(0xee);
  PayloadReader reader(payload);
  RecordCounter counter;
  const auto entries = decode_menu_entries(reader, 2, 0, counter);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 2u);
  // The separator, the submenu and its two children make four steps, one per entry at every depth.
  EXPECT_EQ(counter.value(), 4u);
  EXPECT_EQ(reader.remaining(), 1u);  // the caller decides what follows
}

}  // namespace
}  // namespace tovanel::runtime
