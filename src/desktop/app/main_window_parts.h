// What the main window's views share: their colours, fonts and spacing, the
// widget of a shell button and the shell's form editors.
#pragma once

#include <QFont>
#include <QRgb>
#include <memory>

#include "desktop/shell/host_button.h"
#include "runtime/view_node.h"

class QScrollArea;
class QWidget;

namespace tovanel::desktop {

class Composition;
class Control;
class HostText;
class Shell;
class TextEditor;

namespace main_window_style {
inline constexpr int kGap = 8;
inline constexpr int kSectionGap = 16;
inline constexpr int kLinkFieldWidth = 360;
inline constexpr QRgb kSidebarBackground = 0xfff3f3f5;
inline constexpr QRgb kContentBackground = 0xffffffff;
inline constexpr QRgb kTextColor = 0xff1d1d1f;
inline constexpr QRgb kSecondaryTextColor = 0xff6e6e73;
inline constexpr QRgb kCardBackground = 0xfff7f7f9;
inline constexpr QRgb kDividerColor = 0xffdcdce0;
}  // namespace main_window_style

// The user-interface font at `pixel_size` and `weight`.
[[nodiscard]] QFont text_font(int pixel_size, QFont::Weight weight);
// Setters that leave the widget alone (no relayout, no repaint) when the
// value is already in place.
void set_font_once(QWidget& widget, const QFont& font);
void set_color_once(HostText& text, QRgb color);
void fill_background(QWidget& widget, QRgb color);
// Prepares `area` to scroll a column of rows vertically and returns the
// widget that holds the rows (owned by the area).
QWidget* make_area_host(QScrollArea& area);

// The control of the shell button `built`, kept by `owner` under the
// button's identifier so that it keeps its focus and accessibility identity
// across renders; a click runs the Shell's button of that identifier in its
// latest render. `shell` must outlive the control.
Control& keep_host_button(Composition& owner, Shell& shell, const HostButton& built,
                          runtime::ButtonStyle style = runtime::ButtonStyle::standard);

// A new form editor of `field`, starting from the Shell's text of it: it
// reports every edit and its submission to the Shell, and is marked secret
// when the field holds a code or the recovery secret. `shell` must outlive
// the editor.
[[nodiscard]] std::unique_ptr<TextEditor> make_form_editor(Shell& shell, FormField field);

// Whether the field's text must never leave the screen.
[[nodiscard]] constexpr bool secret_field(FormField field) {
  switch (field) {
    case FormField::EmailCode:
    case FormField::DeviceCode:
    case FormField::RecoverySecret:
      return true;
    case FormField::Email:
    case FormField::SessionLink:
    case FormField::DisplayName:
      return false;
  }
  return true;
}

}  // namespace tovanel::desktop
