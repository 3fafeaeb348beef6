/*
 * Holds the menus as constexpr item tables, builds them into a QMenuBar per window, and dispatches
 * the commands chosen in them. Each built bar is recorded in bars_ with its window and its
 * actions. refresh_enabled, triggered by focus changes, by each menu's aboutToShow and by each new
 * bar, drops bars whose window is gone and sets each action's enabled state from available(). run
 * checks availability and then tries, in order, the window's own handler, the focused editor, the
 * deferred window commands, and finally the application commands, which use the hooks or Qt's
 * defaults. The key strings are checked once, in the constructor.
 */
#include "desktop/app/menus.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>
#include <array>
#include <utility>

#include "base/fatal.h"
#include "desktop/app/guest_window.h"
#include "desktop/widgets/text_editor/keybindings.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using C = MenuCommand;
using K = MenuItemKind;

// Every item built here is of kind Command; separators come from the default-constructed MenuItem.
constexpr MenuItem item(MenuCommand command, std::string_view title, std::string_view keys = {}) {
  return MenuItem{K::Command, command, title, keys};
}
// A default MenuItem has kind Separator, which build_menu_bar turns into a menu separator.
constexpr MenuItem kSeparator{};

#if defined(Q_OS_MACOS)
// The Services entry becomes an empty submenu: build_menu_bar reads only its title, so its command
// field is never used.
constexpr std::array kApplicationItems = {
    item(C::About, "About Tovanel"),
    kSeparator,
    MenuItem{K::ServicesSubmenu, C::About, "Services", {}},
    kSeparator,
    item(C::Hide, "Hide Tovanel", "Ctrl+H"),
    item(C::HideOthers, "Hide Others", "Ctrl+Alt+H"),
    item(C::ShowAll, "Show All"),
    kSeparator,
    item(C::Quit, "Quit Tovanel", "Ctrl+Q"),
};
// The Help key differs by platform; each string is checked at start-up like every other key.
constexpr std::string_view kHelpKeys = "Ctrl+?";
#else
constexpr std::array kApplicationItems = {
    item(C::About, "About Tovanel"),
    kSeparator,
    item(C::Quit, "Quit Tovanel", "Ctrl+Q"),
};
constexpr std::string_view kHelpKeys = "F1";
#endif

// The editor binds its own keys; the Edit items only show them.
constexpr std::array kEditItems = {
    item(C::Undo, "Undo"),
    item(C::Redo, "Redo"),
    kSeparator,
    item(C::Cut, "Cut"),
    item(C::Copy, "Copy"),
    item(C::Paste, "Paste"),
    item(C::Delete, "Delete"),
    item(C::SelectAll, "Select All"),
};

// Items without a key string, such as Zoom, get a shortcut only if standard_key has one for them,
// and it has none for window commands.
constexpr std::array kWindowItems = {
    item(C::Minimize, "Minimize", "Ctrl+M"),
    item(C::Zoom, "Zoom"),
    item(C::CloseWindow, "Close Window", "Ctrl+W"),
    kSeparator,
    item(C::BringAllToFront, "Bring All to Front"),
    item(C::ShowSessions, "Sessions"),
    item(C::ToggleLog, "Show/Hide Log", "Ctrl+Shift+L"),
};

constexpr std::array kHelpItems = {
    item(C::Help, "Tovanel Help", kHelpKeys),
};

// The order here is the left-to-right order of the menus in every bar.
constexpr std::array kMenus = {
    MenuDefinition{"Tovanel", kApplicationItems},
    MenuDefinition{"Edit", kEditItems},
    MenuDefinition{"Window", kWindowItems},
    MenuDefinition{"Help", kHelpItems},
};

// Indexed by the MenuCommand value: the entries follow the enum from About (0) to Help (11).
// command_name reaches this table only after editor_command returned nothing, which covers Undo
// through SelectAll (12–18), so the index stays within 0..11; for example, Quit (4) gives the
// shell prefix followed by "Quit".
constexpr std::array<std::string_view, 12> kShellCommandNames = {
    "About", "Hide",        "HideOthers",      "ShowAll",      "Quit",      "Minimize",
    "Zoom",  "CloseWindow", "BringAllToFront", "ShowSessions", "ToggleLog", "Help",
};

