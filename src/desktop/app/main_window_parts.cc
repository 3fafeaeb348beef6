/*
 * Helpers that the main window's views share for styling widgets and for building controls tied to
 * the Shell. The font and colour setters compare before they set, so repeating a call with the
 * same value does nothing, and make_area_host turns a scroll area into a vertical-only column
 * whose row container it returns. keep_host_button reuses a Control that the Composition keeps
 * under the button's identifier and refreshes its spec on every call. make_form_editor builds a
 * TextEditor whose edits and submissions go back to the Shell. Both capture the Shell by
 * reference, so the Shell must outlive what they return.
 */
#include "desktop/app/main_window_parts.h"

#include <QPalette>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <string>

#include "desktop/app/secret_text.h"
#include "desktop/shell/shell.h"
#include "desktop/style/font.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/text_editor/style.h"
#include "desktop/widgets/text_editor/text_editor.h"

namespace tovanel::desktop {

QFont text_font(int pixel_size, QFont::Weight weight) {
  // Starts from the shared UI font at this pixel size and overrides only the weight.
  QFont font = ui_font(pixel_size, 0);
  font.setWeight(weight);
  return font;
}

void set_font_once(QWidget& widget, const QFont& font) {
  if (widget.font() != font) widget.setFont(font);
}

void set_color_once(HostText& text, QRgb color) {
  // The current colour is read from the palette's WindowText role, and the new colour is applied
  // only when that role differs.
  if (text.palette().color(QPalette::WindowText) != QColor::fromRgba(color)) {
    text.set_color(QColor::fromRgba(color));
  }
}

void fill_background(QWidget& widget, QRgb color) {
  // Without auto-fill the widget does not paint its Window role, so the colour set below would not
  // show.
  widget.setAutoFillBackground(true);
  QPalette colors = widget.palette();
  colors.setColor(QPalette::Window, QColor::fromRgba(color));
  widget.setPalette(colors);
}

QWidget* make_area_host(QScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  // The rows take the keyboard, not the area around them.
  area.setFocusPolicy(Qt::NoFocus);
  // A resizable widget follows the viewport's width; with the horizontal bar off, the rows fit the
  // area's width and scroll only vertically.
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Neither the viewport nor the rows paint a background, so whatever is behind the area shows
  // through.
  area.viewport()->setAutoFillBackground(false);
  auto* rows = new QWidget;
  rows->setAutoFillBackground(false);
  // The area takes ownership of the rows widget.
  area.setWidget(rows);
  return rows;
}

Control& keep_host_button(Composition& owner, Shell& shell, const HostButton& built,
                          runtime::ButtonStyle style) {
  const ControlSpec spec = ControlSpec::button(built.label, style, built.disabled);
  // The factory builds the control with an empty click handler, because the real handler is
  // installed below on every call.
  Control& shown = owner.keep<Control>("host:" + built.id, [&] {
    return std::make_unique<Control>(0, spec, ClickHandler{}, "control:host:" + built.id);
  });
  // The spec is applied again on each call, so a control kept from an earlier render takes this
  // render's label, style and disabled state.
  shown.set(spec);
  // The Shell runs the click of the button built under this identifier in
  // its latest render.
  shown.set_click_handler([&shell, id = built.id](std::uint32_t) { (void)shell.click(id); });
  return shown;
}

std::unique_ptr<TextEditor> make_form_editor(Shell& shell, FormField field) {
  const FormFieldEntry& entry = form_field_entry(field);
  // The editor starts from the Shell's current text for the field and is named "editor:" plus the
  // field's key.
  auto created =
      std::make_unique<TextEditor>(shell.form_text(field), "editor:" + std::string(entry.key));
  created->set_placeholder(entry.placeholder);
  created->set_style(text_editor::TextEditorStyle::for_theme(runtime::Palette{}));
  // Secret for EmailCode, DeviceCode and RecoverySecret, as secret_field decides.
  set_secret_text(*created, secret_field(field));
  // Each edit is written to the Shell at once; the numeric argument is unused, and returning true
  // accepts the edit.
  created->set_on_change([&shell, field](const std::string& text, std::uint64_t) {
    shell.set_form_text(field, text);
    return true;
  });
  created->set_on_submit([&shell, field](const std::string& text, std::uint64_t) {
    shell.submit_form(field, text);
    return true;
  });
  created->setMinimumWidth(main_window_style::kLinkFieldWidth);
  if (field == FormField::DisplayName) {
    // The editor appears when the user asks to edit the name (or the
    // account has none yet): typing goes straight to it.
    QTimer::singleShot(0, created.get(), [editor = created.get()] {
      if (editor->isVisible()) editor->setFocus(Qt::OtherFocusReason);
    });
  }
  return created;
}

}  // namespace tovanel::desktop
