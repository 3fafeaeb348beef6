#pragma once

class QApplication;

namespace tovanel::desktop {

// Everything the UI thread sets up once before the first window: the light
// appearance, the embedded font (the menus' font too) and the text editor's key
// bindings.
void prepare_ui(QApplication& app);

}  // namespace tovanel::desktop
