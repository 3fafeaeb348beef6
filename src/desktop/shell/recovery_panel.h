// The account panel as plain data: what AccountPanel::build decided to
// show, top to bottom, for the window to draw. The panel is built afresh at
// every render from the Shell's state; the window keeps one widget per text
// block, editor and button identifier, so focus and accessibility identity
// survive renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/shell/host_button.h"

namespace tovanel::desktop {

// Where the panel is shown: the main content (with "Back"), or inside an
// invitation (the sign-in form with shorter identifiers, no "Back").
enum class PanelPlace : std::uint8_t { Main, Invitation };

// The panel's text blocks. A render shows each block at most once, so a
// block keeps its on-screen text (and accessibility identity) while shown.
enum class PanelText : std::uint8_t {
  Title,
  Intro,
  InvitationHint,
  CodeSentTo,
  Progress,
  Status,
  InvitationUnlock,
  NamePrompt,
  NameHint,
  NameProblem,
  Name,
  DeviceLine,
  DeviceMessage,
  DeviceCode,
  DeviceExpiry,
  DeviceNote,
  DeviceProgress,
  DeviceState,
};
inline constexpr std::size_t kPanelTextCount = 18;

// How a block looks.
enum class PanelTextStyle : std::uint8_t {
  Heading,
  Line,
  // Secondary, smaller text.
  Small,
  // A code the user copies or types elsewhere: small, selectable.
  Code,
  // A problem with the user's input.
  Problem,
  // A changing line that assistive technology announces.
  Live,
};

struct PanelTextEntry {
  PanelText block;
  PanelTextStyle style;
};

inline constexpr std::array<PanelTextEntry, kPanelTextCount> kPanelTexts{{
    {PanelText::Title, PanelTextStyle::Heading},
    {PanelText::Intro, PanelTextStyle::Line},
    {PanelText::InvitationHint, PanelTextStyle::Line},
    {PanelText::CodeSentTo, PanelTextStyle::Live},
    {PanelText::Progress, PanelTextStyle::Live},
    {PanelText::Status, PanelTextStyle::Live},
    {PanelText::InvitationUnlock, PanelTextStyle::Line},
    {PanelText::NamePrompt, PanelTextStyle::Line},
    {PanelText::NameHint, PanelTextStyle::Small},
    {PanelText::NameProblem, PanelTextStyle::Problem},
    {PanelText::Name, PanelTextStyle::Line},
    {PanelText::DeviceLine, PanelTextStyle::Live},
    {PanelText::DeviceMessage, PanelTextStyle::Problem},
    {PanelText::DeviceCode, PanelTextStyle::Code},
    // Changes every minute: not announced.
    {PanelText::DeviceExpiry, PanelTextStyle::Line},
    {PanelText::DeviceNote, PanelTextStyle::Small},
    {PanelText::DeviceProgress, PanelTextStyle::Live},
    {PanelText::DeviceState, PanelTextStyle::Live},
}};

namespace detail {
constexpr bool panel_texts_in_order() {
  for (std::size_t i = 0; i < kPanelTexts.size(); ++i) {
    if (static_cast<std::size_t>(kPanelTexts[i].block) != i) return false;
  }
  return static_cast<std::size_t>(PanelText::DeviceState) + 1 == kPanelTextCount;
}
}  // namespace detail
static_assert(detail::panel_texts_in_order(), "kPanelTexts rows follow PanelText");

[[nodiscard]] constexpr PanelTextStyle panel_text_style(PanelText block) {
  return kPanelTexts[static_cast<std::size_t>(block)].style;
}

struct PanelLine {
  PanelText block = PanelText::Title;
  std::string text;
};

// One of the shell's form editors; a read-only one shows its text but takes
// no input.
struct PanelEditor {
  FormField field = FormField::Email;
  bool read_only = false;
};

// The recovery secret, shown read-only so that it can be selected and
// copied.
struct PanelSecret {
  std::string text;
};

// A button the Shell built in this render; clicking goes back to the Shell
// by its identifier.
struct PanelButton {
  HostButton button;
  // The section's main action.
  bool primary = false;
};

using PanelElement = std::variant<PanelLine, PanelEditor, PanelSecret, PanelButton>;

struct RecoveryPanel {
  std::vector<PanelElement> elements;

  // Lookups for tests and tools; null when the panel does not show it.
  [[nodiscard]] const PanelLine* line(PanelText block) const;
  [[nodiscard]] const HostButton* button(std::string_view id) const;
  [[nodiscard]] const PanelEditor* editor(FormField field) const;
  [[nodiscard]] const PanelSecret* secret() const;
  // The texts of the lines and the labels of the buttons, in order.
  [[nodiscard]] std::vector<std::string> texts() const;
  // The identifiers of the buttons, in order.
  [[nodiscard]] std::vector<std::string> button_ids() const;
};

}  // namespace tovanel::desktop
