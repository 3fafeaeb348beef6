// The control grid shared by the desktop benchmarks: 256 controls (the
// control limit of an app view) in 32 rows of 8, every fourth a check box,
// styles and states cycling, every seventh disabled. The same grid is built
// from the program's controls and from the toolkit's own push buttons and
// check boxes, so that paint costs can be compared with the toolkit's in one
// run.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>
#include <string>

namespace tovanel::bench {

inline constexpr int kGridControls = 256;
inline constexpr int kGridColumns = 8;
inline constexpr QSize kGridWindow(1200, 1400);

inline bool grid_checkbox(int i) {
  return i % 4 == 3;
}
inline bool grid_disabled(int i) {
  return i % 7 == 0;
}
inline std::string grid_label(int i) {
  return "Control " + std::to_string(i);
}

// Shows `window` at the grid's size, paints it once (layout, glyph caches),
// then times one whole-window repaint per iteration.
inline void paint_grid(benchmark::State& state, QWidget& window) {
  window.resize(kGridWindow);
  window.show();
  QApplication::processEvents();
  window.repaint();
  for (auto _ : state) window.repaint();
}

// The toolkit's QPushButton and QCheckBox under the application's style and
// palette, laid out in the grid on `window`.
inline void build_peer_grid(QWidget& window) {
  auto* grid = new QGridLayout(&window);
  for (int i = 0; i < kGridControls; ++i) {
    const QString label = QString::fromStdString(grid_label(i));
    QWidget* widget = nullptr;
    if (grid_checkbox(i)) {
      auto* box = new QCheckBox(label);
      box->setTristate(true);
      box->setCheckState(i % 3 == 0   ? Qt::Unchecked
                         : i % 3 == 1 ? Qt::Checked
                                      : Qt::PartiallyChecked);
      widget = box;
    } else {
      auto* button = new QPushButton(label);
      button->setDefault(i % 3 == 1);
      widget = button;
    }
    widget->setEnabled(!grid_disabled(i));
    grid->addWidget(widget, i / kGridColumns, i % kGridColumns);
  }
}

}  // namespace tovanel::bench
