/*
 * Maps key presses to editor commands and names those commands as accessibility actions. One table
 * of bindings is chosen per platform at compile time. install_keybindings() points the file-wide
 * installed pointer at that table once; until then command_for_key() matches nothing. Lookup walks
 * the table in order and returns the first binding that matches, so an earlier entry wins for the
 * same key. An action name is the prefix followed by the command's entry in kEditorCommandNames,
 * and editor_command_named() reverses that with a linear search.
 */
#include "desktop/widgets/text_editor/keybindings.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <variant>
#include <vector>

namespace tovanel::desktop {
namespace {

// Every action name starts with this prefix; a name without it is never a command.
constexpr std::string_view kActionPrefix = "halvenreach_text_editor::";

// A binding is either one of Qt's standard keys, which follow the desktop's
// conventions, or an exact key with exact modifiers.
struct Binding {
  // A StandardKey is resolved by the platform theme when matching; a QKeyCombination must match
  // exactly.
  std::variant<QKeySequence::StandardKey, QKeyCombination> key;
  EditorCommand command;
};

using C = EditorCommand;
using SK = QKeySequence;

#if defined(Q_OS_MACOS)
// Qt on macOS reports Command as Control and Control as Meta.
constexpr Qt::KeyboardModifier kCmd = Qt::ControlModifier;
constexpr Qt::KeyboardModifier kCtrl = Qt::MetaModifier;
// The macOS table holds exact keys only. Because exact matching compares modifiers in full, the
// order of these entries does not change which one matches.
const std::vector<Binding>& platform_bindings() {
  static const std::vector<Binding> table = {
      {QKeyCombination(Qt::Key_Backspace), C::Backspace},
      {QKeyCombination(kCtrl, Qt::Key_H), C::Backspace},
      {QKeyCombination(Qt::Key_Delete), C::DeleteForward},
      {QKeyCombination(kCtrl, Qt::Key_D), C::DeleteForward},
      {QKeyCombination(Qt::AltModifier, Qt::Key_Backspace), C::DeleteWordBackward},
      {QKeyCombination(Qt::AltModifier, Qt::Key_Delete), C::DeleteWordForward},
      {QKeyCombination(kCmd, Qt::Key_Backspace), C::DeleteToLineStart},
      {QKeyCombination(kCtrl, Qt::Key_K), C::DeleteToLineEnd},
      {QKeyCombination(Qt::Key_Left), C::MoveLeft},
      {QKeyCombination(kCtrl, Qt::Key_B), C::MoveLeft},
      {QKeyCombination(Qt::Key_Right), C::MoveRight},
      {QKeyCombination(kCtrl, Qt::Key_F), C::MoveRight},
      {QKeyCombination(Qt::Key_Up), C::MoveUp},
      {QKeyCombination(kCtrl, Qt::Key_P), C::MoveUp},
      {QKeyCombination(Qt::Key_Down), C::MoveDown},
      {QKeyCombination(kCtrl, Qt::Key_N), C::MoveDown},
      {QKeyCombination(Qt::AltModifier, Qt::Key_Left), C::MoveWordLeft},
      {QKeyCombination(Qt::AltModifier, Qt::Key_Right), C::MoveWordRight},
      {QKeyCombination(kCmd, Qt::Key_Left), C::MoveLineStart},
      {QKeyCombination(kCtrl, Qt::Key_A), C::MoveLineStart},
      {QKeyCombination(kCmd, Qt::Key_Right), C::MoveLineEnd},
      {QKeyCombination(kCtrl, Qt::Key_E), C::MoveLineEnd},
      {QKeyCombination(kCmd, Qt::Key_Up), C::MoveDocumentStart},
      {QKeyCombination(kCmd, Qt::Key_Down), C::MoveDocumentEnd},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Left), C::SelectLeft},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Right), C::SelectRight},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Up), C::SelectUp},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Down), C::SelectDown},
      {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Left), C::SelectWordLeft},
      {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Right), C::SelectWordRight},
      {QKeyCombination(kCmd | Qt::ShiftModifier, Qt::Key_Left), C::SelectLineStart},
      {QKeyCombination(kCmd | Qt::ShiftModifier, Qt::Key_Right), C::SelectLineEnd},
      {QKeyCombination(kCmd | Qt::ShiftModifier, Qt::Key_Up), C::SelectDocumentStart},
      {QKeyCombination(kCmd | Qt::ShiftModifier, Qt::Key_Down), C::SelectDocumentEnd},
      {QKeyCombination(kCmd, Qt::Key_A), C::SelectAll},
      {QKeyCombination(kCmd, Qt::Key_C), C::Copy},
      {QKeyCombination(kCmd, Qt::Key_X), C::Cut},
      {QKeyCombination(kCmd, Qt::Key_V), C::Paste},
      {QKeyCombination(kCmd | Qt::ShiftModifier, Qt::Key_Z), C::Redo},
      {QKeyCombination(kCmd, Qt::Key_Z), C::Undo},
      {QKeyCombination(Qt::Key_Return), C::InsertNewline},
      {QKeyCombination(kCmd, Qt::Key_Return), C::Commit},
      {QKeyCombination(kCtrl | kCmd, Qt::Key_Space), C::ShowCharacterPalette},
  };
  return table;
}
#else
// Both Return and keypad Enter are listed. matches() drops the keypad modifier, so Control with
// keypad Enter still reaches Commit.
const std::vector<Binding>& platform_bindings() {
  static const std::vector<Binding> table = {
      // Exact keys first: they pin down what the standard keys leave to the
      // desktop theme (Redo differs between desktops, Enter with Control).
      {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z), C::Redo},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Y), C::Redo},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Return), C::Commit},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Enter), C::Commit},
      {QKeyCombination(Qt::Key_Return), C::InsertNewline},
      {QKeyCombination(Qt::Key_Enter), C::InsertNewline},
      {QKeyCombination(Qt::Key_Backspace), C::Backspace},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backspace), C::Backspace},
      {QKeyCombination(Qt::Key_Delete), C::DeleteForward},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace), C::DeleteWordBackward},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Delete), C::DeleteWordForward},
      {QKeyCombination(Qt::Key_Home), C::MoveLineStart},
      {QKeyCombination(Qt::Key_End), C::MoveLineEnd},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_Home), C::SelectLineStart},
      {QKeyCombination(Qt::ShiftModifier, Qt::Key_End), C::SelectLineEnd},
      {SK::Backspace, C::Backspace},
      {SK::Delete, C::DeleteForward},
      {SK::DeleteStartOfWord, C::DeleteWordBackward},
      {SK::DeleteEndOfWord, C::DeleteWordForward},
      {SK::DeleteEndOfLine, C::DeleteToLineEnd},
      {SK::MoveToPreviousChar, C::MoveLeft},
      {SK::MoveToNextChar, C::MoveRight},
      {SK::MoveToPreviousLine, C::MoveUp},
      {SK::MoveToNextLine, C::MoveDown},
      {SK::MoveToPreviousWord, C::MoveWordLeft},
      {SK::MoveToNextWord, C::MoveWordRight},
      {SK::MoveToStartOfLine, C::MoveLineStart},
      {SK::MoveToEndOfLine, C::MoveLineEnd},
      {SK::MoveToStartOfDocument, C::MoveDocumentStart},
      {SK::MoveToEndOfDocument, C::MoveDocumentEnd},
      {SK::SelectPreviousChar, C::SelectLeft},
      {SK::SelectNextChar, C::SelectRight},
      {SK::SelectPreviousLine, C::SelectUp},
      {SK::SelectNextLine, C::SelectDown},
      {SK::SelectPreviousWord, C::SelectWordLeft},
      {SK::SelectNextWord, C::SelectWordRight},
      {SK::SelectStartOfLine, C::SelectLineStart},
      {SK::SelectEndOfLine, C::SelectLineEnd},
      {SK::SelectStartOfDocument, C::SelectDocumentStart},
      {SK::SelectEndOfDocument, C::SelectDocumentEnd},
      {SK::SelectAll, C::SelectAll},
      {SK::Copy, C::Copy},
      {SK::Cut, C::Cut},
      {SK::Paste, C::Paste},
      {SK::Undo, C::Undo},
      {SK::Redo, C::Redo},
  };
  return table;
}
#endif

