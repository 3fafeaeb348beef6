// Where a new top-level window goes and how large it starts.
//
// A window asks for a size in logical pixels; the screen may be smaller
// than that (a laptop panel at 200 % scaling offers 960 x 540 logical
// pixels). A window is fitted to the screen's available area, frame
// included, so that its title bar and controls can always be reached: it
// shrinks to the area, but never below the size its layout needs, and is
// centred when it fits, else kept at the area's top-left corner.
//
// Some platforms let the compositor alone place windows (Wayland): there
// the window is never moved, and one that does not fit the screen is
// sized to it and opened maximised, since only the compositor knows the
// area its panels leave (clients see the whole output).
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace tovanel::desktop {

struct WindowPlacement {
  // The client area's size.
  QSize size;
  // The top-left corner of the frame (what QWidget::move takes), when the
  // program places the window itself.
  std::optional<QPoint> position;
  // Ask the compositor to maximise the window (it does not fit, and the
  // compositor places it).
  bool maximized = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The size and place for a window whose client area would be `wanted` and
// may not be smaller than `minimum`, on a screen whose available area is
// `available`, with `frame` around the client area (zero while unknown).
// `can_place` is false where the platform does not let programs place
// windows; the result then has no position, and is maximised when the
// window had to shrink. Empty sizes are taken as zero;
// an `available` area that is empty leaves the wanted size unchanged.
[[nodiscard]] WindowPlacement fit_window(QSize wanted, QSize minimum, QRect available,
                                         QMargins frame, bool can_place);

// Gives the not yet shown top-level `window` the client size `wanted`
// fitted to the available area of the screen it will open on, and its place
// there where the platform allows. The frame is taken from a window of the
// application already framed by the window manager; when none is, the
// window is fitted again once its own frame is known (once, right after it
// is first framed, so a window the person moves or resizes stays as they
// left it). UI thread only.
void place_window(QWidget& window, QSize wanted);

}  // namespace tovanel::desktop
