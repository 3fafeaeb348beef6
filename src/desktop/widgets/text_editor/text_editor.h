#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/widget_logic/layout_snapshot.h"
#include "desktop/widget_logic/utf16.h"
#include "desktop/widgets/accessibility_ids.h"
#include "desktop/widgets/text_editor/keybindings.h"
#include "desktop/widgets/text_editor/shaper.h"
#include "desktop/widgets/text_editor/style.h"
#include "ui/text/buffer.h"

namespace tovanel::desktop {

// Offered the text and its revision; answers whether the owner took it.
using TextCallback = std::function<bool(const std::string& text, std::uint64_t revision)>;

enum class VerticalDirection : std::uint8_t { Up, Down };
enum class LineEdge : std::uint8_t { Start, End };
enum class Granularity : std::uint8_t { Character, Word, Line };
// Modifiers of a mouse press that change what it selects.
enum class ClickModifier : std::uint8_t { None, Shift, Command };

// The single-line text field: a Buffer with keyboard commands, mouse
// selection, the platform's text input with input-method composition, the
// clipboard, a blinking caret and callbacks for changes and submissions.
// Geometry comes from the LayoutSnapshot left by the latest prepaint, which
// runs at every paint (and on demand through prepaint()).
class TextSelectionCoordinator;

class TextEditor : public QWidget {
  Q_OBJECT

 public:
  // `identity` is the editor's accessibility identity text.
  TextEditor(std::string_view initial_text, std::string identity, QWidget* parent = nullptr);
  ~TextEditor() override;

  // State the owner sets at every render; each does nothing when unchanged.
  void set_style(const text_editor::TextEditorStyle& style);
  void set_placeholder(std::string_view placeholder);
  void set_input_enabled(bool enabled);
  void set_on_change(TextCallback callback) { on_change_ = std::move(callback); }
  void set_on_submit(TextCallback callback) { on_submit_ = std::move(callback); }
  void set_acknowledged_revision(std::uint64_t revision) noexcept {
    acknowledged_revision_ = revision;
  }
  // Replaces the buffer (text without line breaks, one caret at 0, no
  // history); the revision stays.
  void replace_buffer(std::string_view text);

  [[nodiscard]] const ui::text::Buffer& buffer() const noexcept { return buffer_; }
  [[nodiscard]] const std::string& text() const noexcept { return buffer_.text(); }
  [[nodiscard]] const text_editor::TextEditorStyle& style() const noexcept { return style_; }
  [[nodiscard]] const std::string& placeholder() const noexcept { return placeholder_; }
  [[nodiscard]] bool input_enabled() const noexcept { return input_enabled_; }
  [[nodiscard]] std::uint64_t revision() const noexcept { return revision_; }
  [[nodiscard]] std::uint64_t sent_revision() const noexcept { return sent_revision_; }
  [[nodiscard]] std::uint64_t acknowledged_revision() const noexcept {
    return acknowledged_revision_;
  }
  [[nodiscard]] const std::optional<text_editor::LayoutSnapshot>& layout() const noexcept {
    return layout_;
  }
  [[nodiscard]] text_editor::Affinity affinity() const noexcept { return affinity_; }
  [[nodiscard]] std::optional<float> preferred_x() const noexcept { return preferred_x_; }
  [[nodiscard]] text_editor::ScrollOffsets scroll() const noexcept { return scroll_; }
  [[nodiscard]] bool caret_visible() const noexcept { return caret_visible_; }
  [[nodiscard]] bool blinking() const noexcept { return blink_timer_.isActive(); }
  [[nodiscard]] std::uint32_t accessibility_id() const noexcept { return identity_.number(); }
  // Whether an outside value may replace the buffer: every revision has been
  // acknowledged and no composition is in progress.
  [[nodiscard]] bool accepts_outside_value() const noexcept {
    return acknowledged_revision_ == revision_ && !buffer_.has_composition();
  }

  // Runs one of the editor's commands.
  void run(EditorCommand command);

  // Advances the revision and offers the text to on_change, then scrolls the
  // caret into view, resets the blink and repaints. Revision overflow is
  // fatal: "text edit revision exhausted".
  void did_change();
  // Offers the current text to on_change when it has not been taken yet (no
  // composition, enabled). Returns whether on_change took it.
  bool offer_change();
  void copy() const;
  void reset_caret_blink();
  void move_vertically(VerticalDirection direction, ui::text::SelectionMode mode);
  void move_to_visual_line_edge(LineEdge edge, ui::text::SelectionMode mode);

  // Mouse selection. `click_count` is 1 for a single click, 2 for a double
  // click, 3 or more for a triple click.
  void mouse_down(text_editor::PointF point, int click_count, ClickModifier modifier);
  void mouse_drag(text_editor::PointF point);
  void mouse_up();
  [[nodiscard]] bool dragging() const noexcept { return drag_.has_value(); }

