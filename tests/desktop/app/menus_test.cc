// The menu bar offscreen: its structure, which items are enabled in which
// window, and when the commands run.

#include "desktop/app/menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/guest_window.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/workers/worker_queue.h"

namespace tovanel::desktop {
namespace {

// The item texts of each menu ("—" for a separator, "Title [keys]" when the
// item has a shortcut). The text is taken whole: it is the name a screen
// reader reads, so a key written into it would show up here.
std::vector<std::vector<std::string>> describe(const QMenuBar& bar) {
  // Each menu becomes one row, its title first and then one string per item in order, so a single
  // comparison catches reordered items, added separators and changed shortcuts.
  std::vector<std::vector<std::string>> menus;
  for (QAction* top : bar.actions()) {
    std::vector<std::string> items = {top->text().toStdString()};
    for (QAction* action : top->menu()->actions()) {
      if (action->isSeparator()) {
        items.emplace_back("—");
        continue;
      }
      std::string text = action->text().toStdString();
      if (!action->shortcut().isEmpty()) {
        // PortableText gives key names in a fixed form rather than the platform's native display,
        // so the expected table can be written once.
        text += " [" + action->shortcut().toString(QKeySequence::PortableText).toStdString() + "]";
      }
      items.push_back(text);
    }
    menus.push_back(items);
  }
  return menus;
}

// The platform's first key of a standard command (Redo differs between
// platforms).
std::string platform_keys(QKeySequence::StandardKey key) {
  // QKeySequence built from a StandardKey takes only the first of its key bindings, which is what
  // the menu item is expected to show.
  return QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

QAction* action_of(const QMenuBar& bar, MenuCommand command) {
  // Actions are found by object name, so this relies on each item being named by command_name; a
  // nullptr means no item carries that name.
  return bar.findChild<QAction*>(QString::fromStdString(command_name(command)));
}

// A top-level window with a menu bar, shown and made active.
struct TestWindow {
  // An existing layout on the widget is reused and a QVBoxLayout is created only when there is
  // none, because Qt refuses a second layout on one widget.
  explicit TestWindow(Menus& menus, std::unique_ptr<QWidget> widget = std::make_unique<QWidget>())
      : window(std::move(widget)) {
    QLayout* layout = window->layout();
    if (layout == nullptr) layout = new QVBoxLayout(window.get());
    bar = menus.build_menu_bar(window.get());
    // The bar goes into the layout's menu-bar slot, so it sits above the content and takes no part
    // in its stretching.
    layout->setMenuBar(bar);
    window->resize(300, 200);
    window->show();
    window->activateWindow();
    // Later checks read enabled states and window commands relative to the active window, so
    // failing to become active is reported here.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  std::unique_ptr<QWidget> window;
  QMenuBar* bar = nullptr;
};

// Lets queued calls run (one turn is enough; a few are harmless).
void turn() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(Menus, OneDefinitionOfFourMenus) {
  Menus menus({});
  TestWindow w(menus);
  const std::vector<std::vector<std::string>> expected = {
      {"Tovanel", "About Tovanel", "—", "Quit Tovanel [Ctrl+Q]"},
      {"Edit", "Undo [Ctrl+Z]", "Redo [" + platform_keys(QKeySequence::Redo) + "]", "—",
       "Cut [Ctrl+X]", "Copy [Ctrl+C]", "Paste [Ctrl+V]", "Delete", "Select All [Ctrl+A]"},
      {"Window", "Minimize [Ctrl+M]", "Zoom", "Close Window [Ctrl+W]", "—", "Bring All to Front",
       "Sessions", "Show/Hide Log [Ctrl+Shift+L]"},
      {"Help", "Tovanel Help [F1]"},
  };
  EXPECT_EQ(describe(*w.bar), expected);
  // menu_definitions() is the table the bar is built from, so its size must match the four rows
  // expected here.
  ASSERT_EQ(menu_definitions().size(), expected.size());
  // Every window gets the same bar.
  TestWindow other(menus);
  EXPECT_EQ(describe(*other.bar), expected);
}

TEST(Menus, CommandNames) {
  // Shell commands and editor commands carry different name prefixes, and Delete maps to the
  // editor's Backspace name, which is the behaviour checked in EditItemsFollowTheFocusedEditor.
  const std::vector<std::pair<MenuCommand, std::string>> cases = {
      {MenuCommand::Quit, "tovanel_shell::Quit"},
      {MenuCommand::ToggleLog, "tovanel_shell::ToggleLog"},
      {MenuCommand::BringAllToFront, "tovanel_shell::BringAllToFront"},
      {MenuCommand::Help, "tovanel_shell::Help"},
      {MenuCommand::Undo, "halvenreach_text_editor::Undo"},
      {MenuCommand::Delete, "halvenreach_text_editor::Backspace"},
      {MenuCommand::SelectAll, "halvenreach_text_editor::SelectAll"},
  };
  for (const auto& [command, name] : cases) EXPECT_EQ(command_name(command), name);
}

TEST(Menus, ItemsWithoutAHandlerInTheFocusedWindowAreDisabled) {
  Menus without_sessions({});
  TestWindow plain(without_sessions);
  struct Case {
    MenuCommand command;
    bool enabled;
  };
  // Items with fixed behaviour are enabled in any window, while ShowSessions needs a hook,
  // ToggleLog a window that handles it, and Copy and Delete a focused editor, none of which this
  // plain window has.
  for (const Case c : {Case{MenuCommand::About, true}, Case{MenuCommand::Quit, true},
                       Case{MenuCommand::Help, true}, Case{MenuCommand::CloseWindow, true},
                       Case{MenuCommand::Minimize, true}, Case{MenuCommand::BringAllToFront, true},
                       Case{MenuCommand::ShowSessions, false}, Case{MenuCommand::ToggleLog, false},
                       Case{MenuCommand::Copy, false}, Case{MenuCommand::Delete, false}}) {
    EXPECT_EQ(action_of(*plain.bar, c.command)->isEnabled(), c.enabled) << command_name(c.command);
  }

  MenuHooks hooks;
  hooks.show_sessions = [] {};
  // Only show_sessions is set, and that alone enables its item.
  Menus with_sessions(hooks);
  TestWindow main(with_sessions);
  EXPECT_TRUE(action_of(*main.bar, MenuCommand::ShowSessions)->isEnabled());

  // Ctrl+Shift+L in a window without a log does nothing (and does not crash).
  QTest::keyClick(main.window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  // Queued work is let run so that a crash from the key press would happen inside this test.
  turn();
}

TEST(Menus, EditItemsFollowTheFocusedEditor) {
  Menus menus({});
  auto widget = std::make_unique<QWidget>();
  auto* other = new QWidget(widget.get());
  other->setFocusPolicy(Qt::StrongFocus);
  auto* editor = new TextEditor("abc", "editor:menus-test", widget.get());
  TestWindow w(menus, std::move(widget));
  // Focus starts on the plain widget so Delete is first seen disabled, which shows that enabling
  // follows focus rather than the mere presence of an editor.
  other->setFocus();
  // Focus changes are given a turn to be processed before the enabled state is read.
  turn();
  QAction* remove = action_of(*w.bar, MenuCommand::Delete);
  EXPECT_FALSE(remove->isEnabled());

  editor->setFocus();
  turn();
  ASSERT_EQ(w.window->focusWidget(), editor);
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_TRUE(action_of(*w.bar, MenuCommand::Undo)->isEnabled());

  // "Delete" is the editor's backspace: at the end it removes the last
  // character, where a forward delete would do nothing.
  editor->run(EditorCommand::MoveDocumentEnd);
  // trigger() runs the action without a key press, so only the command mapping is checked: "abc"
  // with the caret at the end becomes "ab".
  remove->trigger();
  EXPECT_EQ(editor->text(), "ab");

  // Paste's key is both the menu item's shortcut and the editor's own
  // binding: one press pastes once.
  QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
  // Starting from "ab" with "xy" on the clipboard, a double paste would give "abxyxy", so "abxy"
  // shows that only one of the two bindings fired.
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  turn();
  EXPECT_EQ(editor->text(), "abxy");
}

TEST(Menus, GuestWindowHandlesTheLogAndCloseOnlyAsksItsAppToStop) {
  // The guest window gets this channel's sender; the test reads the queue to see the stop request.
  auto ends = worker_queue::channel();
  ASSERT_TRUE(ends);
  Menus menus({});
  auto guest = std::make_unique<GuestWindow>(std::string(64, 'a'), ends->sender);
  auto* raw = guest.get();
  TestWindow w(menus, std::move(guest));

  // GuestWindow handles ToggleLog itself, so the item is enabled here, unlike in the plain window.
  QAction* log = action_of(*w.bar, MenuCommand::ToggleLog);
  EXPECT_TRUE(log->isEnabled());
  EXPECT_FALSE(raw->log_open());
  log->trigger();
  EXPECT_TRUE(raw->log_open());

  // Ctrl+W runs CloseWindow, which for a guest window only asks it to stop: the window stays
  // visible and closing() turns true one turn later.
  QTest::keyClick(raw, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(raw->closing()) << "runs one turn later";
  turn();
  EXPECT_TRUE(raw->closing());
  EXPECT_TRUE(raw->isVisible());
  EXPECT_TRUE(ends->queue.try_recv().has_value()) << "the stop request was queued";
}

TEST(Menus, CloseWindowRemovesAnyOtherWindowOneTurnLater) {
  Menus menus({});
  TestWindow w(menus);
  // Quitting when the last window closes is turned off around the close so hiding the only window
  // does not end the test application, and it is restored afterwards.
  const bool quit_on_close = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The close is deferred: right after trigger the window is still visible, and it is hidden only
  // after a turn.
  action_of(*w.bar, MenuCommand::CloseWindow)->trigger();
  EXPECT_TRUE(w.window->isVisible());
  turn();
  EXPECT_FALSE(w.window->isVisible());
  QGuiApplication::setQuitOnLastWindowClosed(quit_on_close);
}

TEST(Menus, WindowCommandWithoutAWindowIsDropped) {
  Menus menus({});
  // The window is held by pointer so it can be destroyed between scheduling the action and the
  // turn that would run it.
  auto w = std::make_unique<TestWindow>(menus);
  int runs = 0;
  menus.defer_active_window_action([&runs](QWidget&) {
    ++runs;
    return WindowOutcome::Kept;
  });
  // Destroying the window before the queued turn leaves the deferred call without a target, so it
  // is dropped and runs stays 0.
  w.reset();
  turn();
  EXPECT_EQ(runs, 0);

  // With no window at all the command is not even scheduled.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  menus.defer_active_window_action([&runs](QWidget&) {
    ++runs;
    return WindowOutcome::Kept;
  });
  turn();
  EXPECT_EQ(runs, 0);
}

// A minimal window that claims only ToggleLog through WindowCommandHandler and counts each run,
// showing that the menus ask the window before they disable an item.
class LogWindow : public QWidget, public WindowCommandHandler {
 public:
  [[nodiscard]] bool handles(MenuCommand command) const override {
    return command == MenuCommand::ToggleLog;
  }
  void run(MenuCommand) override { ++toggles; }
  int toggles = 0;
};

TEST(Menus, WindowsMayHandleCommandsOfTheirOwn) {
  Menus menus({});
  auto widget = std::make_unique<LogWindow>();
  auto* raw = widget.get();
  TestWindow w(menus, std::move(widget));
  QAction* log = action_of(*w.bar, MenuCommand::ToggleLog);
  EXPECT_TRUE(log->isEnabled());
  log->trigger();
  EXPECT_EQ(raw->toggles, 1);
}

TEST(Menus, ApplicationCommandsReachTheirHooks) {
  std::vector<std::string> calls;
  MenuHooks hooks;
  hooks.show_sessions = [&] { calls.push_back("sessions"); };
  hooks.quit = [&] { calls.push_back("quit"); };
  hooks.open_url = [&](const QUrl& url) { calls.push_back(url.toString().toStdString()); };
  hooks.about = [&](QWidget*) { calls.push_back("about"); };
  Menus menus(hooks);
  TestWindow w(menus);
  // F1 and the Help item both go to open_url with kHelpUrl, which is why the URL appears twice in
  // the expected calls.
  QTest::keyClick(w.window.get(), Qt::Key_F1);
  action_of(*w.bar, MenuCommand::Help)->trigger();
  action_of(*w.bar, MenuCommand::About)->trigger();
  QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
  action_of(*w.bar, MenuCommand::ShowSessions)->trigger();
  // Help, About and Quit run at once while ShowSessions is deferred, so only four calls exist
  // before the turn.
  EXPECT_EQ(calls.size(), 4u) << "Sessions runs one turn later";
  turn();
  EXPECT_EQ(calls, (std::vector<std::string>{std::string(kHelpUrl), std::string(kHelpUrl), "about",
                                             "quit", "sessions"}));
}

}  // namespace
}  // namespace tovanel::desktop
