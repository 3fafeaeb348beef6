// The "Sessions" window: the management sidebar (the saved sessions, the
// user's volumes, the account button) and the main content (the welcome
// page, an invitation, a launch, a running app's log, the start-up state),
// all drawn from the Shell's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "desktop/shell/home_view_model.h"
#include "desktop/shell/host_button.h"
#include "desktop/shell/recovery_panel.h"
#include "desktop/shell/personal_review.h"
#include "desktop/shell/volume_list.h"
#include "desktop/widgets/host_text.h"
#include "runtime/view_node.h"

class QScrollArea;

namespace tovanel::desktop {

class Composition;
class Control;
class LogView;
class SessionIcons;
class Shell;
class ShellHost;
class TextEditor;
struct LayoutNode;

// The window has no state of its own beyond its widgets: render() builds
// the whole content from the Shell at every call. Widgets are kept per
// identifier (the Shell's button identifiers, the sessions' ids, the text
// slots) so that focus, editing state and accessibility identity survive
// renders.
//
// Clicks go to the Shell (Shell::click for the shell's own buttons, its
// open operation for session rows) or to the host (clipboard, browser,
// quit, raising a session's window). The window never changes the Shell's
// state behind its back: a click changes the Shell, which asks for a render.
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
  void set_icons(const SessionIcons* icons) { icons_ = icons; }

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
  [[nodiscard]] LogView* log_view() const;
  // The volume-access review's check box of `volume` (its 32-character
  // Id text) when the last render showed it, or null.
  [[nodiscard]] Control* review_check(std::string_view volume, Permission permission) const;
  // The volume list's viewport height.
  [[nodiscard]] int volumes_height() const;
  [[nodiscard]] std::uint64_t renders() const noexcept { return renders_; }

 protected:
  // Up and down move focus between session rows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] LayoutNode build_sidebar();
  [[nodiscard]] LayoutNode build_sessions();
  [[nodiscard]] LayoutNode build_volumes();
  [[nodiscard]] LayoutNode build_content();
  [[nodiscard]] LayoutNode build_body(HomeBody body);
  [[nodiscard]] LayoutNode startup_body();
  [[nodiscard]] LayoutNode launch_body();
  [[nodiscard]] LayoutNode invitation_body();
  [[nodiscard]] LayoutNode running_body();
  [[nodiscard]] LayoutNode welcome_body();
  [[nodiscard]] LayoutNode volume_access_body();
  // One volume's row of the review: its name and its two check boxes.
  [[nodiscard]] LayoutNode volume_access_row(const PersonalVolume& volume);
  [[nodiscard]] LayoutNode placeholder(std::string_view text);
  // The account panel of the Shell, in the main content or inside an
  // invitation.
  [[nodiscard]] LayoutNode recovery_body(PanelPlace place);
  // The form editor of `field`, kept across renders; it reports its text to
  // the Shell at every edit and on submission.
  [[nodiscard]] TextEditor& form_editor(FormField field);

  // A text slot laid out as one block.
  [[nodiscard]] LayoutNode line(std::size_t slot, std::string_view text);
  // The control of a shell button built by the Shell in this render.
  // `owner` keeps the control (the content's composition when null).
  [[nodiscard]] LayoutNode button(const HostButton& built,
                                  runtime::ButtonStyle style = runtime::ButtonStyle::standard,
                                  Composition* owner = nullptr);
  // A sidebar button kept by `owner` under its identifier; the selection is
  // only written when it changed.
  [[nodiscard]] Control& sidebar_button(Composition& owner, const std::string& id,
                                        std::string_view label, bool selected,
                                        std::function<void()> on_click,
                                        std::string_view icon = {});
  // Tab follows the reading order of what this render placed.
  void update_focus_order();
  void open_session_row(const std::string& session);
  void show_row_icon(Control& row, const std::string& build_id);
  void move_row_focus(Control& from, bool down);

  Shell& shell_;
  ShellHost& host_;
  const SessionIcons* icons_ = nullptr;
  // One shared image per build's icon, so an unchanged icon is the same
  // object at every render and its row is not repainted.
  std::map<std::string, std::shared_ptr<const QImage>, std::less<>> row_icons_;

  QWidget* sidebar_ = nullptr;
  QWidget* content_ = nullptr;
  QScrollArea* sessions_area_ = nullptr;
  QWidget* sessions_rows_ = nullptr;
  QScrollArea* volumes_area_ = nullptr;
  QWidget* volumes_rows_ = nullptr;
  QWidget* example_card_ = nullptr;
  // The review's volume rows scroll on their own: a review may list many.
  QScrollArea* review_area_ = nullptr;
  QWidget* review_rows_ = nullptr;
  std::unique_ptr<Composition> sidebar_composition_;
  std::unique_ptr<Composition> sessions_composition_;
  std::unique_ptr<Composition> volumes_composition_;
  std::unique_ptr<Composition> content_composition_;
  std::unique_ptr<Composition> card_composition_;
  std::unique_ptr<Composition> review_composition_;
  HostTextSlots slots_;
  management::VolumeList volumes_;

  HomeBody body_ = HomeBody::Startup;
  std::string banner_;
  // A problem found by this render (a list over its limit, a volume without
  // a valid identity), shown in the banner when the Shell has no error.
  std::string render_problem_;
  // Session row identifiers in list order, for arrow-key moves.
  std::vector<std::string> row_ids_;
  // The sidebar's "Open invitation" was pressed: the next render of the
  // welcome page gives the session-link field the keyboard.
  bool focus_link_field_ = false;
  // The widgets in Tab order as last set.
  std::vector<QPointer<QWidget>> focus_order_;
  std::uint64_t renders_ = 0;
};

// Opens the main window, kWidth x kHeight logical pixels fitted to the
// screen (window_placement.h) and titled "Sessions", or brings the open one forward and focuses
// it. `window` holds the open window between calls;
// the window deletes itself when closed.
MainWindow& show_management(QPointer<MainWindow>& window, Shell& shell, ShellHost& host);

}  // namespace tovanel::desktop
