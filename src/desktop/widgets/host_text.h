#pragma once

#include <QLabel>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/widgets/accessibility_ids.h"

namespace tovanel::desktop {

enum class Heading : std::uint8_t { Off, On };
// A live text is announced by assistive technology whenever it changes.
enum class Live : std::uint8_t { Off, On };

// A piece of the shell's own text that carries one accessibility node of its
// own: a heading or static text with the text and its on-screen bounds.
class HostText : public QLabel {
  Q_OBJECT

 public:
  HostText(std::string_view text, std::string identity, Heading heading, Live live,
           QWidget* parent = nullptr);

  // Nothing happens when the text is unchanged; a live text announces the
  // change.
  void set_text(std::string_view text);
  // The text colour, or the palette's when absent.
  void set_color(std::optional<QColor> color);

  [[nodiscard]] const std::string& text_utf8() const noexcept { return text_; }
  [[nodiscard]] Heading heading() const noexcept { return heading_; }
  [[nodiscard]] Live live() const noexcept { return live_; }
  [[nodiscard]] std::uint32_t accessibility_id() const noexcept { return identity_.number(); }
  // How many changes were announced to assistive technology.
  [[nodiscard]] std::uint64_t announcements() const noexcept { return announcements_; }

 private:
  std::string text_;
  Heading heading_ = Heading::Off;
  Live live_ = Live::Off;
  AccessibilityIdentity identity_;
  std::uint64_t announcements_ = 0;
};

// The colour of error texts: RGB (163, 40, 32), fully opaque.
inline constexpr QRgb kErrorTextColor = 0xffa32820;

// An error message as a live, non-heading host text in the error colour.
[[nodiscard]] std::unique_ptr<HostText> error_banner(std::string_view text, std::string identifier,
                                                     QWidget* parent = nullptr);

// The shell's own texts, addressed by slot 0..53. A slot's heading and live
// flags are fixed. A render marks the slots it uses; at its end every slot it
// did not use drops its text, releasing the accessibility identity, and gets a
// new identity when it is used again.
//
// The slots own their texts, which become children of whatever host lays
// them out; keep the slots inside that host or destroy them first.
class HostTextSlots {
 public:
  HostTextSlots() = default;
  ~HostTextSlots();
  HostTextSlots(const HostTextSlots&) = delete;
  HostTextSlots& operator=(const HostTextSlots&) = delete;

  static constexpr std::size_t kSlots = 54;
  static constexpr std::uint64_t kHeadingMask = 0x5550280100901;
  static constexpr std::uint64_t kLiveMask = 0xe569270042;

  [[nodiscard]] static Heading heading_of(std::size_t slot) noexcept {
    return ((kHeadingMask >> slot) & 1) != 0 ? Heading::On : Heading::Off;
  }
  [[nodiscard]] static Live live_of(std::size_t slot) noexcept {
    return ((kLiveMask >> slot) & 1) != 0 ? Live::On : Live::Off;
  }

  void begin_render();
  // The slot's text widget, created on first use, showing `text`. `slot`
  // must be below kSlots.
  [[nodiscard]] HostText& use(std::size_t slot, std::string_view text);
  void end_render();
  [[nodiscard]] HostText* get(std::size_t slot) const noexcept;

 private:
  std::array<QPointer<HostText>, kSlots> texts_;
  std::array<bool, kSlots> used_{};
};

}  // namespace tovanel::desktop
