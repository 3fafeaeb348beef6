/*
 * Checks Composition, which keeps widgets under string identifiers from one render to the next.
 * Each render calls begin(), then keep<T>(id, factory) for every widget it wants, then finish()
 * with a LayoutNode tree and an optional FocusChain. The cases check several things: widget
 * identity and state survive renders; widgets not kept are deleted; kept but unplaced widgets are
 * hidden; the host's layout matches each description; unchanged layout items are reused; Tab
 * follows the description. shape() turns the host layout into text for comparison, and Buttons
 * wraps a composition of push buttons named by their ids.
 */
#include "desktop/widgets/composition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>

#include "desktop/widgets/text_editor/text_editor.h"

namespace tovanel::desktop {
namespace {

// Renders an editor alone or with a label, then checks that the editor object and its selection
// live through a render that drops the label.
TEST(Composition, WidgetsSurviveRendersAndUnusedOnesGo) {
  QWidget host;
  Composition composition(&host);
  // Each call is one full render; the factory only builds a widget whose id is not yet kept, which
  // the first == second check relies on.
  const auto render = [&](bool with_label) {
    composition.begin();
    TextEditor& editor = composition.keep<TextEditor>(
        "field", [] { return std::make_unique<TextEditor>("draft", "test:composition:field"); });
    std::vector<LayoutNode> items{LayoutNode::item(&editor)};
    if (with_label) {
      QLabel& label =
          composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("hi"); });
      items.push_back(LayoutNode::item(&label));
    }
    composition.finish(LayoutNode::column(std::move(items)));
    return &editor;
  };

  TextEditor* first = render(true);
  // Selecting all of "draft" gives a five-byte selection, which the length check after the next
  // render finds unchanged.
  first->run(EditorCommand::SelectAll);
  // A QPointer turns null when its widget is deleted, so it can watch the label go without
  // dangling.
  QPointer<QWidget> label = composition.find("label");
  ASSERT_FALSE(label.isNull());
  EXPECT_EQ(label->parent(), &host);

  // This render does not keep the label, so finish drops it and only the editor's item stays in
  // the host layout.
  TextEditor* second = render(false);
  EXPECT_EQ(first, second);
  // The editor's state lives on with it.
  EXPECT_EQ(second->buffer().primary_selection().range().length(), 5u);
  EXPECT_TRUE(label.isNull());
  EXPECT_EQ(composition.size(), 1u);
  EXPECT_EQ(host.layout()->count(), 1);
}

// A widget kept but left out of the tree stays alive but is no longer visible.
TEST(Composition, KeptButUnplacedWidgetsAreHidden) {
  QWidget host;
  Composition composition(&host);
  composition.begin();
  QLabel& label = composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("x"); });
  composition.finish(LayoutNode::column({LayoutNode::item(&label)}));
  host.show();
  EXPECT_TRUE(label.isVisible());

  composition.begin();
  (void)composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("x"); });
  composition.finish(LayoutNode::column({}));
  EXPECT_FALSE(label.isVisible());
}

// The host's layout as text: C(...) a column, R(...) a row, a widget by its
// object name, ~N a stretch of N, _N a space of N.
std::string shape(QLayoutItem& item) {
  // A widget leaf prints its object name; Buttons sets that to the button's id.
  if (QWidget* widget = item.widget()) return widget->objectName().toStdString();
  if (QLayout* layout = item.layout()) {
    const auto* box = qobject_cast<QBoxLayout*>(layout);
    // Only a left-to-right QBoxLayout prints as a row; any other layout, top-to-bottom or not a
    // box, prints as a column.
    std::string out = box != nullptr && box->direction() == QBoxLayout::LeftToRight ? "R(" : "C(";
    for (int i = 0; i < layout->count(); ++i) {
      if (i > 0) out += ' ';
      out += shape(*layout->itemAt(i));
    }
    return out + ")";
  }
  if (QSpacerItem* spacer = item.spacerItem()) {
    const QSize size = spacer->sizeHint();
    // A spacer that expands in any direction prints as "~" whatever its hint; a fixed one prints
    // its larger hint side, so space(8) gives "_8".
    if (spacer->expandingDirections() != Qt::Orientations()) return "~";
    return "_" + std::to_string(std::max(size.width(), size.height()));
  }
  // Neither a widget, a layout nor a spacer.
  return "?";
}

