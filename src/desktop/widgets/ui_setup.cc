#include "desktop/widgets/ui_setup.h"

#include <QApplication>
#include <QFont>

#include "desktop/style/appearance.h"
#include "desktop/style/font.h"
#include "desktop/widgets/text_editor/keybindings.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

constexpr int kMenuFontSize = 13;

}  // namespace

void prepare_ui(QApplication& app) {
  {
    trace::Span span("ui.set_light_appearance");
    force_light_appearance(app);
  }
  {
    trace::Span span("ui.register_control_font");
    register_bundled_font();
  }
  // Menus draw in our font like everything else in our windows: a desktop
  // theme's font would change the menu bar's height and move the whole
  // window's content.
  QFont menu_font = ui_font(kMenuFontSize, 0);
  menu_font.setWeight(QFont::Normal);
  QApplication::setFont(menu_font, "QMenuBar");
  QApplication::setFont(menu_font, "QMenu");
  install_keybindings();
}

}  // namespace tovanel::desktop
