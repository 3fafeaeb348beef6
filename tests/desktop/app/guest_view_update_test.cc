// A guest window taking new views of one session: widgets that stay are
// updated in place and keep their state, the others are made and dropped,
// and Tab follows the view's order. Offscreen, with a real request queue.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <string>
#include <vector>

#include "desktop/app/guest_canvas.h"
#include "desktop/app/guest_text.h"
#include "desktop/app/guest_window.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/workers/worker_queue.h"
#include "runtime/view_writer.h"

namespace tovanel::desktop {
namespace {

using namespace runtime;

const std::string kSession(64, 'c');

ViewNode view_of(ViewNode child) {
  return ViewNode{Root{Palette{}, std::move(child)}};
}

class GuestViewUpdateTest : public ::testing::Test {
 protected:
  GuestViewUpdateTest() : ends_(*worker_queue::channel()), window_(kSession, ends_.sender) {}

  void present(const ViewNode& tree) {
    node::Presentation presentation;
    presentation.session.id = kSession;
    auto bytes = ViewWriter::write(tree);
    ASSERT_TRUE(bytes.has_value()) << to_string(bytes.error());
    presentation.view = std::move(*bytes);
    window_.present(presentation, PresentFlags{});
    // The window's own queue would otherwise fill with the inputs typing
    // sends.
    while (ends_.queue.try_recv()) {
    }
  }

  void show() {
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // The layout of the view's content: the scrolled widget's layout.
  QLayout* content_layout() {
    auto* area = window_.findChild<QScrollArea*>("app-content");
    return area != nullptr && area->widget() != nullptr ? area->widget()->layout() : nullptr;
  }

  std::vector<GuestText*> texts() {
    std::vector<GuestText*> out;
    for (GuestText* text : window_.findChildren<GuestText*>())
      if (text->isVisibleTo(&window_)) out.push_back(text);
    return out;
  }

  // The widgets Tab reaches from `start`, once round.
  std::vector<QWidget*> tab_round(QWidget* start) {
    std::vector<QWidget*> seen;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 32; ++i) {
      QWidget* focused = QApplication::focusWidget();
      if (focused == nullptr || (!seen.empty() && focused == seen.front())) break;
      seen.push_back(focused);
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    return seen;
  }

  worker_queue::QueueEnds ends_;
  GuestWindow window_;
};

TEST_F(GuestViewUpdateTest, ASameShapedViewUpdatesEveryWidgetInPlace) {
  present(view_of(Column{
      {Text{1, "Groceries"}, Text{0, "3 items"},
       Row{{Field{1, false, false, "milk", "Name"}, Button{2, ButtonStyle::primary, false, "Add"},
            Checkbox{3, CheckState::off, false, "Done"}}},
       Canvas{4, 20, 20, {}}}}));
  show();
  TextEditor* field = window_.editor(1);
  Control* add = window_.control(2);
  Control* done = window_.control(3);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(add, nullptr);
  ASSERT_NE(done, nullptr);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_S);
  ASSERT_EQ(field->text(), "smilk");
  const auto caret = field->buffer().primary_selection().range();
  const QList<QWidget*> widgets = window_.findChildren<QWidget*>();
  const QLayout* layout = content_layout();
  ASSERT_NE(layout, nullptr);
  const QLayoutItem* row = layout->itemAt(0)->layout()->itemAt(2);
  const std::vector<std::uint32_t> identities{field->accessibility_id(), add->accessibility_id(),
                                              done->accessibility_id(),
                                              texts().at(0)->accessibility_id()};