// A composition of push buttons named by their identifiers.
class Buttons {
 public:
  // host_ is declared before composition_, so it is built first and its address is ready when the
  // composition is constructed.
  Buttons() : composition_(&host_) {}

  // Returns the button kept under id, creating it on first request with the id as both its text
  // and its object name, which shape() prints.
  QPushButton& operator()(const std::string& id) {
    return composition_.keep<QPushButton>(id, [&] {
      auto button = std::make_unique<QPushButton>(QString::fromStdString(id));
      button->setObjectName(QString::fromStdString(id));
      return button;
    });
  }
  // A layout leaf holding the button kept under id.
  LayoutNode item(const std::string& id) { return LayoutNode::item(&(*this)(id)); }

  // One render: `describe` asks for its widgets and returns the description.
  void render(const std::function<LayoutNode()>& describe,
              FocusChain chain = FocusChain::Untouched) {
    // begin comes before describe so that the keep calls made inside describe count for this
    // render.
    composition_.begin();
    LayoutNode root = describe();
    composition_.finish(root, chain);
  }

  std::string shape() { return tovanel::desktop::shape(*host_.layout()); }

  QWidget host_;
  Composition composition_;
};

// The steps run in order on one Buttons, so each render starts from the layout and kept widgets
// the previous step left.
TEST(Composition, EveryRenderLeavesTheLayoutAsDescribed) {
  Buttons b;
  using N = LayoutNode;
  struct Step {
    const char* name;
    std::function<LayoutNode()> describe;
    const char* expected;
  };
  const Step steps[] = {
      {"first",
       [&] {
         return N::column(
             {b.item("a"), b.item("b"), N::row({b.item("c"), b.item("d")}), b.item("e")});
       },
       "C(a b R(c d) e)"},
      {"insert in the middle",
       [&] {
         return N::column({b.item("a"), b.item("x"), b.item("b"),
                           N::row({b.item("c"), b.item("d")}), b.item("e")});
       },
       "C(a x b R(c d) e)"},
      {"a widget leaves its row for the column's end",
       [&] {
         return N::column({b.item("a"), b.item("x"), b.item("b"), N::row({b.item("d")}),
                           b.item("e"), b.item("c")});
       },
       "C(a x b R(d) e c)"},
      {"a row turns into a column",
       [&] {
         return N::column({b.item("a"), b.item("x"), b.item("b"), N::column({b.item("d")}),
                           b.item("e"), b.item("c")});
       },
       "C(a x b C(d) e c)"},
      {"the first widget goes; a repeated one is placed once",
       [&] {
         // "a" is left out, so its button is deleted until "all again" builds it anew; "b" appears
         // twice but shows once in the expected shape.
         return N::column({b.item("x"), b.item("b"), b.item("b"), N::column({b.item("d")}),
                           b.item("e"), b.item("c")});
       },
       "C(x b C(d) e c)"},
      {"stretch and space",
       [&] {
         return N::column({b.item("x"), N::fill(), b.item("b"), N::space(8),
                           N::column({b.item("d")}), b.item("e"), b.item("c")});
       },
       "C(x ~ b _8 C(d) e c)"},
      {"other space, no stretch",
       [&] {
         return N::column({b.item("x"), b.item("b"), N::space(4), N::column({b.item("d")}),
                           b.item("e"), b.item("c")});
       },
       "C(x b _4 C(d) e c)"},
      {"reversed",
       [&] {
         return N::column({b.item("c"), b.item("e"), N::column({b.item("d")}), N::space(4),
                           b.item("b"), b.item("x")});
       },
       "C(c e C(d) _4 b x)"},
      {"rows swap",
       [&] {
         return N::column(
             {N::row({b.item("c"), b.item("e")}), N::row({b.item("d"), b.item("b")}), b.item("x")});
       },
       "C(R(c e) R(d b) x)"},
      {"rows swap back",
       [&] {
         return N::column(
             {N::row({b.item("d"), b.item("b")}), N::row({b.item("c"), b.item("e")}), b.item("x")});
       },
       "C(R(d b) R(c e) x)"},
      {"a row as the root",
       [&] {
         return N::row({b.item("a"), b.item("b")});
       },
       "R(a b)"},
      {"a lone widget", [&] { return b.item("a"); }, "C(a)"},
      {"nothing", [&] { return N::column({}); }, "C()"},
      {"all again",
       [&] {
         return N::column(
             {b.item("a"), b.item("b"), N::row({b.item("c"), b.item("d")}), b.item("e")});
       },
       "C(a b R(c d) e)"},
  };
  // Each step renders with the default FocusChain and compares the whole layout text.
  for (const Step& step : steps) {
    b.render(step.describe);
    EXPECT_EQ(b.shape(), step.expected) << step.name;
    // Every placed widget is the host's child and shown; nothing else is
    // kept.
    for (QWidget* widget : b.composition_.placed()) {
      EXPECT_EQ(widget->parentWidget(), &b.host_) << step.name;
      EXPECT_FALSE(widget->isHidden()) << step.name;
    }
    EXPECT_EQ(b.composition_.size(), b.composition_.placed().size()) << step.name;
  }
}

