#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace tovanel::desktop {

// The editor's commands. Their action names are "halvenreach_text_editor::"
// followed by the name in kEditorCommandNames.
enum class EditorCommand : std::uint8_t {
  Backspace,
  DeleteForward,
  DeleteWordBackward,
  DeleteWordForward,
  DeleteToLineStart,
  DeleteToLineEnd,
  MoveLeft,
  MoveRight,
  MoveUp,
  MoveDown,
  MoveWordLeft,
  MoveWordRight,
  MoveLineStart,
  MoveLineEnd,
  MoveDocumentStart,
  MoveDocumentEnd,
  SelectLeft,
  SelectRight,
  SelectUp,
  SelectDown,
  SelectWordLeft,
  SelectWordRight,
  SelectLineStart,
  SelectLineEnd,
  SelectDocumentStart,
  SelectDocumentEnd,
  SelectAll,
  Copy,
  Cut,
  Paste,
  Undo,
  Redo,
  InsertNewline,
  Commit,
  ShowCharacterPalette,
};

inline constexpr std::size_t kEditorCommandCount = 35;

inline constexpr std::array<std::string_view, kEditorCommandCount> kEditorCommandNames = {
    "Backspace",
    "DeleteForward",
    "DeleteWordBackward",
    "DeleteWordForward",
    "DeleteToLineStart",
    "DeleteToLineEnd",
    "MoveLeft",
    "MoveRight",
    "MoveUp",
    "MoveDown",
    "MoveWordLeft",
    "MoveWordRight",
    "MoveLineStart",
    "MoveLineEnd",
    "MoveDocumentStart",
    "MoveDocumentEnd",
    "SelectLeft",
    "SelectRight",
    "SelectUp",
    "SelectDown",
    "SelectWordLeft",
    "SelectWordRight",
    "SelectLineStart",
    "SelectLineEnd",
    "SelectDocumentStart",
    "SelectDocumentEnd",
    "SelectAll",
    "Copy",
    "Cut",
    "Paste",
    "Undo",
    "Redo",
    "InsertNewline",
    "Commit",
    "ShowCharacterPalette",
};

// The key context the editor's bindings belong to.
inline constexpr std::string_view kEditorKeyContext = "HalvenreachTextEditor";

// "halvenreach_text_editor::<name>".
[[nodiscard]] std::string editor_action_name(EditorCommand command);
[[nodiscard]] std::optional<EditorCommand> editor_command_named(std::string_view action_name);

// Installs the editor's key bindings for this platform; later calls do
// nothing. Until then no key runs a command.
void install_keybindings();

// The command bound to a key press, when bindings are installed.
[[nodiscard]] std::optional<EditorCommand> command_for_key(const QKeyEvent& event);

}  // namespace tovanel::desktop
