#include "desktop/widgets/ui_setup.h"

#include "desktop/style/appearance.h"
#include "desktop/style/font.h"
#include "desktop/widgets/text_editor/keybindings.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

void prepare_ui(QApplication& app) {
  {
    trace::Span span("ui.set_light_appearance");
    force_light_appearance(app);
  }
  {
    trace::Span span("ui.register_control_font");
    register_bundled_font();
  }
  install_keybindings();
}

}  // namespace tovanel::desktop
