/*
 * Records what the application shows as a JSON file. An application-wide event filter sees paint,
 * show, hide and title-change events, notes each top-level window's first paint time, and arms a
 * single-shot timer. When that timer fires, write_now() calls write(), which builds the document
 * with describe() and replaces the file through a staging file and a rename. describe() walks the
 * top-level windows and their visible descendants, cutting every text with bounded_text. A write
 * failure is reported to stderr once.
 */
#include "desktop/app/state_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/utf8.h"
#include "desktop/app/guest_text.h"
#include "desktop/app/guest_window.h"
#include "desktop/app/main_window.h"
#include "desktop/app/secret_text.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "json/writer.h"

namespace tovanel::desktop {

namespace {

// Its byte length (3 in UTF-8), not one, is what bounded_text reserves.
constexpr std::string_view kEllipsis = "\u2026";

enum class WindowKind : std::uint8_t { Main, Guest, Other };

// qobject_cast also matches subclasses, so any MainWindow subclass counts as "main"; the main
// check comes first.
WindowKind kind_of(const QWidget& window) {
  if (qobject_cast<const MainWindow*>(&window) != nullptr) return WindowKind::Main;
  if (qobject_cast<const GuestWindow*>(&window) != nullptr) return WindowKind::Guest;
  return WindowKind::Other;
}

std::string_view kind_name(WindowKind kind) {
  switch (kind) {
    case WindowKind::Main:
      return "main";
    case WindowKind::Guest:
      return "guest";
    case WindowKind::Other:
      break;
  }
  return "other";
}

// Seconds scaled to nanoseconds plus the fraction: 2 s and 5 ns gives 2000000005. The monotonic
// clock does not jump with wall-clock changes.
std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The text a widget shows itself (not counting its children), or empty.
std::string own_text(const QWidget& widget) {
  // The most specific kinds first: the application's own texts and controls
  // keep their UTF-8 text, which is what the user sees.
  if (const auto* text = qobject_cast<const HostText*>(&widget)) return text->text_utf8();
  if (const auto* text = qobject_cast<const GuestText*>(&widget)) return text->text_utf8();
  // A Control reports the label from its spec rather than any drawn text.
  if (const auto* control = qobject_cast<const Control*>(&widget)) return control->spec().label;
  if (const auto* editor = qobject_cast<const TextEditor*>(&widget)) return editor->text();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    return button->text().toStdString();
  }
  if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
    return field->text().toStdString();
  return {};
}

// Appends the texts of `widget`'s visible descendants, depth first, until
// `texts` holds the limit.
void collect_texts(const QWidget& widget, const QWidget& window, std::vector<std::string>& texts) {
  for (const QObject* child : widget.children()) {
    // Checked before each child, so once full, every level of the recursion stops.
    if (texts.size() >= StateDump::kMaxTexts) return;
    const auto* child_widget = qobject_cast<const QWidget*>(child);
    // Child windows are skipped; they appear as top-level entries of their own.
    if (child_widget == nullptr || child_widget->isWindow()) continue;
    // Visibility relative to `window`, so a hidden main or guest window still lists the texts it
    // would show.
    if (!child_widget->isVisibleTo(&window)) continue;
    // A secret stays on screen: neither it nor anything inside it is copied.
    if (holds_secret_text(*child_widget)) continue;
    std::string text = own_text(*child_widget);
    if (!text.empty()) texts.push_back(bounded_text(text, StateDump::kMaxTextBytes));
    collect_texts(*child_widget, window, texts);
  }
}

}  // namespace

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
  // The text is first cut at its first invalid UTF-8 byte. Input that is both valid and short
  // enough is returned unchanged.
  std::string_view valid = text.substr(0, base::valid_utf8_prefix(text));
  if (valid.size() <= max_bytes && valid.size() == text.size()) return std::string(text);
  if (max_bytes < kEllipsis.size()) return {};
  // Room is kept for the marker. "abcdef" with max_bytes 4 keeps "a" and gives "a…", 4 bytes. With
  // max_bytes below the marker's size, the result is empty.
  std::string_view kept = valid.substr(0, std::min(valid.size(), max_bytes - kEllipsis.size()));
  // Back to the last complete character.
  kept = kept.substr(0, base::valid_utf8_prefix(kept));
  std::string out(kept);
  out += kEllipsis;
  return out;
}