  present(view_of(Column{{Text{1, "Groceries!"}, Text{2, "4 items"},
                          Row{{Field{1, false, false, "milk", "Item"},
                               Button{2, ButtonStyle::destructive, true, "Add it"},
                               Checkbox{3, CheckState::mixed, false, "All done"}}},
                          Canvas{4, 30, 24, {}}}}));
  // The same widgets in the same layout, now showing the new view.
  EXPECT_EQ(window_.findChildren<QWidget*>(), widgets);
  EXPECT_EQ(content_layout(), layout);
  EXPECT_EQ(layout->itemAt(0)->layout()->itemAt(2), row);
  EXPECT_EQ(window_.title_text(), "Groceries!");
  std::vector<std::string> shown;
  for (GuestText* text : texts()) shown.push_back(text->text_utf8());
  EXPECT_EQ(shown, (std::vector<std::string>{"Groceries!", "4 items"}));
  EXPECT_EQ(add->spec(), ControlSpec::button("Add it", ButtonStyle::destructive, true));
  EXPECT_EQ(done->spec(), ControlSpec::checkbox("All done", CheckState::mixed));
  EXPECT_EQ(field->placeholder(), "Item");
  const auto* canvas = window_.findChild<GuestCanvas*>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->canvas_width(), 30u);
  EXPECT_EQ(canvas->canvas_height(), 24u);
  // The editor that stays keeps focus, caret, unanswered text, undo and
  // accessibility identity, as do the others their identities.
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->text(), "smilk");
  EXPECT_EQ(field->buffer().primary_selection().range(), caret);
  EXPECT_EQ(
      (std::vector<std::uint32_t>{field->accessibility_id(), add->accessibility_id(),
                                  done->accessibility_id(), texts().at(0)->accessibility_id()}),
      identities);
  field->run(EditorCommand::Undo);
  EXPECT_EQ(field->text(), "milk");
}

TEST_F(GuestViewUpdateTest, OnlyASizeChangeMovesWidgets) {
  const auto view = [](std::string label, CheckState state) {
    return view_of(Column{{Row{{Button{1, ButtonStyle::standard, false, std::move(label)},
                                Checkbox{2, state, false, "Packed"},
                                Button{3, ButtonStyle::standard, false, "Next"}}},
                           Button{4, ButtonStyle::standard, false, "Below"}}});
  };
  present(view("Save", CheckState::off));
  show();
  QApplication::processEvents();
  const auto geometries = [&] {
    std::vector<QRect> out;
    for (std::uint32_t id = 1; id <= 4; ++id) out.push_back(window_.control(id)->geometry());
    return out;
  };
  const std::vector<QRect> before = geometries();

  // A new check state changes no size: nothing moves.
  present(view("Save", CheckState::on));
  QApplication::processEvents();
  EXPECT_EQ(geometries(), before);

  // A longer label widens its button and moves what follows in its row.
  present(view("Save everything", CheckState::on));
  QApplication::processEvents();
  const std::vector<QRect> after = geometries();
  const int grown = after[0].width() - before[0].width();
  EXPECT_GT(grown, 0);
  EXPECT_EQ(after[0].topLeft(), before[0].topLeft());
  EXPECT_EQ(after[1], before[1].translated(grown, 0));
  EXPECT_EQ(after[2], before[2].translated(grown, 0));
  EXPECT_EQ(after[3], before[3]);
}

// What the window shows after an update equals a fresh paint of it: every
// control that changed or moved was repainted and no old pixels stayed
// behind, for one changed control and for a view whose every control
// changed, with labels growing and shrinking.
TEST_F(GuestViewUpdateTest, TheWindowShowsWhatItsWidgetsPaintAfterAnUpdate) {
  constexpr std::uint32_t kRows = 12;
  constexpr std::uint32_t kEveryRow = kRows;
  // Rows of two buttons and a check box; `mark` is added to the labels of
  // `marked_row`, or of every row (whose check boxes then flip) with
  // kEveryRow.
  const auto view = [](std::string_view mark, std::uint32_t marked_row) {
    Column column;
    for (std::uint32_t row = 0; row < kRows; ++row) {
      const bool marked = marked_row == kEveryRow || row == marked_row;
      const std::string n = std::to_string(row) + std::string(marked ? mark : "");
      const bool on = (row % 2 == 0) != (marked_row == kEveryRow && !mark.empty());
      column.children.emplace_back(
          Row{{Button{3 * row + 1, ButtonStyle::primary, false, "Save " + n},
               Checkbox{3 * row + 2, on ? CheckState::on : CheckState::off, false, "Packed " + n},
               Button{3 * row + 3, ButtonStyle::standard, false, "Remove " + n}}});
    }
    return view_of(std::move(column));
  };
  present(view("", kEveryRow));
  show();
  window_.resize(900, 700);
  // The window's backing store, as last painted, against a fresh paint.
  const auto shown_as_painted = [&] {
    QApplication::processEvents();
    const QImage shown = window_.screen()->grabWindow(window_.winId()).toImage();
    const QImage fresh = window_.grab().toImage();
    return shown.convertToFormat(QImage::Format_RGB32) ==
           fresh.convertToFormat(QImage::Format_RGB32);
  };
  ASSERT_TRUE(shown_as_painted());
  struct Step {
    std::string_view mark;
    std::uint32_t row;
  };
  for (const Step& step :
       {Step{" and more", 3}, Step{"", 3}, Step{" and a longer label", kEveryRow},
        Step{"'", kEveryRow}, Step{"", kEveryRow}}) {
    present(view(step.mark, step.row));
    EXPECT_TRUE(shown_as_painted()) << "after '" << step.mark << "' in row " << step.row;
  }
}

