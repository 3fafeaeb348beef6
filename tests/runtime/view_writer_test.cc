/*
 * Checks that ViewWriter::write turns trees into bytes that decode_view reads back as an equal
 * tree, that a default palette adds no bytes, and that trees the format cannot carry are refused
 * with a DecodeError instead of being written. The last test drives a ViewWriter by hand: after
 * record() has appended bytes, a node() call that fails must leave those bytes exactly as they
 * were.
 */
#include "runtime/view_writer.h"

#include <gtest/gtest.h>

#include "runtime/view_decoder.h"
#include "view_test_support.h"

namespace tovanel::runtime {
namespace {

using testing::view_of;

// The three flags are fixed at true, false, true, so entries built here differ only in label and
// id.
MenuEntry item(std::string label, std::uint32_t id) {
  return MenuEntry{MenuEntry::Item{std::move(label), id, true, false, true}};
}

TEST(ViewWriter, RoundTripsEveryNodeKind) {
  // A nonzero slot makes the palette differ from the default one, so it has to be written and read
  // back.
  Palette palette;
  palette.slots[0] = 0x12345678;
  palette.slots[26] = 0;
  // Edge cases sit side by side: an empty text, regions reaching the canvas's last column (4095 +
  // 1 = 4096), maximum 64- and 128-bit values, and a caption that is absent, empty or set, which
  // must all stay distinct.
  const ViewNode tree{Root{
      palette,
      MenuBar{
          Column{{
              Row{{Text{4, "héllo"}, Text{0, ""}}},
              List{{
                  ListItem{true, true, false, true, 1, "first"},
                  Field{2, true, true, "välue", "placeholder"},
              }},
              Canvas{3, 4096, 1, {Region{0, 0, 4096, 1, 7}, Region{4095, 0, 1, 1, 0xffffffff}}},
              Reference{1, 4096, ~0ull, 5, Uint128{0, 1}, Uint128{~0ull, ~0ull}, std::nullopt},
              Reference{2, 3, 4, 5, Uint128{6, 0}, Uint128{7, 0}, std::string()},
              Reference{2, 3, 4, 5, Uint128{6, 0}, Uint128{7, 0}, std::string("caption")},
              AutocompleteField{
                  4, true, "a", "", {AutocompleteEntry{"", ""}, AutocompleteEntry{"x", "yz"}}},
              Button{5, ButtonStyle::destructive, true, "Delete"},
              Checkbox{6, CheckState::mixed, false, "Some"},
              FlagControl{7, true, false, "Flag"},
              MenuButton{8,
                         true,
                         "Menu",
                         {item("a", 9), MenuEntry{MenuEntry::Separator{}},
                          MenuEntry{MenuEntry::Submenu{"sub", {item("b", 10)}, true}}}},
              Column{},
          }},
          {item("file", 11),
           MenuEntry{MenuEntry::Submenu{"edit", {MenuEntry{MenuEntry::Separator{}}}, false}}},
      },
  }};
  const auto bytes = ViewWriter::write(tree);
  ASSERT_TRUE(bytes.has_value()) << to_string(bytes.error());
  // Equality of the decoded tree with the input is the whole check, so any field the writer drops
  // or the decoder misreads shows up here.
  const auto decoded = decode_view(*bytes);
  ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
  EXPECT_EQ(*decoded, tree);
}

TEST(ViewWriter, LeavesOutADefaultPalette) {
  const auto bytes = ViewWriter::write(view_of(Row{}));
  // A root holding an empty row writes exactly these 22 bytes, with nothing for the palette.
  const std::vector<std::uint8_t> expected = {'T', 'N', 'V', '2', 6, 0, 0, 0, 0, 0, 0,
                                              0,   0,   7,   0,   0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// Builds depth rows, each wrapped in the next. The loop starts at 1, so depth 1 is a single row
// and depth 33 is one level past the 32 the writer accepts.
ViewNode nested_rows(int depth) {
  ViewNode node = Row{};
  for (int i = 1; i < depth; ++i) node = Row{{std::move(node)}};
  return node;
}

TEST(ViewWriter, RefusesTreesTheFormatCannotCarry) {
  struct Case {
    const char* name;
    ViewNode tree;
    DecodeError error;
  };
  const std::string bad_utf8 = "\xff";
  // A leaf wrapped in eight submenus; as the entry of a MenuButton it gives the nine menu levels
  // the case below expects to be refused.
  MenuEntry deep_menu = item("leaf", 50);
  for (int level = 0; level < 8; ++level)
    deep_menu = MenuEntry{MenuEntry::Submenu{"s", {deep_menu}, false}};

  const Case cases[] = {
      {"not a root", Column{}, DecodeError::incomplete_view},
      {"root without child", ViewNode{Root{}}, DecodeError::incomplete_view},
      {"root inside a column", view_of(Column{{ViewNode{Root{Palette{}, Column{}}}}}),
       DecodeError::misplaced_record},
      {"leaf at the top", view_of(Text{0, "alone"}), DecodeError::misplaced_record},
      {"33 nested containers", view_of(nested_rows(33)), DecodeError::too_deep},
      {"menu bar without child", view_of(MenuBar{{}, {item("a", 1)}}),
       DecodeError::incomplete_view},
      {"nine menu levels", view_of(Column{{MenuButton{1, false, "m", {deep_menu}}}}),
       DecodeError::too_deep},
      {"duplicate id", view_of(Row{{Button{1, {}, false, ""}, Field{1, false, false, "", ""}}}),
       DecodeError::duplicate_id},
      {"id 0", view_of(Row{{Checkbox{0, {}, false, ""}}}), DecodeError::bad_id},
      {"invalid UTF-8", view_of(Row{{Text{0, bad_utf8}}}), DecodeError::invalid_utf8},
      {"list item outside a list", view_of(Row{{ListItem{false, false, false, false, 1, ""}}}),
       DecodeError::misplaced_record},
      {"style out of range", view_of(Row{{Button{1, static_cast<ButtonStyle>(3), false, ""}}}),
       DecodeError::bad_payload},
      {"empty menu", view_of(Row{{MenuButton{1, false, "m", {}}}}), DecodeError::bad_payload},
      {"region outside its canvas", view_of(Row{{Canvas{1, 10, 10, {Region{5, 0, 6, 1, 0}}}}}),
       DecodeError::bad_payload},
  };
  // Each case must produce no bytes at all, and the error is compared through to_string, so a
  // failure message names the error by its text.
  for (const Case& c : cases) {
    const auto bytes = ViewWriter::write(c.tree);
    ASSERT_FALSE(bytes.has_value()) << c.name;
    EXPECT_EQ(to_string(bytes.error()), to_string(c.error)) << c.name;
  }
}

TEST(ViewWriter, FailedNodeLeavesEarlierRecordsIntact) {
  ViewWriter writer;
  // This record, appended before the failing call, is what must survive it.
  writer.record(wire::RecordType::open_column);
  const auto before = writer.bytes();
  // Fails only at the 33rd level, after 32 open records were appended.
  EXPECT_FALSE(writer.node(nested_rows(33)).has_value());
  EXPECT_EQ(writer.bytes(), before);
}

}  // namespace
}  // namespace tovanel::runtime
