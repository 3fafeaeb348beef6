// The window that hosts one running app session.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/widget_logic/close_request.h"
#include "desktop/widget_logic/frame_ticker.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/workers/request_sender.h"
#include "node/records.h"
#include "runtime/view_node.h"

class QLabel;
class QVBoxLayout;

namespace tovanel::desktop {

class Composition;
class GuestTitleBar;
class HostText;
struct LayoutNode;

// How a presentation reached the window; the shell passes what the request
// worker reported about the request it answers.
struct PresentFlags {
  // Bring the window to the front and give it focus.
  bool activate = false;
  // The presentation answers an input of this window.
  bool input_response = false;
  // The text revision the answered input carried, when it carried one.
  std::optional<std::uint64_t> revision;
  // The control the answered input was aimed at.
  std::uint32_t target = 0;

  friend bool operator==(const PresentFlags&, const PresentFlags&) = default;
};

// The title shown while a view names none.
inline constexpr std::string_view kDefaultTitle = "App";

namespace title {
// The text of the first title-style Text node of `tree` (depth first, in
// child order), or nothing.
[[nodiscard]] std::optional<std::string_view> find(const runtime::ViewNode& tree);
}  // namespace title

// A top-level window, 640 x 480 when created and fitted to the screen
// (window_placement.h), that shows the latest view of one app session and
// turns the user's clicks, typing, pointer movement and animation frames
// into `input` requests.
//
// Every change of what the app shows comes back as a new presentation: the
// window never edits its view. Text editors and controls are kept per
// control id while their id stays in the view, so focus, selection, undo
// history, composition and accessibility identity survive new views.
//
// Ownership: the owner (the shell) holds the window and destroys it when
// the session has stopped; closing it with the window manager's close
// button, like request_close(), only asks the app to stop. Requests go
// through `requests` and are never waited for; a refusal is shown in the
// window (close) or simply drops the input (clicks, frames). UI thread only.
class GuestWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInitialWidth = 640;
  static constexpr int kInitialHeight = 480;

  GuestWindow(std::string session, worker_queue::RequestSender requests, QWidget* parent = nullptr);
  ~GuestWindow() override;
  GuestWindow(const GuestWindow&) = delete;
  GuestWindow& operator=(const GuestWindow&) = delete;

  // Applies a presentation of this window's session: decodes and checks its
  // view (a failure becomes the error text and the previous view stays),
  // removes the editors and controls whose ids left the view, updates the
  // controls, fields, log and title, settles the answered input and clears
  // the frame in flight. A view that can be shown clears the error text.
  // A field's editor takes the view's value only while it has no
  // unanswered revision and no composition. Shows the window when it is
  // hidden; with `activate` also raises and focuses it. Records the span
  // "ui.window.apply_presentation" with its marks, the only record of
  // applying a presentation.
  void present(const node::Presentation& presentation, const PresentFlags& flags);

  // A failure for this window's session: the error banner's text until the
  // next presentation that can be shown (empty hides the banner).
  void show_error(std::string_view text);
  // Forgets the animation frame in flight (its reply failed), so the next
  // render may send another.
  void forget_in_flight();
  // Makes every field's text go out again at the next flush, after the
  // service was restarted (the shell asks once per stop).
  void prepare_recovery();
  // The stop failed: the window leaves "Closing…" and can be closed again.
  void stop_failed();
  // Asks the service to stop the session (once until a stop fails):
  // "Closing…" is shown and the banner cleared, or the refusal text becomes
  // the error text.
  void request_close();
  // Brings the window to the front and focuses it.
  void raise_window();
  // Opens or closes the log drawer (the menus' Show/Hide Log command).
  void toggle_log();

