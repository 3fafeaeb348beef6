// The application's menu bar and its commands: one definition of the four
// menus (items, separators, key equivalents, command identifiers), built
// into a QMenuBar for every top-level window, and the handlers behind them.
//
// Commands are named "tovanel_shell::<Name>" (the shell's own) and
// "halvenreach_text_editor::<Name>" (the Edit menu's, run by the focused
// text editor). An item is enabled only while its command has a handler:
// either an application-wide one (About, Quit, Help, the window commands,
// Bring All to Front, Sessions when a handler was given) or one of the
// focused window: a guest window handles Show/Hide Log, a focused text
// editor the Edit commands, and any window may handle commands of its own
// by also deriving from WindowCommandHandler.
//
// Window commands (Minimize, Zoom, Close Window) act on the active window
// one turn of the UI loop after they are chosen, never inside the event
// that chose them; a window gone by then is skipped silently. Close Window
// asks a guest window to stop its app and leaves it open; any other window
// is closed at once.
//
// Ownership: Menus is owned by start-up, made once the application object
// exists, and must outlive the menu bars it built; each bar is owned by its
// window. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenuBar;
class QUrl;
class QWidget;

namespace tovanel::desktop {

enum class MenuCommand : std::uint8_t {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Minimize,
  Zoom,
  CloseWindow,
  BringAllToFront,
  ShowSessions,
  ToggleLog,
  Help,
  // The Edit menu's commands, run by the focused text editor.
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  // "Delete" runs the editor's backspace, not a forward delete.
  Delete,
  SelectAll,
};

// The page the Help item opens.
inline constexpr std::string_view kHelpUrl = "https://tovanel.app/unlisted/halvenreach/";

enum class MenuItemKind : std::uint8_t { Command, Separator, ServicesSubmenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Separator;
  MenuCommand command = MenuCommand::About;
  std::string_view title;
  // The key equivalent in the framework's portable notation ("Ctrl+Q";
  // Ctrl stands for Command where the platform has one), empty for none.
  std::string_view keys;
};

struct MenuDefinition {
  std::string_view title;
  std::span<const MenuItem> items;
};

// The four menus in order: "Tovanel", "Edit", "Window", "Help".
[[nodiscard]] std::span<const MenuDefinition> menu_definitions();

// "tovanel_shell::Quit", "halvenreach_text_editor::Backspace", ...
[[nodiscard]] std::string command_name(MenuCommand command);

// A window that handles some commands itself (besides those the menus
// know a handler for). Derive a top-level window from it as well as from
// QWidget.
class WindowCommandHandler {
 public:
  [[nodiscard]] virtual bool handles(MenuCommand command) const = 0;
  virtual void run(MenuCommand command) = 0;

 protected:
  WindowCommandHandler() = default;
  WindowCommandHandler(const WindowCommandHandler&) = default;
  WindowCommandHandler& operator=(const WindowCommandHandler&) = default;
  ~WindowCommandHandler() = default;
};

// What start-up hands the menus. Empty members take the platform's own
// behaviour (quit the application, open the address with the desktop's
// opener, show the About box); show_sessions has none, and without it the
// Sessions item is disabled.
struct MenuHooks {
  std::function<void()> show_sessions;
  std::function<void()> quit;
  std::function<void(const QUrl&)> open_url;
  std::function<void(QWidget* window)> about;
};

// What a window command did to its window.
enum class WindowOutcome : std::uint8_t { Kept, Removed };

class Menus : public QObject {
  Q_OBJECT

 public:
  explicit Menus(MenuHooks hooks, QObject* parent = nullptr);
  ~Menus() override;
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;

  // A menu bar for `window`, owned by it; the window places it (for
  // example with QLayout::setMenuBar). Its items' enabled states follow
  // the focus in `window`.
  [[nodiscard]] QMenuBar* build_menu_bar(QWidget* window);
  // Builds `window`'s bar and hands it to the window system (the window's
  // layout places it; a window without a layout gets none). Records the
  // span "ui.menu.native_install".
  void install_menu_bar(QWidget& window);

  // Whether `command` has a handler while `window` is the focused window.
  [[nodiscard]] bool available(MenuCommand command, const QWidget* window) const;

  // Runs `command` as if chosen in `window`'s menu bar; does nothing when
  // it has no handler there.
  void run(MenuCommand command, QWidget* window);

  // Schedules `action` for the active window, if there is one, on the
  // next turn of the UI loop.
  void defer_active_window_action(std::function<WindowOutcome(QWidget&)> action);

 private:
  struct Bar {
    QPointer<QWidget> window;
    std::vector<std::pair<MenuCommand, QPointer<QAction>>> actions;
  };

  void refresh_enabled();
  void bring_all_to_front();

  MenuHooks hooks_;
  std::vector<Bar> bars_;
};

}  // namespace tovanel::desktop
