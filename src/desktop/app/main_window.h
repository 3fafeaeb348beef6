// The "Sessions" window: the management sidebar (the saved sessions, the
// user's volumes, the account button) and the main content (the welcome
// page, an invitation, a launch, a running app's log, the start-up state),
// all drawn from the Shell's state.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/home_view_model.h"
#include "desktop/shell/host_button.h"
#include "desktop/shell/personal_review.h"
#include "desktop/shell/recovery_panel.h"
#include "desktop/widgets/host_text.h"
#include "runtime/view_node.h"

namespace tovanel::desktop {

class AccountPanelView;
class Composition;
class Control;
class LogView;
class SessionIcons;
class Shell;
class ShellHost;
class Sidebar;
class TextEditor;
class VolumeAccessView;
struct LayoutNode;

// The window keeps the frame (the sidebar on the left, the main content
// on the right) and chooses the content's body at every render(): the
// start-up state, the account panel, the volume-access review, a launch, an
// invitation, a running app's log or the welcome page, all drawn from the
// Shell. Widgets are kept per identifier (the Shell's button identifiers,
// the sessions' ids, the text slots) so that focus, editing state and
// accessibility identity survive renders; the log view lives as long as the
// window, and the window as long as the application: closing it only hides
// it, and "Sessions" shows the same window again.
//
// Clicks go to the Shell (Shell::click for the shell's own buttons, its
// open operation for session rows) or to the host (clipboard, browser,
// quit). The window never changes the Shell's state behind its back: a
// click changes the Shell, which asks for a render.
//
// Ownership: borrows the Shell and the host, which must outlive the window.
// UI thread only.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 560;
  static constexpr int kSidebarWidth = 240;
  static constexpr std::string_view kTitle = "Sessions";

  MainWindow(Shell& shell, ShellHost& host, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Builds the sidebar and the main content from the Shell's state now.
  void render();
  // Empties the form editor of `field` when this window shows it.
  void clear_form_field(FormField field);
  // Where session rows take their app icons from; none shows placeholders.
  // `icons` must outlive the window or be unset first.
  void set_icons(const SessionIcons* icons);

  // --- For tests and tools: what the last render showed ------------------

  [[nodiscard]] HomeBody body() const noexcept { return body_; }
  // The shell button (content) or sidebar button with identifier `id`
  // placed by the last render, or null.
  [[nodiscard]] Control* control(std::string_view id) const;
  // The text of slot `slot` (0..53) when the last render used it, or null.
  [[nodiscard]] HostText* text(std::size_t slot) const { return slots_.get(slot); }
  // The error banner's text; empty when hidden.
  [[nodiscard]] const std::string& banner() const noexcept { return banner_; }
  [[nodiscard]] TextEditor* session_link_field() const;
  // The form editor of `field` when the last render showed it, or null.
  [[nodiscard]] TextEditor* form_field(FormField field) const;
  // The read-only view of the recovery secret when shown, or null.
  [[nodiscard]] TextEditor* secret_view() const;
  // The log of the running app; shown while the body is Running.
  [[nodiscard]] LogView* log_view() const;
  // The volume-access review's check box of `volume` (its 32-character
  // Id text) when the last render showed it, or null.
  [[nodiscard]] Control* review_check(std::string_view volume, Permission permission) const;
  // The volume list's viewport height.
  [[nodiscard]] int volumes_height() const;
  [[nodiscard]] std::uint64_t renders() const noexcept { return renders_; }

 private:
  [[nodiscard]] LayoutNode build_content(std::string_view title, std::string_view render_problem);
  [[nodiscard]] LayoutNode build_body(HomeBody body);
  [[nodiscard]] LayoutNode startup_body();
  [[nodiscard]] LayoutNode launch_body();
  [[nodiscard]] LayoutNode invitation_body();
  [[nodiscard]] LayoutNode running_body();
  [[nodiscard]] LayoutNode welcome_body();
  // The account panel in the content, or inside an invitation.
  [[nodiscard]] LayoutNode account_panel(PanelPlace place);

  // A text slot laid out as one block.
  [[nodiscard]] LayoutNode line(std::size_t slot, std::string_view text);
  // The control of a shell button built by the Shell in this render.
  // `owner` keeps the control (the content's composition when null).
  [[nodiscard]] LayoutNode button(const HostButton& built,
                                  runtime::ButtonStyle style = runtime::ButtonStyle::standard,
                                  Composition* owner = nullptr);
  // Tab follows the reading order of what this render placed.
  void update_focus_order();

  Shell& shell_;
  ShellHost& host_;

  HostTextSlots slots_;
  Sidebar* sidebar_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* example_card_ = nullptr;
  AccountPanelView* account_panel_ = nullptr;
  VolumeAccessView* volume_access_ = nullptr;
  LogView* log_ = nullptr;
  std::unique_ptr<Composition> content_composition_;
  std::unique_ptr<Composition> card_composition_;

  HomeBody body_ = HomeBody::Startup;
  // This render placed the account panel.
  bool panel_rendered_ = false;
  std::string banner_;
  // The sidebar's "Open invitation" was pressed: the next render of the
  // welcome page gives the session-link field the keyboard.
  bool focus_link_field_ = false;
  // The widgets in Tab order as last set.
  std::vector<QPointer<QWidget>> focus_order_;
  std::uint64_t renders_ = 0;
};

// Opens the main window, kWidth x kHeight logical pixels fitted to the
// screen (window_placement.h) and titled "Sessions", or shows the one made
// before and brings it forward and focuses it. `window` holds the window
// between calls.
MainWindow& show_management(QPointer<MainWindow>& window, Shell& shell, ShellHost& host);

}  // namespace tovanel::desktop