// items_created and items_removed count layout items built and dropped, which shows whether a
// render reused the existing ones.
TEST(Composition, AnUnchangedRenderKeepsEveryLayoutItem) {
  Buttons b;
  const auto rows = [&](bool with_new) {
    std::vector<LayoutNode> items;
    for (int row = 0; row < 8; ++row) {
      const std::string n = std::to_string(row);
      // The check below expects exactly three new items for this row and its two buttons.
      if (with_new && row == 4) items.push_back(LayoutNode::row({b.item("new"), b.item("new+")}));
      items.push_back(LayoutNode::row({b.item("r" + n), b.item("s" + n), LayoutNode::fill()}));
    }
    return LayoutNode::column(std::move(items));
  };
  b.render([&] { return rows(false); });
  QLayout* outer = b.host_.layout();
  std::vector<QLayoutItem*> before;
  // Records the eight row items so it can later check that the same pointers are still in place
  // after an insertion.
  for (int i = 0; i < outer->count(); ++i) before.push_back(outer->itemAt(i));
  const auto created = b.composition_.items_created();
  const auto removed = b.composition_.items_removed();

  // The same description again builds and removes nothing, and the host keeps its outer layout.
  b.render([&] { return rows(false); });
  EXPECT_EQ(b.host_.layout(), outer);
  EXPECT_EQ(b.composition_.items_created(), created);
  EXPECT_EQ(b.composition_.items_removed(), removed);

  // A row inserted in the middle is the only thing built; the rows around
  // it keep their layouts.
  b.render([&] { return rows(true); });
  EXPECT_EQ(b.host_.layout(), outer);
  EXPECT_EQ(b.composition_.items_created(), created + 3);
  EXPECT_EQ(b.composition_.items_removed(), removed);
  ASSERT_EQ(outer->count(), 9);
  // Rows before the insertion keep their index; from row 4 on, each sits one later, so before[4]
  // is now at index 5.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(outer->itemAt(i < 4 ? i : i + 1), before[static_cast<std::size_t>(i)]);

  // Dropping the row removes just the three items it added, and its buttons are no longer kept.
  b.render([&] { return rows(false); });
  EXPECT_EQ(b.composition_.items_removed(), removed + 3);
  EXPECT_EQ(b.shape(), shape(*outer));
  EXPECT_EQ(b.composition_.find("new"), nullptr);
}