void StateDump::install(QApplication& app) {
  const char* path = std::getenv(std::string(kEnvironmentVariable).c_str());
  // An empty value counts as unset. The dump's parent is `app`, so the application deletes it.
  if (path == nullptr || *path == '\0') return;
  auto* dump = new StateDump(path, &app);
  app.installEventFilter(dump);
}

StateDump::StateDump(std::string path, QObject* parent) : QObject(parent), path_(std::move(path)) {
  pending_.setSingleShot(true);
  pending_.setInterval(kCoalesceMs);
  connect(&pending_, &QTimer::timeout, this, &StateDump::write_now);
  // Armed at once, so a first document is written kCoalesceMs after install even before any event.
  pending_.start();
}

std::string StateDump::describe() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("pid");
  w.i64(::getpid());
  w.key("windows");
  w.begin_array();
  std::size_t listed = 0;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    // Only listed windows count toward kMaxWindows; skipped hidden "other" windows do not.
    if (listed == kMaxWindows) break;
    const WindowKind kind = kind_of(*window);
    if (kind == WindowKind::Other && !window->isVisible()) continue;
    ++listed;
    w.begin_object();
    w.key("title");
    w.string(bounded_text(window->windowTitle().toStdString(), kMaxTextBytes));
    w.key("kind");
    w.string(kind_name(kind));
    w.key("visible");
    w.boolean(window->isVisible());
    w.key("first_paint_ns");
    // A window not yet painted gets null.
    if (auto painted = first_paint_.find(window); painted != first_paint_.end()) {
      w.i64(painted->second);
    } else {
      w.null();
    }
    w.key("texts");
    w.begin_array();
    std::vector<std::string> texts;
    collect_texts(*window, *window, texts);
    for (const std::string& text : texts) w.string(text);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

tl::expected<void, std::string> StateDump::write() const {
  const std::string document = describe();
  // The staging file sits beside the target, so the rename stays on one filesystem and replaces
  // the file in one step.
  const std::string staging = path_ + ".tmp";
  // Readable by its owner only, also when an older staging file was left
  // with wider permissions (the mode of O_CREAT applies to new files only).
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(staging + ": " + std::strerror(errno));
  if (::fchmod(fd, 0600) != 0) {
    const int code = errno;
    ::close(fd);
    return tl::unexpected(staging + ": " + std::strerror(code));
  }
  std::size_t written = 0;
  while (written < document.size()) {
    const ssize_t n = ::write(fd, document.data() + written, document.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      return tl::unexpected(staging + ": " + std::strerror(code));
    }
    written += static_cast<std::size_t>(n);
  }
  // Errors in write-back can surface only at close, so its result is checked before the rename.
  if (::close(fd) != 0) return tl::unexpected(staging + ": " + std::strerror(errno));
  if (::rename(staging.c_str(), path_.c_str()) != 0) {
    return tl::unexpected(path_ + ": " + std::strerror(errno));
  }
  return {};
}

bool StateDump::eventFilter(QObject* watched, QEvent* event) {
  // Returns false on every path, so no event is consumed; the filter only observes.
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowTitleChange:
      break;
    default:
      return false;
  }
  if (auto* widget = qobject_cast<QWidget*>(watched)) {
    // A child widget's paint counts as its top-level window's paint.
    if (event->type() == QEvent::Paint) note_paint(*widget->window());
    // The running timer is not restarted, so a steady burst is written once every kCoalesceMs
    // rather than deferred until it ends.
    if (!pending_.isActive()) pending_.start();
  }
  return false;
}

void StateDump::note_paint(QWidget& window) {
  if (first_paint_.contains(&window)) return;
  first_paint_.emplace(&window, monotonic_ns());
  // The entry goes when its window is destroyed, so a later window at the same address does not
  // inherit the time. The contains() check above makes this connect once per window.
  connect(&window, &QObject::destroyed, this, [this](QObject* gone) { first_paint_.erase(gone); });
}

void StateDump::write_now() {
  auto written = write();
  // Only the first failure is printed; later successes do not reset the flag.
  if (written || reported_failure_) return;
  reported_failure_ = true;
  std::fprintf(stderr, "State dump not written: %s\n", written.error().c_str());
}

}  // namespace tovanel::desktop
