#include <QApplication>
#include <gtest/gtest.h>

#include "desktop/widgets/ui_setup.h"

int main(int argc, char** argv) {
  // Set before QApplication so that test discovery runs offscreen too.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  return RUN_ALL_TESTS();
}
