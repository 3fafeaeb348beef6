#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "runtime/box.h"
#include "runtime/menu_entry.h"
#include "runtime/palette.h"

namespace tovanel::runtime {

// The decoded form of an app view: a tree of plain values. A decoded view is
// a ViewNode holding a Root; every other node sits inside a container.
//
// Trees own all their data and copy and compare by value. Decoded trees are
// at most 33 containers deep; hand-built trees should stay similarly shallow
// because copying, comparing and destroying a tree recurse through it.

struct ViewNode;

// The numeric kinds, in the order of ViewNode's alternatives.
enum class NodeKind : std::uint8_t {
  root = 0,
  column = 1,
  row = 2,
  list = 3,
  menu_bar = 4,
  text = 5,
  canvas = 6,
  reference = 7,
  field = 8,
  autocomplete_field = 9,
  button = 10,
  checkbox = 11,
  flag_control = 12,
  menu_button = 13,
  list_item = 14,
};

enum class ButtonStyle : std::uint8_t { standard = 0, primary = 1, destructive = 2 };
enum class CheckState : std::uint8_t { off = 0, on = 1, mixed = 2 };

// A 128-bit value as two little-endian halves, in wire order.
struct Uint128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  [[nodiscard]] bool is_zero() const { return low == 0 && high == 0; }
  friend bool operator==(const Uint128&, const Uint128&) = default;
};

struct Root {
  Palette palette;
  Box<ViewNode> child;  // the one top-level container; never empty when decoded
  friend bool operator==(const Root&, const Root&) = default;
};

struct Column {
  std::vector<ViewNode> children;
  friend bool operator==(const Column&, const Column&) = default;
};

struct Row {
  std::vector<ViewNode> children;
  friend bool operator==(const Row&, const Row&) = default;
};

// The only container that may hold ListItem nodes (besides any other node).
struct List {
  std::vector<ViewNode> children;
  friend bool operator==(const List&, const List&) = default;
};

struct MenuBar {
  Box<ViewNode> child;  // exactly one node when decoded
  std::vector<MenuEntry> menus;
  friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

struct Text {
  std::uint8_t style = 0;  // 0..4; 2 is secondary text
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;   // non-zero; x + width <= the canvas width
  std::uint32_t height = 0;  // non-zero; y + height <= the canvas height
  std::uint32_t value = 0;
  friend bool operator==(const Region&, const Region&) = default;
};

struct Canvas {
  std::uint32_t id = 0;
  std::uint32_t width = 0;      // 1..4096 pixels
  std::uint32_t height = 0;     // 1..4096 pixels
  std::vector<Region> regions;  // at most 1024
  friend bool operator==(const Canvas&, const Canvas&) = default;
};

struct Reference {
  std::uint32_t width = 0;          // 1..4096
  std::uint32_t height = 0;         // 1..4096
  std::uint64_t value_a = 0;        // non-zero
  std::uint32_t value_b = 0;        // non-zero
  Uint128 id_a;                     // non-zero
  Uint128 id_b;                     // non-zero
  std::optional<std::string> text;  // at most 4096 bytes
  friend bool operator==(const Reference&, const Reference&) = default;
};

struct Field {
  std::uint32_t id = 0;
  bool flag = false;      // bit 1 of the record's flag byte
  bool disabled = false;  // bit 0
  std::string value;
  std::string placeholder;
  friend bool operator==(const Field&, const Field&) = default;
};

struct AutocompleteEntry {
  std::string first;
  std::string second;
  friend bool operator==(const AutocompleteEntry&, const AutocompleteEntry&) = default;
};

struct AutocompleteField {
  std::uint32_t id = 0;
  bool flag = false;
  std::string first;
  std::string second;
  std::vector<AutocompleteEntry> entries;  // never empty when decoded
  friend bool operator==(const AutocompleteField&, const AutocompleteField&) = default;
};

struct Button {
  std::uint32_t id = 0;
  ButtonStyle style = ButtonStyle::standard;
  bool disabled = false;
  std::string label;
  friend bool operator==(const Button&, const Button&) = default;
};

struct Checkbox {
  std::uint32_t id = 0;
  CheckState state = CheckState::off;
  bool disabled = false;
  std::string label;
  friend bool operator==(const Checkbox&, const Checkbox&) = default;
};

struct FlagControl {
  std::uint32_t id = 0;
  bool flag_a = false;
  bool flag_b = false;
  std::string label;
  friend bool operator==(const FlagControl&, const FlagControl&) = default;
};

struct MenuButton {
  std::uint32_t id = 0;
  bool flag = false;
  std::string label;
  std::vector<MenuEntry> menu;  // never empty when decoded
  friend bool operator==(const MenuButton&, const MenuButton&) = default;
};

struct ListItem {
  bool flag_a = false;  // bit 1 of the record's flag byte
  bool flag_b = false;  // bit 2; only set together with flag_a
  bool flag_c = false;  // bit 3
  bool flag_d = false;  // bit 0
  std::uint32_t id = 0;
  std::string text;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

template <class T, class Variant>
struct IsNodeType;
template <class T, class... Nodes>
struct IsNodeType<T, std::variant<Nodes...>> : std::bool_constant<(std::same_as<T, Nodes> || ...)> {
};

struct ViewNode {
  // Alternatives are in the order of NodeKind.
  using Value =
      std::variant<Root, Column, Row, List, MenuBar, Text, Canvas, Reference, Field,
                   AutocompleteField, Button, Checkbox, FlagControl, MenuButton, ListItem>;

  Value value;

  ViewNode() = default;
  // Implicit from any node type, so trees can be written as nested braces.
  template <class T>
  requires(IsNodeType<std::remove_cvref_t<T>, Value>::value) ViewNode(T&& node)
      : value(std::forward<T>(node)) {}  // NOLINT

  [[nodiscard]] NodeKind kind() const { return static_cast<NodeKind>(value.index()); }

  // The node as T, or null when it is another kind.
  template <class T>
  [[nodiscard]] const T* as() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  [[nodiscard]] T* as() {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const ViewNode&, const ViewNode&) = default;
};

}  // namespace tovanel::runtime
