#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tovanel::runtime {

// One entry of an app menu (the menus of a MenuBar or a MenuButton). The
// host decodes and checks menus but gives their flags no meaning of its own.
struct MenuEntry {
  enum class Kind : std::uint8_t { item = 0, separator = 1, submenu = 2 };

  struct Item {
    std::string label;
    std::uint32_t id = 0;  // never 0 in a decoded view; unique within the view
    bool flag_a = false;   // bit 1 of the entry's flag byte
    bool flag_b = false;   // bit 0
    bool flag_c = false;   // bit 2
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
  };
  struct Submenu {
    std::string label;
    std::vector<MenuEntry> children;  // never empty in a decoded view
    bool flag = false;
    friend bool operator==(const Submenu&, const Submenu&) = default;
  };

  // Alternatives are in the order of Kind.
  std::variant<Item, Separator, Submenu> value;

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value.index()); }

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

}  // namespace tovanel::runtime
