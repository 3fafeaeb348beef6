/*
 * Carries out the Shell's requests with Qt, keeping one GuestWindow per session in a map keyed by
 * session name. Each window is held by a unique_ptr whose deleter hides it and leaves the deletion
 * to the event loop. Most calls look up the session's window and forward to it, doing nothing when
 * there is none. close_window erases the window's entry, while a window destroyed any other way is
 * caught by its destroyed signal, which reaches the host through the shared alive_ pointer,
 * releases the entry without deleting it again and reports window_gone. Application-wide requests
 * go to the clipboard, the desktop opener, QCoreApplication or the hooks.
 */
#include "desktop/app/qt_shell_host.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>
#include <utility>

namespace tovanel::desktop {

namespace {

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

PresentFlags flags_of(const PresentOptions& options) {
  PresentFlags flags;
  flags.activate = options.activate;
  flags.input_response = options.input_response;
  // The worker reports 0 for an input that carried no revision.
  if (options.revision != 0) flags.revision = options.revision;
  flags.target = options.target;
  return flags;
}

}  // namespace

void QtShellHost::LaterDelete::operator()(GuestWindow* window) const {
  // Hiding first removes the window from the screen at once, while deletion waits for the event
  // loop.
  window->hide();
  window->deleteLater();
}

QtShellHost::QtShellHost(worker_queue::RequestSender requests, Hooks hooks)
    : requests_(std::move(requests)), hooks_(std::move(hooks)) {}

QtShellHost::~QtShellHost() {
  // The windows outlive this host until the event loop deletes them.
  *alive_ = nullptr;
}

GuestWindow* QtShellHost::window(std::string_view session) const {
  // The transparent comparator lets the lookup use the string_view directly, without building a
  // std::string.
  auto it = windows_.find(session);
  return it == windows_.end() ? nullptr : it->second.get();
}

void QtShellHost::open_window(std::string_view session) {
  // Opening an already open session does nothing; it does not raise the window.
  if (window(session) != nullptr) return;
  std::unique_ptr<GuestWindow, LaterDelete> created(
      new GuestWindow(std::string(session), requests_));
  // The hook runs before the window enters the map and before it is first shown.
  if (hooks_.window_created) hooks_.window_created(*created);
  // A window the Shell closed has left the map before it is destroyed, so
  // only a window that went some other way is reported.
  GuestWindow* made = created.get();
  // Connected without a receiver, so the handler runs whenever the window is destroyed.
  QObject::connect(made, &QObject::destroyed, [alive = alive_, made, id = std::string(session)] {
    QtShellHost* self = *alive;
    if (self == nullptr) return;
    auto& windows = self->windows_;
    auto it = windows.find(id);
    // If close_window erased the entry first, the lookup fails and window_gone is not reported; if
    // the session was reopened, the entry holds a different window and is left alone.
    if (it == windows.end() || it->second.get() != made) return;
    (void)it->second.release();
    windows.erase(it);
    if (self->hooks_.window_gone) self->hooks_.window_gone(id);
  });
  windows_.emplace(std::string(session), std::move(created));
}

void QtShellHost::raise_window(std::string_view session) {
  if (GuestWindow* w = window(session)) w->raise_window();
}

void QtShellHost::apply_presentation(std::string_view session,
                                     const node::Presentation& presentation,
                                     const PresentOptions& options) {
  GuestWindow* w = window(session);
  if (w == nullptr) return;
  // The app answered: a failure shown before no longer stands.
  w->show_error({});
  w->present(presentation, flags_of(options));
}

void QtShellHost::show_window_error(std::string_view session, std::string_view text) {
  if (GuestWindow* w = window(session)) w->show_error(text);
}

void QtShellHost::prepare_recovery(std::string_view session) {
  if (GuestWindow* w = window(session)) w->prepare_recovery();
}

void QtShellHost::forget_in_flight(std::string_view session) {
  if (GuestWindow* w = window(session)) w->forget_in_flight();
}

void QtShellHost::stop_failed(std::string_view session) {
  if (GuestWindow* w = window(session)) w->stop_failed();
}

void QtShellHost::close_window(std::string_view session) {
  auto it = windows_.find(session);
  // The erase runs LaterDelete; by the time the window is destroyed its entry is gone, so the
  // destroyed handler reports nothing.
  if (it != windows_.end()) windows_.erase(it);
}

void QtShellHost::clear_form_field(FormField field) {
  if (hooks_.clear_form_field) hooks_.clear_form_field(field);
}

void QtShellHost::refresh_session_icons() {
  if (hooks_.refresh_session_icons) hooks_.refresh_session_icons();
}

void QtShellHost::set_clipboard_text(std::string_view text) {
  // When there is no clipboard, the text is dropped.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(qstring(text));
}

void QtShellHost::open_url(std::string_view url) {
  // The result of the open request is not checked.
  QDesktopServices::openUrl(QUrl(qstring(url)));
}

void QtShellHost::quit() {
  QCoreApplication::quit();
}

void QtShellHost::request_render() {
  // Without a hook, the request does nothing.
  if (hooks_.request_render) hooks_.request_render();
}

}  // namespace tovanel::desktop
