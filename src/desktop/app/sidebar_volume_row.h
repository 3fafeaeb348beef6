// One row of the sidebar's volume list: the volume glyph and the volume's
// label on one line, cut with an ellipsis when it does not fit. Rows are for
// display only: they take no focus and ignore clicks.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "desktop/widgets/accessibility_ids.h"

namespace tovanel::desktop {

class SidebarVolumeRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 16;

  // `identity` is the row's accessibility identity text; the row holds it
  // for its lifetime, so the owner keeps one row per listed volume.
  explicit SidebarVolumeRow(std::string identity, QWidget* parent = nullptr);

  // Nothing happens when the label is unchanged.
  void set_label(std::string_view label);

  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  [[nodiscard]] std::uint32_t accessibility_id() const noexcept { return identity_.number(); }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string label_;
  QString shown_;
  AccessibilityIdentity identity_;
};

}  // namespace tovanel::desktop
