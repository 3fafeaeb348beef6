// The main window's management sidebar: the heading, "Open invitation", the
// saved sessions (with their icons), the user's volumes and the account
// button, drawn from the Shell's state.
//
// Buttons are kept per identifier (the fixed ones, the sessions' ids) and
// volume rows per volume, so focus and accessibility identity survive
// renders. Up and Down move the keyboard between session rows.
//
// Ownership: a child widget of the main window; borrows the Shell and the
// window's text slots, which must outlive it. UI thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/volume_list.h"

class QScrollArea;

namespace tovanel::desktop {

class Composition;
class Control;
class HostTextSlots;
class SessionIcons;
class Shell;
struct LayoutNode;

class Sidebar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 240;

  Sidebar(Shell& shell, HostTextSlots& slots, QWidget* parent);
  ~Sidebar() override;
  Sidebar(const Sidebar&) = delete;
  Sidebar& operator=(const Sidebar&) = delete;

  // Where session rows take their app icons from; none shows placeholders.
  // `icons` must outlive the sidebar or be unset first.
  void set_icons(const SessionIcons* icons) { icons_ = icons; }
  // Runs after "Open invitation" has sent the Shell back to the home view.
  void set_on_join(std::function<void()> on_join) { on_join_ = std::move(on_join); }

  // Builds the sidebar from the Shell's state, inside the render of the
  // window (its text slots are in use). Returns the problem this render
  // found (a session list over its limit, a volume without a valid
  // identity), or empty.
  [[nodiscard]] std::string render();

  // The sidebar button with identifier `id` ("join", "account" or a
  // session's id) that the last render showed, or null.
  [[nodiscard]] Control* control(std::string_view id) const;
  // The volume list's viewport height (0 while hidden).
  [[nodiscard]] int volumes_height() const;
  // Appends the widgets the last render placed, in reading order, with the
  // lists standing for the rows inside them.
  void append_reading_order(std::vector<QWidget*>& order) const;

 protected:
  // Up and down move focus between session rows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] LayoutNode build_sessions(std::string& problem);
  [[nodiscard]] LayoutNode build_volumes(std::string& problem);
  // A button kept by `owner` under its identifier; the selection is only
  // written when it changed.
  Control& button(Composition& owner, const std::string& id, std::string_view label, bool selected,
                  std::function<void()> on_click, std::string_view icon = {});
  void show_row_icon(Control& row, const std::string& build_id);
  void move_row_focus(Control& from, bool down);

  Shell& shell_;
  HostTextSlots& slots_;
  const SessionIcons* icons_ = nullptr;
  std::function<void()> on_join_;
  // One shared image per build's icon, so an unchanged icon is the same
  // object at every render and its row is not repainted.
  std::map<std::string, std::shared_ptr<const QImage>, std::less<>> row_icons_;

  QScrollArea* sessions_area_ = nullptr;
  QWidget* sessions_rows_ = nullptr;
  QScrollArea* volumes_area_ = nullptr;
  QWidget* volumes_rows_ = nullptr;
  std::unique_ptr<Composition> composition_;
  std::unique_ptr<Composition> sessions_composition_;
  std::unique_ptr<Composition> volumes_composition_;
  management::VolumeList volumes_;
  // Session row identifiers in list order, for arrow-key moves.
  std::vector<std::string> row_ids_;
};

}  // namespace tovanel::desktop
