#include "desktop/widgets/ui_setup.h"

#include "desktop/style/appearance.h"
#include "desktop/style/font.h"
#include "desktop/widgets/text_editor/keybindings.h"

namespace tovanel::desktop {

void prepare_ui(QApplication& app) {
  force_light_appearance(app);
  register_bundled_font();
  install_keybindings();
}

}  // namespace tovanel::desktop