  [[nodiscard]] const std::string& session() const noexcept { return session_; }
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  [[nodiscard]] bool closing() const noexcept { return close_.closing(); }
  [[nodiscard]] bool log_open() const noexcept { return log_open_; }
  // The title shown in the title bar and the window's caption.
  [[nodiscard]] const std::string& title_text() const noexcept { return title_; }
  [[nodiscard]] const std::optional<runtime::ViewNode>& view() const noexcept { return view_; }
  [[nodiscard]] bool frame_in_flight() const noexcept { return ticker_.in_flight(); }
  // The kept editor or control of a control id, or null.
  [[nodiscard]] TextEditor* editor(std::uint32_t id) const;
  [[nodiscard]] Control* control(std::uint32_t id) const;
  // The log view, created when the drawer first opens; null before.
  [[nodiscard]] LogView* log_view() const noexcept { return log_view_.data(); }
  // How many times the content was rebuilt; lets tests see renders.
  [[nodiscard]] std::uint64_t renders() const noexcept { return renders_; }

 protected:
  // The window manager's close button asks the app to stop; the window
  // stays until its owner drops it.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct RenderContext;

  void render();
  [[nodiscard]] LayoutNode render_node(const runtime::ViewNode& node,
                                       const runtime::Palette& palette, RenderContext& context);
  // Brings the widgets of `before`, the view on screen, up to `now` without
  // laying anything out again. False when `now` has another shape, or a
  // widget is missing: the content must then be rendered again.
  [[nodiscard]] bool update_in_place(const runtime::ViewNode& before, const runtime::ViewNode& now);
  // Marks the shown part of the view for repainting as one rectangle, before
  // or after the layout pass of an in-place update.
  enum class LayoutPass : std::uint8_t { Before, After };
  void mark_view_for_repaint(LayoutPass pass);
  [[nodiscard]] bool update_node(const runtime::ViewNode& before, const runtime::ViewNode& now,
                                 const runtime::Palette& palette, bool same_palette,
                                 RenderContext& context);
  [[nodiscard]] Control& control_for(const runtime::ViewNode& node,
                                     const runtime::Palette& palette);
  [[nodiscard]] TextEditor& editor_for(const runtime::Field& field,
                                       const runtime::Palette& palette);
  void update_controls();
  void update_fields();
  void update_log();
  void update_title();
  void schedule_frame();
  void send_frame(const std::string& session, std::chrono::steady_clock::time_point start);
  void settle_input(const PresentFlags& flags);
  void click(std::uint32_t id);
  [[nodiscard]] bool flush_fields();
  [[nodiscard]] bool send_input(std::uint32_t kind, std::uint32_t target, node::Bytes data,
                                std::optional<std::uint64_t> revision = std::nullopt);

  std::string session_;
  worker_queue::RequestSender requests_;
  // Identifies this window's widgets among all windows of the application.
  std::string identity_prefix_;
  std::optional<node::Presentation> presentation_;  // without its view bytes
  std::optional<runtime::ViewNode> view_;
  std::string error_;
  std::string title_ = std::string(kDefaultTitle);
  CloseRequest close_;
  FrameTicker ticker_;
  bool log_open_ = false;
  std::uint64_t renders_ = 0;
  // The content's widgets do not show the current view: the next render
  // lays them out again.
  bool content_stale_ = true;

  // The fixed frame of the window; the view host's layout is rebuilt by the
  // composition at every render.
  QVBoxLayout* frame_layout_ = nullptr;
  GuestTitleBar* title_bar_ = nullptr;
  QWidget* content_ = nullptr;
  // The content's scrolled widget, which the composition lays out.
  QWidget* view_host_ = nullptr;
  // An empty, hidden widget over the scrolled area, shown and hidden at once
  // to mark that area for repainting (see mark_view_for_repaint).
  QWidget* repaint_marker_ = nullptr;
  QLabel* closing_label_ = nullptr;
  HostText* banner_ = nullptr;
  QWidget* drawer_ = nullptr;
  QPointer<LogView> log_view_;
  std::unique_ptr<Composition> composition_;
  // The editors and controls placed by the latest render, by control id.
  std::map<std::uint32_t, QPointer<TextEditor>> editors_;
  std::map<std::uint32_t, QPointer<Control>> controls_;
};

}  // namespace tovanel::desktop
