/*
 * Builds a fixed light palette from a table of colour roles and applies it, together with the
 * Fusion style, to the application. force_light_appearance() installs the style first and the
 * palette second, and it stops the program if the style cannot be created.
 */
#include "desktop/style/appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "base/fatal.h"
#include "desktop/style/font.h"

namespace tovanel::desktop {

QPalette light_palette() {
  struct Entry {
    QPalette::ColorRole role;
    QRgb active;
    QRgb disabled;
  };
  // Light window chrome; disabled text is the active text at lower contrast.
  static constexpr Entry kEntries[] = {
      {QPalette::Window, 0xffececec, 0xffececec},
      {QPalette::WindowText, 0xff1a1a1a, 0xff9a9a9a},
      {QPalette::Base, 0xffffffff, 0xfff4f4f4},
      {QPalette::AlternateBase, 0xfff5f5f5, 0xfff5f5f5},
      {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
      {QPalette::ToolTipText, 0xff1a1a1a, 0xff1a1a1a},
      {QPalette::PlaceholderText, 0xff8a8a8a, 0xffb0b0b0},
      {QPalette::Text, 0xff1a1a1a, 0xff9a9a9a},
      {QPalette::Button, 0xfff0f0f0, 0xfff0f0f0},
      {QPalette::ButtonText, 0xff1a1a1a, 0xff9a9a9a},
      {QPalette::BrightText, 0xffffffff, 0xffffffff},
      {QPalette::Light, 0xffffffff, 0xffffffff},
      {QPalette::Midlight, 0xffe3e3e3, 0xffe3e3e3},
      {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
      {QPalette::Dark, 0xff9f9f9f, 0xff9f9f9f},
      {QPalette::Shadow, 0xff767676, 0xff767676},
      {QPalette::Highlight, 0xffc2d8ff, 0xffdedede},
      {QPalette::HighlightedText, 0xff1a1a1a, 0xff9a9a9a},
      {QPalette::Link, 0xff0b57d0, 0xff9a9a9a},
      {QPalette::LinkVisited, 0xff6a3ab2, 0xff9a9a9a},
  };
  QPalette palette;
  for (const Entry& e : kEntries) {
    palette.setColor(QPalette::Active, e.role, QColor::fromRgba(e.active));
    // Inactive reuses the active colour, so an unfocused window looks the same as a focused one.
    palette.setColor(QPalette::Inactive, e.role, QColor::fromRgba(e.active));
    palette.setColor(QPalette::Disabled, e.role, QColor::fromRgba(e.disabled));
  }
  return palette;
}

void force_light_appearance(QApplication& app) {
  // QStyleFactory::create returns null for a style name it cannot build.
  QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
  if (style == nullptr) {
#if defined(Q_OS_MACOS)
    base::fatal("AppKit must provide the Aqua appearance");
#else
    base::fatal("Qt must provide the Fusion style");
#endif
  }
  app.setStyle(style);  // the application takes ownership
  app.setPalette(light_palette());
}

}  // namespace tovanel::desktop
