// A text of an app view: plain text in the view's colours, published to
// assistive technology as a heading (title text) or as static text.
#pragma once

#include <QColor>
#include <QLabel>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

  // The label's, remembered for the widths last asked: a layout pass asks
  // every wrapped text again, and measuring means shaping the text.
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Measured {
    int width = -1;
    int height = 0;
  };
  // The last two widths measured, the latest first.
  mutable std::array<Measured, 2> measured_;

  std::string text_;
  GuestTextRole role_ = GuestTextRole::Body;
  QColor color_;
  AccessibilityIdentity identity_;
};

}  // namespace tovanel::desktop
