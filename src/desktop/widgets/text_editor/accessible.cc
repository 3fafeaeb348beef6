/*
 * Adapts TextEditor to Qt's accessibility interfaces as a single editable-text node. Text, state
 * and actions come from the editor's text, placeholder and input flag. The text interface converts
 * between Qt's character offsets and the editor's UTF-8 byte offsets through chars() and bytes(),
 * and converts to UTF-16 for geometry. Each edit through the editable-text interface builds the
 * whole new value and hands it to accessibility_set_value, the same path used when Value is set.
 */
#include "desktop/widgets/text_editor/accessible.h"

#include <QAccessibleWidget>

#include "desktop/widget_logic/utf16.h"
#include "desktop/widgets/text_editor/text_editor.h"

namespace tovanel::desktop {
namespace {

// Offsets on this interface count characters (code points).
class TextEditorAccessible final : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
 public:
  explicit TextEditorAccessible(TextEditor* editor)
      : QAccessibleWidget(editor, QAccessible::EditableText) {}

  [[nodiscard]] TextEditor* editor() const { return static_cast<TextEditor*>(widget()); }
  [[nodiscard]] const std::string& utf8() const { return editor()->text(); }

  // Qt asks for sub-interfaces by type; casting this to each base lets one object serve the text
  // and editable-text interfaces alike.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Value:
        return QString::fromStdString(utf8());
      // An empty accessible name falls back to the placeholder, so the field still has a name.
      case QAccessible::Name: {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? QString::fromStdString(editor()->placeholder()) : name;
      }
      case QAccessible::Description:
        return QString::fromStdString(editor()->placeholder());
      default:
        return QAccessibleWidget::text(t);
    }
  }

  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) editor()->accessibility_set_value(text.toStdString());
  }

  // editable and readOnly both follow input_enabled, so exactly one of them is set.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = editor()->input_enabled();
    s.readOnly = !editor()->input_enabled();
    s.selectableText = true;
    s.focusable = true;
    return s;
  }

  QStringList actionNames() const override {
    // The focus action is offered only while input is enabled.
    if (!editor()->input_enabled()) return {};
    return {setFocusAction()};
  }

  void doAction(const QString& name) override {
    if (name == setFocusAction()) editor()->accessibility_focus();
  }

  // Text interface.

  void selection(int index, int* start, int* end) const override {
    // Only the primary selection is reported. A bare caret counts as no selection, and index 0
    // then gives the range 0..0.
    const ui::text::Selection s = editor()->buffer().primary_selection();
    if (index != 0 || s.is_caret()) {
      *start = *end = 0;
      return;
    }
    *start = chars(s.start());
    *end = chars(s.end());
  }
  int selectionCount() const override {
    return editor()->buffer().primary_selection().is_caret() ? 0 : 1;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // Collapses the selection to a caret at the current cursor position.
    if (index == 0) setCursorPosition(cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    // Negative offsets are ignored; other offsets are passed on in characters, as Qt gave them.
    if (index != 0 || start < 0 || end < 0) return;
    editor()->accessibility_set_selection(static_cast<std::size_t>(start),
                                          static_cast<std::size_t>(end));
  }
  int cursorPosition() const override { return chars(editor()->buffer().primary_selection().head); }
  void setCursorPosition(int position) override { setSelection(0, position, position); }
  // Both ends are converted to bytes; an end that bytes() rejects, or a reversed range, gives
  // empty text.
  QString text(int start, int end) const override {
    const std::optional<std::size_t> a = bytes(start);
    const std::optional<std::size_t> b = bytes(end);
    if (!a || !b || *a > *b) return {};
    return QString::fromStdString(utf8().substr(*a, *b - *a));
  }
  int characterCount() const override { return chars(utf8().size()); }
  QRect characterRect(int offset) const override {
    const std::optional<std::size_t> at = bytes(offset);
    if (!at) return {};
    // Editor geometry works in UTF-16 units, so this character's start and the next one's start
    // are mapped to UTF-16. When offset + 1 has no byte position, the range collapses to zero
    // width.
    const std::size_t u16 = text_editor::utf16_offset(utf8(), *at);
    const std::optional<std::size_t> next = bytes(offset + 1);
    const std::size_t u16_end = next ? text_editor::utf16_offset(utf8(), *next) : u16;
    const std::optional<text_editor::RectF> r = editor()->bounds_for_range({u16, u16_end});
    if (!r) return {};
    // The editor reports local coordinates; adding its global origin gives screen coordinates.
    const QPoint origin = editor()->mapToGlobal(QPoint(0, 0));
    return QRectF(r->x + origin.x(), r->y + origin.y(), r->width, r->height).toAlignedRect();
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = editor()->mapFromGlobal(point);
    const std::optional<std::size_t> u16 = editor()->character_index_for_point(
        {static_cast<float>(local.x()), static_cast<float>(local.y())});
    if (!u16) return -1;
    // The UTF-16 index becomes a byte offset and then a character count.
    const ui::text::ByteRange b = text_editor::utf16_range_to_utf8(utf8(), *u16, *u16);
    return chars(b.start);
  }
  void scrollToSubstring(int start, int end) override {
    if (start < 0 || end < 0) return;
    editor()->accessibility_scroll_to_substring(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(end));
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = offset;
    *end = offset;
    return {};
  }

  // Editable text interface: every edit replaces the whole value, so it goes
  // through the same path as the set-value action.
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    const std::optional<std::size_t> a = bytes(start);
    const std::optional<std::size_t> b = bytes(end);
    if (!a || !b || *a > *b) return;
    // Works on a copy of the whole text, splices the UTF-8 of the new text in at the byte range,
    // and sets the result as the value.
    std::string value = utf8();
    value.replace(*a, *b - *a, text.toStdString());
    editor()->accessibility_set_value(value);
  }

 private:
  // Counts the characters in the first byte_offset bytes of the text.
  [[nodiscard]] int chars(std::size_t byte_offset) const {
    return static_cast<int>(text_editor::character_count(utf8(), byte_offset));
  }
  [[nodiscard]] std::optional<std::size_t> bytes(int count) const {
    // A negative count has no byte position.
    if (count < 0) return std::nullopt;
    return text_editor::accessibility_offset(utf8(), static_cast<std::size_t>(count));
  }
};

}  // namespace

QAccessibleInterface* make_text_editor_accessible(TextEditor* editor) {
  return new TextEditorAccessible(editor);
}

}  // namespace tovanel::desktop
