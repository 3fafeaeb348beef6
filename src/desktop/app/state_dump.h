// A test aid: when the environment variable TOVANEL_STATE_DUMP names a file,
// the application keeps a JSON description of its top-level windows in it,
// so that a process-level test or benchmark can see what the program shows
// without reaching into it. Without the variable nothing is installed and
// nothing costs anything.
//
// The document (written compactly, members in this order):
//   {"pid":<int>,"windows":[{"title":<text>,"kind":"main"|"guest"|"other",
//     "visible":<bool>,"first_paint_ns":<int>|null,"texts":[<text>...]}...]}
// `first_paint_ns` is the CLOCK_MONOTONIC time at which the window was first
// painted, comparable with the same clock read in another process. `texts`
// are the labels, button labels and field texts visible in the window, in
// widget order; empty texts and secrets (widgets marked with
// set_secret_text, and everything inside them) are left out. Hidden windows
// other than the main and guest windows are left out.
//
// Bounds: at most kMaxWindows windows and kMaxTexts texts per window; a text
// longer than kMaxTextBytes is cut at a character boundary and ends in "…".
//
// The file is replaced as a whole (written beside it, then renamed), so a
// reader never sees a partial document; it is readable by its owner only. It is rewritten shortly
// after any window is shown, hidden, retitled or painted.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

class QApplication;
class QWidget;

namespace tovanel::desktop {

class StateDump : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kEnvironmentVariable = "TOVANEL_STATE_DUMP";
  static constexpr std::size_t kMaxWindows = 32;
  static constexpr std::size_t kMaxTexts = 256;
  static constexpr std::size_t kMaxTextBytes = 256;
  // Paint bursts (a whole window's widgets, a blinking caret, an animated
  // canvas) are folded into one write at most this often.
  static constexpr int kCoalesceMs = 20;

  // Installs the dump on `app` when the environment names a file; the dump
  // belongs to the application object. Does nothing otherwise.
  static void install(QApplication& app);

  StateDump(std::string path, QObject* parent);

  // The document for the application's current top-level windows.
  [[nodiscard]] std::string describe() const;
  // Writes describe() to the file now.
  [[nodiscard]] tl::expected<void, std::string> write() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void note_paint(QWidget& window);
  void write_now();

  std::string path_;
  QTimer pending_;
  // First paint per top-level window, CLOCK_MONOTONIC nanoseconds.
  std::map<const QObject*, std::int64_t> first_paint_;
  bool reported_failure_ = false;
};

// `text` cut to at most `max_bytes` bytes at a character boundary, with "…"
// in place of what was cut (the result, marker included, fits `max_bytes`).
[[nodiscard]] std::string bounded_text(std::string_view text, std::size_t max_bytes);

}  // namespace tovanel::desktop