TEST(Composition, AWidgetDeletedOutsideLeavesTheLayoutConsistent) {
  // Placed widgets need not be kept: their owner may delete them between
  // renders.
  Buttons b;
  // Parented to the host but never kept by the composition; it is placed only by pointer.
  auto* outside = new QPushButton(&b.host_);
  outside->setObjectName("outside");
  QPointer<QPushButton> guard(outside);
  b.render([&] {
    return LayoutNode::column({b.item("a"), LayoutNode::item(outside), b.item("b")});
  });
  EXPECT_EQ(b.shape(), "C(a outside b)");
  // Deleted between renders, so the next render must not use its old layout item.
  delete outside;
  b.render([&] { return LayoutNode::column({b.item("a"), b.item("c"), b.item("b")}); });
  EXPECT_EQ(b.shape(), "C(a c b)");
}

// Keeping an id under a different widget type deletes the old widget, and the new one takes its
// slot in the layout.
TEST(Composition, AWidgetOfAnotherKindReplacesTheOldOneInItsPlace) {
  Buttons b;
  b.render([&] { return LayoutNode::column({b.item("a"), b.item("x"), b.item("b")}); });
  QPointer<QWidget> old = b.composition_.find("x");
  b.composition_.begin();
  // Called directly instead of through b(), because b() always keeps a QPushButton.
  QLabel& label = b.composition_.keep<QLabel>("x", [] {
    auto created = std::make_unique<QLabel>("x");
    created->setObjectName("label");
    return created;
  });
  b.composition_.finish(LayoutNode::column({b.item("a"), LayoutNode::item(&label), b.item("b")}));
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(b.shape(), "C(a label b)");
}

// When a widget grows, only what follows it in its row moves; the row below keeps its geometry.
TEST(Composition, ASizeChangeMovesOnlyWhatFollowsIt) {
  Buttons b;
  b.host_.resize(600, 200);
  const auto describe = [&] {
    return LayoutNode::column({LayoutNode::row({b.item("a"), b.item("b"), LayoutNode::fill()}),
                               LayoutNode::row({b.item("c"), LayoutNode::fill()}),
                               LayoutNode::fill()});
  };
  b.render(describe);
  b.host_.show();
  QApplication::processEvents();
  const QRect a = b("a").geometry();
  const QRect b_before = b("b").geometry();
  const QRect c = b("c").geometry();

  // The longer text widens a's size hint; re-rendering the same description must let the layout
  // pick that up.
  b("a").setText("a much longer label than before");
  b.render(describe);
  QApplication::processEvents();
  EXPECT_GT(b("a").width(), a.width());
  EXPECT_EQ(b("a").pos(), a.topLeft());
  // b shifts right by exactly a's growth; if a went from 40 to 200 pixels wide, b moves 160 to the
  // right.
  EXPECT_EQ(b("b").x(), b_before.x() + b("a").width() - a.width());
  EXPECT_EQ(b("c").geometry(), c);
}