// Maps each Edit command to the editor's own command; Delete maps to Backspace.
std::optional<EditorCommand> editor_command(MenuCommand command) {
  switch (command) {
    case C::Undo:
      return EditorCommand::Undo;
    case C::Redo:
      return EditorCommand::Redo;
    case C::Cut:
      return EditorCommand::Cut;
    case C::Copy:
      return EditorCommand::Copy;
    case C::Paste:
      return EditorCommand::Paste;
    case C::Delete:
      return EditorCommand::Backspace;
    case C::SelectAll:
      return EditorCommand::SelectAll;
    default:
      return std::nullopt;
  }
}

// The platform's standard key of an Edit item, shown beside it.
std::optional<QKeySequence::StandardKey> standard_key(MenuCommand command) {
  // Delete has no entry here and no key string, so its item shows no shortcut.
  switch (command) {
    case C::Undo:
      return QKeySequence::Undo;
    case C::Redo:
      return QKeySequence::Redo;
    case C::Cut:
      return QKeySequence::Cut;
    case C::Copy:
      return QKeySequence::Copy;
    case C::Paste:
      return QKeySequence::Paste;
    case C::SelectAll:
      return QKeySequence::SelectAll;
    default:
      return std::nullopt;
  }
}

// On macOS, Qt moves actions with the About and Quit roles into the application menu.
QAction::MenuRole menu_role(MenuCommand command) {
  switch (command) {
    case C::About:
      return QAction::AboutRole;
    case C::Quit:
      return QAction::QuitRole;
    default:
      return QAction::NoRole;
  }
}

QString qstring(std::string_view text) {
  // Passes an explicit length because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TextEditor* focused_editor(const QWidget* window) {
  // The focus widget of the window, cast to TextEditor; the result is null for a null window or
  // for any other kind of widget.
  return window == nullptr ? nullptr : qobject_cast<TextEditor*>(window->focusWidget());
}

WindowCommandHandler* window_handler(QWidget* window) {
  // Cross-casts from QWidget to the handler interface; the result is null for a window that does
  // not also derive from WindowCommandHandler.
  return dynamic_cast<WindowCommandHandler*>(window);
}

bool is_window_command(MenuCommand command) {
  return command == C::Minimize || command == C::Zoom || command == C::CloseWindow;
}

// The outcome tells the deferred caller whether to close the window: only Removed leads to
// close().
WindowOutcome apply_window_command(MenuCommand command, QWidget& window) {
  switch (command) {
    case C::Minimize:
      window.showMinimized();
      return WindowOutcome::Kept;
    case C::Zoom:
      // Zoom toggles between maximized and normal.
      if (window.isMaximized()) {
        window.showNormal();
      } else {
        window.showMaximized();
      }
      return WindowOutcome::Kept;
    case C::CloseWindow:
      // A guest window stops its app first; its owner drops it afterwards.
      if (auto* guest = qobject_cast<GuestWindow*>(&window)) {
        // Returning Kept leaves the guest window open so that it can stop its app.
        guest->request_close();
        return WindowOutcome::Kept;
      }
      return WindowOutcome::Removed;
    default:
      return WindowOutcome::Kept;
  }
}

#if defined(Q_OS_MACOS)
// The windows Hide took away, shown again by Show All.
std::vector<QPointer<QWidget>>& hidden_windows() {
  // A function-local static that lives until exit; entries turn null if their window is destroyed
  // before Show All.
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}
#endif

}  // namespace

std::span<const MenuDefinition> menu_definitions() {
  return kMenus;
}

std::string command_name(MenuCommand command) {
  // Edit commands take the editor's action names; every other command takes the shell prefix.
  if (auto editor = editor_command(command)) return editor_action_name(*editor);
  return "tovanel_shell::" + std::string(kShellCommandNames[static_cast<std::size_t>(command)]);
}

Menus::Menus(MenuHooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
  trace::Span install("ui.install_menus");
  {
    // A key equivalent that does not parse is a fault in the table above.
    trace::Span keys("ui.menu.actions_and_keys");
    for (const MenuDefinition& menu : kMenus) {
      for (const MenuItem& entry : menu.items) {
        // An empty parsed sequence from a non-empty string counts as a parse failure; the check
        // runs before any bar exists, so a bad key stops start-up instead of leaving an item
        // without its shortcut.
        if (!entry.keys.empty() &&
            QKeySequence::fromString(qstring(entry.keys), QKeySequence::PortableText).isEmpty()) {
          base::fatal("menu key equivalent must parse");
        }
      }
    }
  }
  // Every focus change in the application refreshes the enabled state of every recorded bar.
  connect(qApp, &QApplication::focusChanged, this, [this] { refresh_enabled(); });
}