// Null until install_keybindings(); afterwards it points at the function-local static table, which
// lives until the program ends.
const std::vector<Binding>* installed = nullptr;

// Standard keys defer to QKeyEvent::matches. Exact keys compare key and modifiers in full after
// the keypad flag is dropped, so Ctrl+Z does not match Ctrl+Shift+Z, while keypad and main-row
// keys match alike.
bool matches(const Binding& binding, const QKeyEvent& event) {
  if (const auto* standard = std::get_if<QKeySequence::StandardKey>(&binding.key))
    return event.matches(*standard);
  const QKeyCombination exact = std::get<QKeyCombination>(binding.key);
  const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
  return exact.key() == event.key() && exact.keyboardModifiers() == held;
}

}  // namespace

std::string editor_action_name(EditorCommand command) {
  std::string name(kActionPrefix);
  // kEditorCommandNames is indexed by the enum's value, so its entries must be in enum order;
  // editor_command_named() relies on the same order when it casts the index back.
  name += kEditorCommandNames[static_cast<std::size_t>(command)];
  return name;
}

std::optional<EditorCommand> editor_command_named(std::string_view action_name) {
  // A missing prefix or an unknown suffix gives nullopt.
  if (!action_name.starts_with(kActionPrefix)) return std::nullopt;
  action_name.remove_prefix(kActionPrefix.size());
  for (std::size_t i = 0; i < kEditorCommandNames.size(); ++i) {
    if (kEditorCommandNames[i] == action_name) return static_cast<EditorCommand>(i);
  }
  return std::nullopt;
}

void install_keybindings() {
  // A second call keeps the table installed by the first.
  if (installed != nullptr) return;
  installed = &platform_bindings();
}

std::optional<EditorCommand> command_for_key(const QKeyEvent& event) {
  // With nothing installed every key gives nullopt; otherwise the first matching binding in table
  // order decides.
  if (installed == nullptr) return std::nullopt;
  for (const Binding& binding : *installed) {
    if (matches(binding, event)) return binding.command;
  }
  return std::nullopt;
}

}  // namespace tovanel::desktop
