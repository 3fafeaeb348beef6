// A text of an app view: plain text in the view's colours, published to
// assistive technology as a heading (title text) or as static text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QColor>
#include <QLabel>

#include "desktop/widgets/accessibility_ids.h"

namespace tovanel::desktop {

enum class GuestTextRole : std::uint8_t { Body, Title };

class GuestText : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kBodySize = 16;
  static constexpr int kTitleSize = 24;

  // `identity` is the accessibility identity text the text keeps for its
  // life.
  explicit GuestText(std::string identity, QWidget* parent = nullptr);

  // Shows `text` in `color`; nothing happens when all three are unchanged.
  void set(std::string_view text, GuestTextRole role, QColor color);

  [[nodiscard]] const std::string& text_utf8() const noexcept { return text_; }
  [[nodiscard]] GuestTextRole role() const noexcept { return role_; }
  [[nodiscard]] std::uint32_t accessibility_id() const noexcept { return identity_.number(); }

 private:
  std::string text_;
  GuestTextRole role_ = GuestTextRole::Body;
  QColor color_;
  AccessibilityIdentity identity_;
};

}  // namespace tovanel::desktop