Menus::~Menus() = default;

QMenuBar* Menus::build_menu_bar(QWidget* window) {
  trace::Span span("ui.menu.definitions");
  // Parented to the window, so the window deletes the bar along with its menus and actions.
  auto* bar = new QMenuBar(window);
  // The same bar in every window, whatever font the window's content uses.
  bar->setFont(QApplication::font("QMenuBar"));
  Bar record{window, {}};
  for (const MenuDefinition& definition : kMenus) {
    QMenu* menu = bar->addMenu(qstring(definition.title));
    for (const MenuItem& entry : definition.items) {
      switch (entry.kind) {
        case K::Separator:
          menu->addSeparator();
          break;
        case K::ServicesSubmenu:
          menu->addMenu(qstring(entry.title));
          break;
        case K::Command: {
          // The item's name is its title alone (screen readers read it);
          // the key goes in the shortcut, which the menu shows beside it.
          // A focused editor takes its own keys first, so the Edit items'
          // shortcuts never run twice.
          QAction* action = menu->addAction(qstring(entry.title));
          // The object name carries the command name, so the action can be found by its command
          // identifier.
          action->setObjectName(QString::fromStdString(command_name(entry.command)));
          action->setMenuRole(menu_role(entry.command));
          // An explicit key string wins; otherwise an Edit item takes the platform's standard key,
          // so Copy, which has no string, gets QKeySequence::Copy.
          if (!entry.keys.empty()) {
            action->setShortcut(
                QKeySequence::fromString(qstring(entry.keys), QKeySequence::PortableText));
          } else if (auto key = standard_key(entry.command)) {
            action->setShortcut(QKeySequence(*key));
          }
          const MenuCommand command = entry.command;
          // A guarded pointer: once the window is destroyed, a late trigger runs nothing.
          QPointer<QWidget> owner(window);
          connect(action, &QAction::triggered, this, [this, command, owner] {
            if (owner) run(command, owner);
          });
          record.actions.emplace_back(command, action);
          break;
        }
      }
    }
    // Refreshes again just before a menu opens, so the states match the current focus even when no
    // focus change was reported.
    connect(menu, &QMenu::aboutToShow, this, [this] { refresh_enabled(); });
  }
  bars_.push_back(std::move(record));
  // The new bar's actions get their states at once instead of waiting for the next focus change.
  refresh_enabled();
  return bar;
}

void Menus::install_menu_bar(QWidget& window) {
  QLayout* layout = window.layout();
  // A window without a layout gets no bar at all; nothing is built for it.
  if (layout == nullptr) return;
  QMenuBar* bar = build_menu_bar(&window);
  trace::Span span("ui.menu.native_install");
  layout->setMenuBar(bar);
}

bool Menus::available(MenuCommand command, const QWidget* window) const {
  // The window's own handler is asked first and can enable commands that are off by default, such
  // as HideOthers.
  if (auto* handler = dynamic_cast<const WindowCommandHandler*>(window);
      handler != nullptr && handler->handles(command)) {
    return true;
  }
  switch (command) {
    case C::About:
    case C::Quit:
    case C::Help:
    case C::Minimize:
    case C::Zoom:
    case C::CloseWindow:
    case C::BringAllToFront:
      return true;
    // Hide and Show All are available only on macOS; HideOthers is available only through a
    // window's handler.
    case C::Hide:
    case C::ShowAll:
#if defined(Q_OS_MACOS)
      return true;
#else
      return false;
#endif
    case C::HideOthers:
      return false;
    case C::ShowSessions:
      // Enabled only when a non-empty show_sessions hook was given.
      return static_cast<bool>(hooks_.show_sessions);
    case C::ToggleLog:
      return qobject_cast<const GuestWindow*>(window) != nullptr;
    case C::Undo:
    case C::Redo:
    case C::Cut:
    case C::Copy:
    case C::Paste:
    case C::Delete:
    case C::SelectAll:
      return focused_editor(window) != nullptr;
  }
  // Reached only for a value outside the enum, which is treated as unavailable.
  return false;
}

