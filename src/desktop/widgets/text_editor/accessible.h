#pragma once

class QAccessibleInterface;

namespace tovanel::desktop {

class TextEditor;

// The editor's accessibility node: editable text with its value, selection
// and placeholder, the focus, set-selection and set-value actions, and
// scrolling a substring into view.
[[nodiscard]] QAccessibleInterface* make_text_editor_accessible(TextEditor* editor);

}  // namespace tovanel::desktop
