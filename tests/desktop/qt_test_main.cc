#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/widgets/ui_setup.h"

int main(int argc, char** argv) {
  // Offscreen unless the caller picked a platform (the test script runs the
  // suite once more on a real X display); set before QApplication so that
  // test discovery runs offscreen too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  return RUN_ALL_TESTS();
}