  // The text-input protocol (UTF-16 ranges).
  struct TextForRange {
    std::string text;
    text_editor::Utf16Range range;
  };
  [[nodiscard]] TextForRange text_for_range(text_editor::Utf16Range range) const;
  void replace_text_in_range(std::optional<text_editor::Utf16Range> range, std::string_view text);
  void replace_and_mark_text_in_range(std::optional<text_editor::Utf16Range> range,
                                      std::string_view text,
                                      std::optional<text_editor::Utf16Range> selected);
  void unmark_text();
  [[nodiscard]] std::optional<text_editor::RectF> bounds_for_range(
      text_editor::Utf16Range range) const;
  [[nodiscard]] std::optional<std::size_t> character_index_for_point(
      text_editor::PointF point) const;
  struct SelectedRange {
    text_editor::Utf16Range range;
    bool reversed = false;
  };
  [[nodiscard]] SelectedRange selected_text_range() const;
  [[nodiscard]] std::optional<text_editor::Utf16Range> marked_text_range() const;

  // Accessibility actions; each does nothing while input is disabled.
  void accessibility_focus();
  // Character counts into the text; an end past the text ignores the action.
  void accessibility_set_selection(std::size_t anchor, std::size_t focus);
  void accessibility_set_value(std::string_view value);
  // Scrolls so that the characters [start, end) are in view, as much of them
  // as fits from their start; the selection stays. An end past the text
  // ignores the request. Allowed while input is disabled: it changes no text.
  void accessibility_scroll_to_substring(std::size_t start, std::size_t end);

  // Lays out the text in the current geometry: shaping, rows, content size,
  // scroll clamping and autoscroll; leaves a new snapshot.
  void prepaint();
  // The rectangle the text is laid out in, in widget coordinates.
  [[nodiscard]] text_editor::RectF text_bounds() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 Q_SIGNALS:
  // The editor's visible state changed (text, selection, scroll); used by
  // assistive technology and tests.
  void changed();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TextSelectionCoordinator;

  struct DragState {
    std::vector<ui::text::Selection> kept;
    ui::text::ByteRange picked;
    Granularity granularity = Granularity::Character;
  };
  struct FrameGeometry {
    QRectF ring;
    QRectF box;
    text_editor::RectF text;
  };

  [[nodiscard]] FrameGeometry frame() const;
  [[nodiscard]] ui::text::ByteRange range_at(const text_editor::HitTest& hit,
                                             Granularity granularity) const;
  [[nodiscard]] ui::text::ByteRange to_bytes(text_editor::Utf16Range range) const;
  [[nodiscard]] text_editor::Utf16Range to_utf16(ui::text::ByteRange range) const;
  // Decides how typed text joins the undo history.
  void replace_platform_text(std::optional<ui::text::ByteRange> range, std::string_view text);
  // The edits behind replace_text_in_range and replace_and_mark_text_in_range,
  // without did_change, so one input-method event is one change.
  void insert_platform_text(std::optional<ui::text::ByteRange> range, std::string_view text);
  void mark_platform_text(std::optional<ui::text::ByteRange> range, std::string_view text,
                          std::optional<text_editor::Utf16Range> selected);
  // Removes the marked text and ends the composition, leaving the caret
  // where it started; an undo step is recorded only when the composition had
  // replaced a selection.
  void withdraw_composition();
  // The committed text an input-method event's replacement covers: `length`
  // UTF-16 units from `start` units after `origin` (a byte offset), limited
  // to the text.
  [[nodiscard]] ui::text::ByteRange replacement_range(std::size_t origin, int start,
                                                      int length) const;
  void commit();
  void paste();
  void delete_to_line_edge(LineEdge edge);
  void selection_changed();
  void blink();
  void start_blink();
  void stop_blink();
  void publish_accessibility_changes();
  void notify();

  ui::text::Buffer buffer_;
  text_editor::TextEditorStyle style_ = text_editor::TextEditorStyle::for_theme(runtime::Palette{});
  std::string placeholder_;
  bool input_enabled_ = true;
  TextCallback on_change_;
  TextCallback on_submit_;
  std::uint64_t revision_ = 0;
  std::uint64_t sent_revision_ = 0;
  std::uint64_t acknowledged_revision_ = 0;
  std::optional<text_editor::LayoutSnapshot> layout_;
  std::optional<float> preferred_x_;
  text_editor::Affinity affinity_ = text_editor::Affinity::Leading;
  bool autoscroll_ = false;
  text_editor::ScrollOffsets scroll_;
  std::optional<DragState> drag_;
  std::chrono::steady_clock::time_point caret_reset_{};
  bool caret_visible_ = true;
  QTimer blink_timer_;
  AccessibilityIdentity identity_;

  // What the latest prepaint shaped, for paint.
  text_editor::TextShaper shaper_;
  std::vector<text_editor::ShapedTextLine> shaped_text_;
  std::vector<text_editor::ShapedTextLine> shaped_placeholder_;
  float baseline_ = 0;

  // Multi-click detection for mouse presses.
  std::chrono::steady_clock::time_point last_press_{};
  QPointF last_press_at_;
  int click_count_ = 0;

  // What assistive technology last heard about.
  std::uint64_t published_revision_ = 0;
  ui::text::Selection published_selection_;
};

// Remembers the editor that last gained focus, so that at most one editor
// shows a selection.
class TextSelectionCoordinator {
 public:
  [[nodiscard]] static TextSelectionCoordinator& instance();
  // `editor` gained focus: a different remembered editor collapses its
  // selection and stops blinking.
  void focused(TextEditor& editor);
  [[nodiscard]] TextEditor* last_focused() const noexcept { return last_.data(); }

 private:
  QPointer<TextEditor> last_;
};

}  // namespace tovanel::desktop
