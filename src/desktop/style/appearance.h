#pragma once

#include <QPalette>

class QApplication;

namespace tovanel::desktop {

// The fixed light palette of the Fusion style that every window uses.
[[nodiscard]] QPalette light_palette();

// Puts the application into its one appearance: the Fusion style with the
// light palette, whatever the desktop's theme says. A style that cannot be
// created is fatal.
void force_light_appearance(QApplication& app);

}  // namespace tovanel::desktop
