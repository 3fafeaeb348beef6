// The strip at the top of a guest window that names the app: its title
// centred, clear of the window buttons on both sides.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

namespace tovanel::desktop {

class GuestTitleBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 32;
  static constexpr int kInset = 80;
  static constexpr int kFontSize = 14;

  explicit GuestTitleBar(QWidget* parent = nullptr);

  // Nothing happens when the title is unchanged.
  void set_title(std::string_view title);
  [[nodiscard]] const std::string& title() const noexcept { return title_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string title_;
  QString shown_;
};

}  // namespace tovanel::desktop
