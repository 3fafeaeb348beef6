// The Shell's decisions carried out with Qt: one GuestWindow per session,
// the clipboard, the browser, quitting, and the hooks into the main window
// (render, form editors, session icons).
//
// Ownership: holds the guest windows' widgets, by session, and destroys each
// when the Shell closes it; which windows are open is the Shell's to say
// (its list is the one list). Windows still open when the host is destroyed
// go with it. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/app/guest_window.h"
#include "desktop/shell/shell_host.h"
#include "desktop/workers/request_sender.h"

namespace tovanel::desktop {

class QtShellHost : public ShellHost {
 public:
  // What the main window does for the Shell; empty hooks do nothing.
  struct Hooks {
    std::function<void()> request_render;
    std::function<void(FormField)> clear_form_field;
    std::function<void()> refresh_session_icons;
    // A guest window was just made (before it is first shown): gives it
    // what every top-level window has, such as the menu bar.
    std::function<void(QWidget& window)> window_created;
    // A guest window was destroyed without the Shell closing it (the
    // application is ending, or Qt deleted it): the Shell forgets it.
    std::function<void(const std::string& session)> window_gone;
  };

  // `requests` is handed to every guest window.
  QtShellHost(worker_queue::RequestSender requests, Hooks hooks);
  ~QtShellHost() override;
  QtShellHost(const QtShellHost&) = delete;
  QtShellHost& operator=(const QtShellHost&) = delete;

  // Hooks may be set after construction (the listener that renders is made
  // after the Shell, which needs this host).
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  void open_window(std::string_view session) override;
  void raise_window(std::string_view session) override;
  void apply_presentation(std::string_view session, const node::Presentation& presentation,
                          const PresentOptions& options) override;
  void show_window_error(std::string_view session, std::string_view text) override;
  void prepare_recovery(std::string_view session) override;
  void forget_in_flight(std::string_view session) override;
  void stop_failed(std::string_view session) override;
  void close_window(std::string_view session) override;
  void clear_form_field(FormField field) override;
  void refresh_session_icons() override;
  void set_clipboard_text(std::string_view text) override;
  void open_url(std::string_view url) override;
  void quit() override;
  void request_render() override;

  // The session's window, or null.
  [[nodiscard]] GuestWindow* window(std::string_view session) const;

 private:
  // Deletes through the event loop: a window may be closed while one of its
  // own events is being handled further up the stack.
  struct LaterDelete {
    void operator()(GuestWindow* window) const;
  };

  worker_queue::RequestSender requests_;
  Hooks hooks_;
  // This host while it lives, for the windows' destruction handlers.
  std::shared_ptr<QtShellHost*> alive_ = std::make_shared<QtShellHost*>(this);
  std::map<std::string, std::unique_ptr<GuestWindow, LaterDelete>, std::less<>> windows_;
};

}  // namespace tovanel::desktop