// With FocusChain::ReadingOrder, Tab follows the order of the description rather than the order
// the widgets were created in.
TEST(Composition, TabFollowsTheDescriptionAfterInsertions) {
  Buttons b;
  b.host_.resize(400, 400);
  // ids runs top to bottom with each button in its own row; "label" becomes a QLabel and "off" a
  // button whose enablement and focus policy follow disabled_enabled.
  const auto order = [&](std::vector<std::string> ids, bool disabled_enabled) {
    b.render(
        [&] {
          std::vector<LayoutNode> items;
          for (const std::string& id : ids) {
            if (id == "label") {
              QLabel& label =
                  b.composition_.keep<QLabel>(id, [] { return std::make_unique<QLabel>("text"); });
              items.push_back(LayoutNode::item(&label));
              continue;
            }
            QPushButton& button = b(id);
            if (id == "off") {
              // As the program's own controls do: a disabled control takes
              // no focus.
              button.setEnabled(disabled_enabled);
              button.setFocusPolicy(disabled_enabled ? Qt::StrongFocus : Qt::NoFocus);
            }
            items.push_back(LayoutNode::row({LayoutNode::item(&button), LayoutNode::fill()}));
          }
          return LayoutNode::column(std::move(items));
        },
        FocusChain::ReadingOrder);
  };
  // What Tab reaches from the first button, once round.
  const auto tabbing = [&] {
    std::vector<std::string> seen;
    b("a").setFocus();
    // At most eight steps; the loop stops when focus comes back to the first name seen, so seen
    // holds one round.
    for (int i = 0; i < 8; ++i) {
      QWidget* focused = QApplication::focusWidget();
      if (focused == nullptr) break;
      const std::string name = focused->objectName().toStdString();
      if (!seen.empty() && name == seen.front()) break;
      seen.push_back(name);
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    return seen;
  };
  // The window must be active before keyboard focus and Tab presses take effect.
  order({"a", "b", "c"}, false);
  b.host_.show();
  b.host_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&b.host_));
  EXPECT_EQ(tabbing(), (std::vector<std::string>{"a", "b", "c"}));

  // New buttons are created last but reached in their place; a disabled
  // one and a text are passed over.
  order({"a", "new", "label", "b", "off", "c", "tail"}, false);
  EXPECT_EQ(tabbing(), (std::vector<std::string>{"a", "new", "b", "c", "tail"}));
  // Once enabled, the button that was passed over is reached in its place.
  order({"a", "new", "label", "b", "off", "c", "tail"}, true);
  EXPECT_EQ(tabbing(), (std::vector<std::string>{"a", "new", "b", "off", "c", "tail"}));
  // Tabbing starts at a, so the cyclic order c, a, b reads a, b, c.
  order({"c", "a", "b"}, true);
  EXPECT_EQ(tabbing(), (std::vector<std::string>{"a", "b", "c"}));
}

// Rebuilds with a changing number of labels before the editor must keep the same editor, with its
// focus, caret, accessibility id and undo history.
TEST(Composition, AKeptEditorKeepsFocusCaretAndUndoAcrossRebuilds) {
  QWidget host;
  Composition composition(&host);
  const auto render = [&](int before) {
    composition.begin();
    std::vector<LayoutNode> items;
    for (int i = 0; i < before; ++i) {
      const std::string id = "label" + std::to_string(i);
      QLabel& label = composition.keep<QLabel>(id, [] { return std::make_unique<QLabel>("x"); });
      items.push_back(LayoutNode::row({LayoutNode::item(&label)}));
    }
    TextEditor& editor = composition.keep<TextEditor>("field", [] {
      return std::make_unique<TextEditor>("draft", "test:composition:kept-editor");
    });
    items.push_back(LayoutNode::item(&editor));
    composition.finish(LayoutNode::column(std::move(items)), FocusChain::ReadingOrder);
    return &editor;
  };
  TextEditor* editor = render(0);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  editor->setFocus();
  // Typing at the start of "draft" gives "sdraft"; the caret and identity are recorded after this
  // edit.
  QTest::keyClick(editor, Qt::Key_S);
  ASSERT_EQ(editor->text(), "sdraft");
  const auto caret = editor->buffer().primary_selection().range();
  const auto identity = editor->accessibility_id();

  // The label count goes up, down and back to zero, so rows are inserted and removed ahead of the
  // editor on each pass.
  for (const int before : {3, 1, 5, 0}) {
    EXPECT_EQ(render(before), editor);
    EXPECT_TRUE(editor->hasFocus()) << before;
    EXPECT_EQ(editor->buffer().primary_selection().range(), caret) << before;
    EXPECT_EQ(editor->accessibility_id(), identity) << before;
  }
  // Undo after four rebuilds still restores "draft", so the history of the typed edit survived
  // them.
  editor->run(EditorCommand::Undo);
  EXPECT_EQ(editor->text(), "draft");
}

}  // namespace
}  // namespace tovanel::desktop