TEST_F(GuestViewUpdateTest, ControlsThatAppearVanishOrChangeKindAreMadeAndDropped) {
  present(
      view_of(Column{{Button{1, ButtonStyle::standard, false, "One"},
                      Field{2, false, false, "x", ""}, Checkbox{3, CheckState::off, false, "Three"},
                      Text{0, "note"}, Button{5, ButtonStyle::standard, false, "Five"}}}));
  show();
  Control* one = window_.control(1);
  QPointer<TextEditor> field = window_.editor(2);
  QPointer<Control> three = window_.control(3);
  ASSERT_NE(one, nullptr);
  ASSERT_FALSE(field.isNull());

  present(view_of(Column{{Button{1, ButtonStyle::standard, false, "One"},
                          Button{9, ButtonStyle::standard, false, "Nine"},
                          Button{2, ButtonStyle::standard, false, "Two"}, Text{0, "note"},
                          Checkbox{5, CheckState::on, false, "Five"}}}));
  QApplication::processEvents();
  EXPECT_EQ(window_.control(1), one);
  EXPECT_TRUE(field.isNull());
  EXPECT_EQ(window_.editor(2), nullptr);
  EXPECT_TRUE(three.isNull());
  EXPECT_EQ(window_.control(3), nullptr);
  ASSERT_NE(window_.control(9), nullptr);
  ASSERT_NE(window_.control(2), nullptr);
  EXPECT_EQ(window_.control(2)->spec().kind, PushKind::Button);
  // A button that turned into a check box is one.
  ASSERT_NE(window_.control(5), nullptr);
  EXPECT_EQ(window_.control(5)->spec().kind, PushKind::Checkbox);
  EXPECT_EQ(window_.control(5)->height(), kCheckboxHeight);

  // On screen in the view's order, top to bottom.
  const std::vector<QWidget*> order{window_.control(1), window_.control(9), window_.control(2),
                                    texts().at(0), window_.control(5)};
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_TRUE(order[i]->isVisibleTo(&window_)) << i;
    EXPECT_GT(order[i]->y(), order[i - 1]->y()) << i;
  }
}

TEST_F(GuestViewUpdateTest, TabFollowsTheViewsOrderAfterAnInsertion) {
  present(view_of(
      Column{{Button{1, ButtonStyle::standard, false, "A"},
              Row{{Field{2, false, false, "", ""}, Button{3, ButtonStyle::standard, false, "C"}}},
              Button{4, ButtonStyle::standard, false, "D"}}}));
  show();
  EXPECT_EQ(tab_round(window_.control(1)),
            (std::vector<QWidget*>{window_.control(1), window_.editor(2), window_.control(3),
                                   window_.control(4)}));

  // Controls inserted before and among the others are created last but
  // reached in the view's order; a disabled one is passed over until it is
  // enabled.
  const auto inserted = [](bool seven_disabled) {
    return view_of(
        Column{{Button{1, ButtonStyle::standard, false, "A"},
                Button{5, ButtonStyle::standard, false, "New"},
                Row{{Checkbox{6, CheckState::off, false, "Check"}, Field{2, false, false, "", ""},
                     Button{3, ButtonStyle::standard, false, "C"}}},
                Button{7, ButtonStyle::standard, seven_disabled, "Later"},
                Button{4, ButtonStyle::standard, false, "D"}}});
  };
  present(inserted(true));
  EXPECT_EQ(tab_round(window_.control(1)),
            (std::vector<QWidget*>{window_.control(1), window_.control(5), window_.control(6),
                                   window_.editor(2), window_.control(3), window_.control(4)}));
  present(inserted(false));
  EXPECT_EQ(tab_round(window_.control(1)),
            (std::vector<QWidget*>{window_.control(1), window_.control(5), window_.control(6),
                                   window_.editor(2), window_.control(3), window_.control(7),
                                   window_.control(4)}));
}

}  // namespace
}  // namespace tovanel::desktop
