// What the Shell asks of the screen: the guest windows (one per running
// session), the clipboard, the browser, quitting and re-rendering. The
// Shell decides; an implementation only carries the decision out, on the UI
// thread, and never calls back into the Shell from inside these calls.
//
// Sessions are named by their 64-character identifiers. Calls for a session
// without a window are ignored by the implementation.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/shell/host_button.h"
#include "node/records.h"

namespace tovanel::desktop {

// How a view reply reached the Shell, for the window that applies it.
struct PresentOptions {
  // The user asked for this session: its window comes to the front.
  bool activate = false;
  // The reply answers one of the window's own inputs.
  bool input_response = false;
  // The service's runtime was restored after a restart.
  bool runtime_restored = false;
  // For an input that carried a text revision: that revision and its
  // control; 0 otherwise.
  std::uint64_t revision = 0;
  std::uint32_t target = 0;

  friend bool operator==(const PresentOptions&, const PresentOptions&) = default;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Opens the session's window (640 x 480, centred, titled "App" until the
  // view names a title) and brings it to the front.
  virtual void open_window(std::string_view session) = 0;
  // Brings the session's open window to the front and focuses it.
  virtual void raise_window(std::string_view session) = 0;
  // The window decodes the presentation's view, updates its controls, log
  // and title, and settles its pending input; the presentation replaces the
  // window's error banner, which is then empty unless the view cannot be
  // applied (its failure is shown instead). `presentation` is only valid
  // during the call.
  virtual void apply_presentation(std::string_view session, const node::Presentation& presentation,
                                  const PresentOptions& options) = 0;
  // Shows `text` in the window's error banner.
  virtual void show_window_error(std::string_view session, std::string_view text) = 0;
  // The service stopped: the window keeps its drafts and sends them again
  // at the next flush. Asked once per stop (the Shell tracks it).
  virtual void prepare_recovery(std::string_view session) = 0;
  // The window's input and animation frame in flight will get no view (the
  // request failed, or a frame was answered without one): the next may go.
  virtual void forget_in_flight(std::string_view session) = 0;
  // The window's `stop` failed: it leaves "Closing…" and can be closed
  // again (the error arrives through show_window_error).
  virtual void stop_failed(std::string_view session) = 0;
  // Closes and drops the session's window.
  virtual void close_window(std::string_view session) = 0;

  // Empties a form editor (the e-mail code after a new code was sent).
  virtual void clear_form_field(FormField field) = 0;
  // The listed sessions changed: reload their icons.
  virtual void refresh_session_icons() = 0;
  virtual void set_clipboard_text(std::string_view text) = 0;
  virtual void open_url(std::string_view url) = 0;
  virtual void quit() = 0;
  // Draw the shell's views again from its state (coalesced by the host).
  virtual void request_render() = 0;
};

}  // namespace tovanel::desktop
