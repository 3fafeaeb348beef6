/*
 * Builds the log drawer: a panel of fixed height kHeight whose layout holds a painted header with
 * one tab, then the given LogView inset by kPadding on every side. The drawer paints its own
 * background and top edge. The header paints its background, its bottom edge, the "Log" label and
 * its underline.
 */
#include "desktop/app/guest_log_drawer.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "desktop/style/font.h"
#include "desktop/widgets/log_view.h"

namespace tovanel::desktop {
namespace {

constexpr QRgb kBackground = 0xfff6f6f6;
constexpr QRgb kHeaderBackground = 0xffececec;
// Edges: 1 px of black at 20 %.
constexpr QRgb kEdge = 0x33000000;
// The tab's label and underline: black at 80 %.
constexpr QRgb kTabColor = 0xcc000000;
constexpr int kTabFontSize = 13;
constexpr int kUnderline = 2;
constexpr int kTabSidePadding = 12;

// The header bar with its single tab.
class DrawerHeader final : public QWidget {
 public:
  explicit DrawerHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(GuestLogDrawer::kHeaderHeight);
    setFont(ui_font(kTabFontSize, 0));  // weight 500
    setAccessibleName(QStringLiteral("Log"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kHeaderBackground));
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(kEdge));
    const QString label = QStringLiteral("Log");
    const int label_width = fontMetrics().horizontalAdvance(label);
    // (32 - 1 - 28) / 2 = 1: the tab is centred in the height above the bottom edge, rounding
    // down.
    const int top = (GuestLogDrawer::kHeaderHeight - 1 - GuestLogDrawer::kTabHeight) / 2;
    // The tab starts kPadding from the left, lining up with the log below, and is as wide as the
    // label plus 12 pixels on each side.
    const QRect tab(GuestLogDrawer::kPadding, top, label_width + 2 * kTabSidePadding,
                    GuestLogDrawer::kTabHeight);
    painter.setPen(QColor::fromRgba(kTabColor));
    painter.drawText(tab, Qt::AlignCenter, label);
    // tab.bottom() is the tab's last row, so the 2-pixel underline covers its last two rows: with
    // top 1 and height 28 these are rows 27 and 28, just above the edge at row 31.
    painter.fillRect(QRect(tab.left(), tab.bottom() + 1 - kUnderline, tab.width(), kUnderline),
                     QColor::fromRgba(kTabColor));
  }
};

}  // namespace

GuestLogDrawer::GuestLogDrawer(LogView* log, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app-log-panel"));
  setFixedHeight(kHeight);
  auto* layout = new QVBoxLayout(this);
  // The top edge takes the first pixel.
  layout->setContentsMargins(0, 1, 0, 0);
  layout->setSpacing(0);
  header_ = new DrawerHeader(this);
  layout->addWidget(header_);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  body->addWidget(log);
  // Stretch 1 gives the body all the height left below the header within the drawer's fixed
  // height.
  layout->addLayout(body, 1);
}

void GuestLogDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kBackground));
  // Painted over the background in the first row, which the layout's top margin of 1 keeps clear
  // of the header.
  painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(kEdge));
}

}  // namespace tovanel::desktop