void Menus::run(MenuCommand command, QWidget* window) {
  // The same test that sets an item's enabled state, so programmatic calls respect it too.
  if (!available(command, window)) return;
  if (auto* handler = window_handler(window); handler != nullptr && handler->handles(command)) {
    handler->run(command);
    return;
  }
  if (auto editor = editor_command(command)) {
    // This is never null here: the handler branch above already took every command the handler
    // handles, so available returned true for an Edit command only because a focused editor
    // exists.
    focused_editor(window)->run(*editor);
    return;
  }
  if (is_window_command(command)) {
    // The action targets QApplication::activeWindow at the moment of dispatch, not `window`.
    defer_active_window_action(
        [command](QWidget& target) { return apply_window_command(command, target); });
    return;
  }
  switch (command) {
    case C::About:
      if (hooks_.about) {
        // The About hook receives the window the command came from, which may be null.
        hooks_.about(window);
      } else {
        QMessageBox::about(window, QStringLiteral("About Tovanel"), QStringLiteral("Tovanel"));
      }
      break;
    case C::Quit:
      if (hooks_.quit) {
        hooks_.quit();
      } else {
        QCoreApplication::quit();
      }
      break;
    case C::Help: {
      // The Help address comes from kHelpUrl and goes to the open_url hook, or to the desktop's
      // opener when no hook is set.
      const QUrl url(qstring(kHelpUrl));
      if (hooks_.open_url) {
        hooks_.open_url(url);
      } else {
        QDesktopServices::openUrl(url);
      }
      break;
    }
    case C::ShowSessions:
      // After the menu's own event, like every window change.
      QMetaObject::invokeMethod(
          this, [this] { hooks_.show_sessions(); }, Qt::QueuedConnection);
      break;
    case C::BringAllToFront:
      QMetaObject::invokeMethod(
          this, [this] { bring_all_to_front(); }, Qt::QueuedConnection);
      break;
    case C::ToggleLog:
      // Only guest windows have a log; any other window does nothing here.
      if (auto* guest = qobject_cast<GuestWindow*>(window)) guest->toggle_log();
      break;
#if defined(Q_OS_MACOS)
    case C::Hide:
      // Records every visible top-level window before hiding it; a second Hide appends any windows
      // that are visible again.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isWindow() && top->isVisible()) {
          hidden_windows().emplace_back(top);
          top->hide();
        }
      }
      break;
    case C::ShowAll:
      // The list is swapped out for an empty one before the windows are shown, so a second Show
      // All finds nothing; destroyed windows are null and skipped.
      for (const QPointer<QWidget>& top : std::exchange(hidden_windows(), {})) {
        if (top) top->show();
      }
      break;
#endif
    default:
      break;
  }
}

void Menus::defer_active_window_action(std::function<WindowOutcome(QWidget&)> action) {
  trace::Span dispatch("ui.window.command.dispatch");
  // With no active window the action is dropped and nothing is queued.
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr) return;
  // The time of choice is recorded so that the trace can relate the later admission back to it.
  const std::uint64_t chosen_ns = trace::now_ns();
  QPointer<QWidget> window(active);
  // Queued with this object as context, so the action runs on the next turn of the loop and is
  // dropped if the Menus object is destroyed before then.
  QMetaObject::invokeMethod(
      this,
      [window, chosen_ns, action = std::move(action)] {
        (void)trace::mark_related_at("ui.window.command.admitted", 0, chosen_ns);
        trace::Span lookup("ui.window.command.lookup");
        // A window destroyed in the meantime is skipped; the lookup span ends when it leaves
        // scope.
        if (!window) return;
        lookup.end();
        trace::Span apply("ui.window.command.apply");
        // Only a Removed outcome closes the window; Kept leaves it as the action left it.
        if (action(*window) == WindowOutcome::Removed) window->close();
      },
      Qt::QueuedConnection);
}

void Menus::refresh_enabled() {
  // Bars whose window has been destroyed are dropped before any state is computed.
  std::erase_if(bars_, [](const Bar& bar) { return bar.window.isNull(); });
  for (const Bar& bar : bars_) {
    for (const auto& [command, action] : bar.actions) {
      if (!action) continue;
      const bool enabled = available(command, bar.window);
      // Only changes are written, so unchanged actions emit no change signal.
      if (action->isEnabled() != enabled) action->setEnabled(enabled);
    }
  }
}

void Menus::bring_all_to_front() {
  // Takes a snapshot first, because raising or activating one window can close another or change
  // the list of top-level widgets.
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isWindow() && top->isVisible()) windows.emplace_back(top);
  }
  for (const QPointer<QWidget>& window : windows) {
    // Activating one window may close another; skip those.
    if (!window || !window->isVisible()) continue;
    // Windows are raised in list order, so the last visible window in the snapshot ends up active.
    window->raise();
    window->activateWindow();
  }
}

}  // namespace tovanel::desktop
