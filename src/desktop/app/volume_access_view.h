// The review of personal volume access as the main window shows it: the
// heading and rules, one row per volume with its "Read" and "Write" check
// boxes (the rows scroll on their own, a review may list many), and the
// "Save access" and "Cancel" buttons.
//
// Ownership: a child widget of the main window's content; borrows the Shell
// and the window's text slots, which must outlive it. UI thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/shell/personal_review.h"

class QScrollArea;

namespace tovanel::desktop {

class Composition;
class Control;
class HostTextSlots;
class Shell;
struct LayoutNode;

class VolumeAccessView : public QWidget {
  Q_OBJECT

 public:
  VolumeAccessView(Shell& shell, HostTextSlots& slots, QWidget* parent);
  ~VolumeAccessView() override;
  VolumeAccessView(const VolumeAccessView&) = delete;
  VolumeAccessView& operator=(const VolumeAccessView&) = delete;

  // Builds the Shell's open review, inside the window's render. The Shell
  // must hold an open review.
  void render();
  // The review is not shown: its rows and buttons go.
  void clear();

  // The button with identifier `id` that the last render showed, or null.
  [[nodiscard]] Control* control(std::string_view id) const;
  // The check box of `volume` (its 32-character Id text) that the last
  // render showed, or null.
  [[nodiscard]] Control* check(std::string_view volume, Permission permission) const;
  // Appends the widgets the last render placed, in reading order.
  void append_reading_order(std::vector<QWidget*>& order) const;

 private:
  [[nodiscard]] LayoutNode row(const PersonalVolume& volume);

  Shell& shell_;
  HostTextSlots& slots_;
  QScrollArea* rows_area_ = nullptr;
  QWidget* rows_ = nullptr;
  std::unique_ptr<Composition> composition_;
  std::unique_ptr<Composition> rows_composition_;
};

}  // namespace tovanel::desktop
