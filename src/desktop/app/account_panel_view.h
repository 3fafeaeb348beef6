// The account panel as the main window shows it, in the main content or in
// place of an invitation's join controls: the Shell's panel for this render
// (texts, form editors, the recovery secret, buttons) laid out as a column,
// with buttons that follow one another sharing a row.
//
// Its editors and controls are kept per identifier while they are shown and
// updated in place: an editor keeps its caret, selection, undo history,
// focus and accessibility identity for as long as its field stays on
// screen, whatever else changes around it. clear() lets them go.
//
// Ownership: a child widget of the main window's content; borrows the Shell
// and the window's text slots, which must outlive it. UI thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "desktop/shell/host_button.h"
#include "desktop/shell/recovery_panel.h"

namespace tovanel::desktop {

class Composition;
class Control;
class HostTextSlots;
class Shell;
class TextEditor;

class AccountPanelView : public QWidget {
  Q_OBJECT

 public:
  AccountPanelView(Shell& shell, HostTextSlots& slots, QWidget* parent);
  ~AccountPanelView() override;
  AccountPanelView(const AccountPanelView&) = delete;
  AccountPanelView& operator=(const AccountPanelView&) = delete;

  // Builds the Shell's panel for `place`, inside the window's render.
  void render(PanelPlace place);
  // The panel is not shown: its editors and controls go.
  void clear();

  // The button with identifier `id` that the last render showed, or null.
  [[nodiscard]] Control* control(std::string_view id) const;
  // The form editor of `field` when the last render showed it, or null.
  [[nodiscard]] TextEditor* form_field(FormField field) const;
  // The read-only view of the recovery secret when shown, or null.
  [[nodiscard]] TextEditor* secret_view() const;
  // The widgets the last render placed, in reading order.
  [[nodiscard]] const std::vector<QWidget*>& placed() const;

 private:
  Shell& shell_;
  HostTextSlots& slots_;
  std::unique_ptr<Composition> composition_;
};

}  // namespace tovanel::desktop
