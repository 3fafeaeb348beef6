#pragma once

class QAccessibleInterface;

namespace tovanel::desktop {

class TextEditor;

// The editor's accessibility node: editable text with its value, selection
// and placeholder, and the focus, set-selection and set-value actions.
[[nodiscard]] QAccessibleInterface* make_text_editor_accessible(TextEditor* editor);

}  // namespace tovanel::desktop
