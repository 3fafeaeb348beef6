/*
 * Tests of TextEditor, a single-line editor that strips line breaks from initial text, paste,
 * accessibility values and input-method replacements. The tests drive it through an Editor harness
 * that lays the widget out without a window and sends it Qt key, input-method, wheel and query
 * events. Buffer selections count UTF-8 bytes, input-method ranges count UTF-16 units, and
 * accessibility offsets count characters; several tests cross these units with a four-byte emoji.
 * Covered are undo grouping, delete commands, composition and its replacement ranges, the
 * offer-and-acknowledge cycle for changes, the clipboard, mouse selection, shaped layout,
 * scrolling, accessibility, focus and the Linux key table.
 */
#include "desktop/widgets/text_editor/text_editor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "desktop/style/font.h"
#include "desktop/widgets/text_editor/keybindings.h"
#include "window.h"

namespace tovanel::desktop {
namespace {

using text_editor::Affinity;
using text_editor::PointF;
using text_editor::Utf16Range;
using ui::text::Selection;

// An editor laid out at a fixed size, without a window.
struct Editor {
  // The height comes from sizeHint, and prepaint builds the layout, so at() and layout() work
  // straight after construction.
  explicit Editor(std::string_view text, int width = 240) : editor(text, "test:editor") {
    editor.resize(width, editor.sizeHint().height());
    editor.prepaint();
  }
  TextEditor* operator->() { return &editor; }

  void type(const QString& text) {
    // Each character is sent as its toLatin1 key, so this helper only suits ASCII text.
    for (const QChar c : text) QTest::keyClick(&editor, c.toLatin1());
  }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&editor, key, modifiers);
  }
  // An input-method event; the replacement counts UTF-16 units of the
  // committed text from the preedit's start (or the caret).
  void input_method(const QString& preedit, const QString& commit = {}, int replace_from = 0,
                    int replace_length = 0) {
    QList<QInputMethodEvent::Attribute> attributes;
    // The cursor attribute puts the caret at the end of the preedit.
    if (!preedit.isEmpty())
      attributes.append({QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1});
    QInputMethodEvent event(preedit, attributes);
    // With no commit string and no replacement, the event carries only the preedit, so
    // input_method("") withdraws the current composition.
    if (!commit.isEmpty() || replace_length != 0)
      event.setCommitString(commit, replace_from, replace_length);
    QApplication::sendEvent(&editor, &event);
  }
  // The answers to an input method's query for the text around the caret.
  struct Surrounding {
    QString text;
    int cursor = 0;
    int anchor = 0;
    int absolute = 0;
    QString before;
    QString after;
    QString selection;
    friend bool operator==(const Surrounding&, const Surrounding&) = default;
  };
  Surrounding surrounding() {
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition |
                                 Qt::ImAnchorPosition | Qt::ImAbsolutePosition |
                                 Qt::ImTextBeforeCursor | Qt::ImTextAfterCursor |
                                 Qt::ImCurrentSelection);
    QApplication::sendEvent(&editor, &query);
    // The positions are UTF-16 units within the surrounding text the editor reports.
    return {query.value(Qt::ImSurroundingText).toString(),
            query.value(Qt::ImCursorPosition).toInt(),
            query.value(Qt::ImAnchorPosition).toInt(),
            query.value(Qt::ImAbsolutePosition).toInt(),
            query.value(Qt::ImTextBeforeCursor).toString(),
            query.value(Qt::ImTextAfterCursor).toString(),
            query.value(Qt::ImCurrentSelection).toString()};
  }
  // The window x of the caret stop at `offset`, halfway up the row.
  PointF at(std::size_t offset) {
    // Prepaint runs first so the position reflects the latest text and scroll; going half a line
    // height down lands inside the row for hit testing.
    editor.prepaint();
    const PointF p = *editor.layout()->position_for_offset(offset, Affinity::Leading);
    return {p.x, p.y + editor.style().line_height / 2};
  }
  std::vector<Selection> selections() const { return editor.buffer().selections(); }

  TextEditor editor;
};

TEST(TextEditor, InitialTextLosesLineBreaks) {
  Editor e("one\r\ntwo\n");
  EXPECT_EQ(e->text(), "onetwo");
  EXPECT_EQ(e->revision(), 0u);
  // A new editor starts with a caret at 0 and revision 0; removing "\r\n" and "\n" from the
  // initial text does not count as a change.
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(0)});
}

TEST(TextEditor, TypingRunsAreUndoSteps) {
  Editor e("");
  e.type("ab");
  // "ab" was typed as one run and is one undo step. Moving left ends the run, so "c" becomes a
  // second step and is undone first.
  e.key(Qt::Key_Left);
  e.type("c");
  EXPECT_EQ(e->text(), "acb");
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "ab");
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "");
  // Ctrl+Shift+Z and Ctrl+Y each redo one step.
  e.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(e->text(), "ab");
  e.key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "acb");
}

TEST(TextEditor, DeleteCommands) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;
  };
  // The caret starts after "two" in "one two three".
  const Case cases[] = {
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "one tw three"},
      {"delete", Qt::Key_Delete, Qt::NoModifier, "one twothree"},
      {"word backward", Qt::Key_Backspace, Qt::ControlModifier, "one  three"},
      {"word forward", Qt::Key_Delete, Qt::ControlModifier, "one two"},
  };
  // From offset 7, word backward removes "two" and leaves both spaces, and word forward removes "
  // three" with its leading space. Each single deletion raises the revision to 1.
  for (const Case& c : cases) {
    Editor e("one two three");
    e->accessibility_set_selection(7, 7);
    e.key(c.key, c.modifiers);
    EXPECT_EQ(e->text(), c.expected) << c.name;
    EXPECT_EQ(e->revision(), 1u) << c.name;
  }
  Editor e("one two");
  e->accessibility_set_selection(4, 4);
  // DeleteToLineStart from 4 removes "one ". The caret then moves from 0 to 1, and DeleteToLineEnd
  // keeps only "t".
  e->run(EditorCommand::DeleteToLineStart);
  EXPECT_EQ(e->text(), "two");
  e->run(EditorCommand::MoveRight);
  e->run(EditorCommand::DeleteToLineEnd);
  EXPECT_EQ(e->text(), "t");
}

TEST(TextEditor, NothingToDeleteLeavesTheRevision) {
  Editor e("abc");
  // The caret starts at 0, so backspace has nothing to remove and the revision stays 0.
  e.key(Qt::Key_Backspace);
  EXPECT_EQ(e->revision(), 0u);
  EXPECT_EQ(e->text(), "abc");
}

TEST(TextEditor, CompositionIsOneUndoStepAndBlocksSubmit) {
  Editor e("x");
  e->run(EditorCommand::MoveDocumentEnd);
  int submits = 0;
  e->set_on_submit([&](const std::string&, std::uint64_t) { return ++submits, true; });

  e.input_method("k");
  e.input_method("ka");
  EXPECT_EQ(e->text(), "xka");
  // The marked range counts UTF-16 units: "ka" follows "x", so it is {1, 3}.
  EXPECT_EQ(e->marked_text_range(), (Utf16Range{1, 3}));
  e.key(Qt::Key_Return);
  EXPECT_EQ(submits, 0);

  e.input_method("", QStringLiteral("\u304b"));  // commits か
  EXPECT_EQ(e->text(), "x\xE3\x81\x8B");
  EXPECT_FALSE(e->marked_text_range().has_value());
  e.type("y");
  EXPECT_EQ(e->text(), "x\xE3\x81\x8By");
  // Once the composition is committed, Return submits once.
  e.key(Qt::Key_Return);
  EXPECT_EQ(submits, 1);

  // The preedit steps and their commit form one undo step: the first undo removes only "y", and
  // the second drops the whole composition back to "x".
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "x\xE3\x81\x8B");
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "x");
}

TEST(TextEditor, WithdrawnCompositionLeavesNoTrace) {
  Editor e("ab");
  e.input_method("zz");
  EXPECT_EQ(e->text(), "zzab");
  // An empty preedit with no commit removes "zz" and leaves no undo step behind.
  e.input_method("");
  EXPECT_EQ(e->text(), "ab");
  EXPECT_FALSE(e->buffer().has_composition());
  EXPECT_FALSE(e->buffer().can_undo());
}

TEST(TextEditor, InputMethodDeletesAroundTheCaret) {
  // An empty commit with a replacement deletes text, counted in UTF-16
  // units from the caret and limited to the text; each is one undo step.
  const std::string smile = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::size_t caret;  // characters
    int from;
    int length;
    std::string expected;
    std::size_t expected_caret;
  };
  // Traces with the caret at 5 in "hello world": {-2, 2} removes units 3 to 5 ("lo"); {-10, 12}
  // spans -5 to 7, clamped to 0 to 7, which leaves "orld"; {3, 100} spans 8 to 108, clamped to 8
  // to 11. A range wholly past the end deletes nothing and adds no revision or undo step.
  const Case cases[] = {
      {"before", "hello world", 5, -2, 2, "hel world", 3},
      {"after", "hello world", 5, 1, 2, "hello rld", 5},
      {"across", "hello world", 5, -1, 3, "hellorld", 4},
      {"clamped at the start", "hello world", 5, -10, 12, "orld", 0},
      {"clamped at the end", "hello world", 5, 3, 100, "hello wo", 5},
      {"surrogate pair", "a" + smile + "b", 2, -2, 2, "ab", 1},
      {"past the text", "hello", 5, 2, 3, "hello", 5},
  };
  for (const Case& c : cases) {
    Editor e(c.text);
    // The caret is given in characters. In the surrogate-pair case, character 2 sits after the
    // emoji, and deleting its two UTF-16 units leaves the caret at byte 1.
    e->accessibility_set_selection(c.caret, c.caret);
    e.input_method("", "", c.from, c.length);
    EXPECT_EQ(e->text(), c.expected) << c.name;
    EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(c.expected_caret)}) << c.name;
    // A case that leaves the text alone must not bump the revision or add an undo step.
    const bool deleted = c.expected != c.text;
    EXPECT_EQ(e->revision(), deleted ? 1u : 0u) << c.name;
    EXPECT_EQ(e->buffer().can_undo(), deleted) << c.name;
    if (deleted) {
      e.key(Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(e->text(), c.text) << c.name;
    }
  }
}

TEST(TextEditor, InputMethodReplacementCountsFromThePreeditStart) {
  // "ab|" composing "kk": the replacement counts in "ab" from the preedit's
  // start at 2, never from the caret inside the preedit.
  const auto composing = [] {
    // Editor holds its widget by value, which cannot be copied or moved, so the lambda hands each
    // one out through a unique_ptr.
    auto e = std::make_unique<Editor>("ab");
    e->editor.run(EditorCommand::MoveDocumentEnd);
    // The text becomes "abkk", with the preedit starting at UTF-16 unit 2.
    e->input_method("kk");
    return e;
  };
  {
    auto e = composing();
    // One unit back from the preedit start at 2 is "b". The commit replaces it and the preedit
    // vanishes, leaving the caret after "X" at 2; all of this undoes in one step.
    e->input_method("", "X", -1, 1);  // commit replacing "b"
    EXPECT_EQ(e->editor.text(), "aX");
    EXPECT_FALSE(e->editor.buffer().has_composition());
    EXPECT_EQ(e->selections(), std::vector<Selection>{Selection::caret(2)});
    e->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->editor.text(), "ab");
  }
  {
    auto e = composing();
    e->input_method("", "", -1, 1);  // a deletion drops the preedit too
    EXPECT_EQ(e->editor.text(), "a");
    EXPECT_FALSE(e->editor.buffer().has_composition());
  }
  {
    auto e = composing();
    // Two units back from 2 is "a", which becomes "X". The new preedit "y" goes after the
    // untouched "b" and is marked at {2, 3}.
    e->input_method("y", "X", -2, 1);  // commit for "a", new preedit after it
    EXPECT_EQ(e->editor.text(), "Xby");
    EXPECT_EQ(e->editor.marked_text_range(), (Utf16Range{2, 3}));
  }
  {
    // Without a preedit, a new one can take over committed text (reconversion).
    Editor e("ab");
    e->run(EditorCommand::MoveDocumentEnd);
    // The replacement takes "ab" and puts the preedit in its place, marked {0, 2}; the takeover
    // and the later commit undo together.
    e.input_method(QStringLiteral("\u304b\u306a"), "", -2, 2);
    EXPECT_EQ(e->text(), "\xE3\x81\x8B\xE3\x81\xAA");
    EXPECT_EQ(e->marked_text_range(), (Utf16Range{0, 2}));
    e.input_method("", QStringLiteral("\u4eee"));
    EXPECT_EQ(e->text(), "\xE4\xBB\xAE");
    e.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->text(), "ab");
  }
}

TEST(TextEditor, SurroundingTextLeavesOutThePreedit) {
  const QString smile = QStringLiteral("\U0001F600");
  Editor e(
      "\xF0\x9F\x98\x80"
      "bc");                             // the emoji is two UTF-16 units
  // Characters 3 to 1 put the anchor after "c" and the caret after the emoji, which is UTF-16
  // caret 2 and anchor 4.
  e->accessibility_set_selection(3, 1);  // "bc" selected backwards
  EXPECT_EQ(e.surrounding(), (Editor::Surrounding{smile + "bc", 2, 4, 2, smile, "bc", "bc"}));

  e->accessibility_set_selection(2, 2);
  // The preedit goes between "b" and "c", yet the surrounding text stays smile + "bc", with the
  // caret at unit 3, just before the preedit.
  e.input_method("kk");
  ASSERT_EQ(e->text(),
            "\xF0\x9F\x98\x80"
            "bkkc");
  EXPECT_EQ(e.surrounding(), (Editor::Surrounding{smile + "bc", 3, 3, 3, smile + "b", "c", ""}));
  // Deleting what the input method sees before its preedit.
  e.input_method("", "", -1, 1);
  // One unit back from the preedit start removes "b", and the preedit "kk" goes with it.
  EXPECT_EQ(e->text(),
            "\xF0\x9F\x98\x80"
            "c");
  EXPECT_EQ(e.surrounding(), (Editor::Surrounding{smile + "c", 2, 2, 2, smile, "c", ""}));
}

TEST(TextEditor, ChangesAreOfferedUntilTaken) {
  Editor e("");
  bool accept = false;
  std::vector<std::pair<std::string, std::uint64_t>> offered;
  // The callback's return value says whether the change was taken; sent_revision only advances to
  // a revision that was accepted.
  e->set_on_change([&](const std::string& text, std::uint64_t revision) {
    offered.emplace_back(text, revision);
    return accept;
  });
  e.type("a");
  // Typing offered revision 1 at once, but the callback declined, so sent_revision is still 0.
  EXPECT_EQ(e->revision(), 1u);
  EXPECT_EQ(e->sent_revision(), 0u);
  accept = true;
  EXPECT_TRUE(e->offer_change());
  EXPECT_EQ(e->sent_revision(), 1u);
  // With nothing newer than sent_revision, offer_change does not call the callback, so only two
  // offers are recorded.
  EXPECT_FALSE(e->offer_change());  // nothing new to offer
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[1], (std::pair<std::string, std::uint64_t>{"a", 1}));

  // An outside value may replace the text only once the owner has
  // acknowledged every revision.
  EXPECT_FALSE(e->accepts_outside_value());
  e->set_acknowledged_revision(e->revision());
  EXPECT_TRUE(e->accepts_outside_value());

  // Changes made while composing are offered once the composition ends.
  e.input_method("k");
  EXPECT_EQ(offered.size(), 2u);
  e->set_acknowledged_revision(e->revision());
  // Even with every revision acknowledged, a live composition keeps an outside value out.
  EXPECT_FALSE(e->accepts_outside_value());
  // Ending the composition offers the current text. It is accepted, so sent_revision catches up
  // with revision.
  e->unmark_text();
  EXPECT_EQ(offered.back().first, "ak");
  EXPECT_EQ(e->sent_revision(), e->revision());
}

TEST(TextEditor, PasteDropsLineBreaks) {
  Editor e("[]");
  // Places the caret between the brackets, at 1.
  e->run(EditorCommand::MoveRight);
  QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree"));
  // Both "\r\n" and "\n" are removed from the pasted text, and the paste undoes in one step.
  e.key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "[onetwothree]");
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "[]");
}

TEST(TextEditor, CopyJoinsSelectionsAndIgnoresCarets) {
  QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
  Editor e("one two three");
  // With only a caret and nothing selected, copy leaves the clipboard unchanged.
  e.key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));

  // A double click at 1 takes "one", and a Command double click at 10 adds "three" as a second
  // selection.
  e->mouse_down(e.at(1), 2, ClickModifier::None);
  e->mouse_up();
  e->mouse_down(e.at(10), 2, ClickModifier::Command);
  e->mouse_up();
  ASSERT_EQ(e.selections().size(), 2u);
  e.key(Qt::Key_C, Qt::ControlModifier);
  // The selected texts are joined with "\n" in selection order.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\nthree"));

  // Cut removes both selections, leaving the spaces around "two".
  e.key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(e->text(), " two ");
}

TEST(TextEditor, ClickCountsPickCaretWordAndLine) {
  Editor e("alpha beta gamma");
  // A click count of 1 places a caret, 2 selects the word "beta" at {6, 10}, and 3 selects the
  // whole row {0, 16}.
  e->mouse_down(e.at(8), 1, ClickModifier::None);
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(8)});
  e->mouse_down(e.at(8), 2, ClickModifier::None);
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{6, 10}}));
  e->mouse_down(e.at(8), 3, ClickModifier::None);
  e->mouse_up();
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{0, 16}}));
  // Shift-click after a triple click runs from the line's start.
  e->mouse_down(e.at(3), 1, ClickModifier::Shift);
  e->mouse_up();
  // After a triple click, the anchor is the line start 0, so a shift-click at 3 gives {0, 3}.
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{0, 3}}));
}

TEST(TextEditor, CommandClickAddsCaretsOnceAndDragExtends) {
  Editor e("alpha beta gamma");
  e->mouse_down(e.at(2), 1, ClickModifier::None);
  e->mouse_up();
  // Command-click adds a caret. Repeating it on an existing caret adds none, and the added caret
  // becomes primary at index 1.
  e->mouse_down(e.at(12), 1, ClickModifier::Command);
  e->mouse_up();
  EXPECT_EQ(e.selections(), (std::vector<Selection>{Selection::caret(2), Selection::caret(12)}));
  e->mouse_down(e.at(12), 1, ClickModifier::Command);
  e->mouse_up();
  EXPECT_EQ(e.selections(), (std::vector<Selection>{Selection::caret(2), Selection::caret(12)}));
  EXPECT_EQ(e->buffer().primary(), 1u);

  // Word-wise drag to the left keeps the picked word and runs backwards.
  e->mouse_down(e.at(8), 2, ClickModifier::None);
  // The drag starts from the word "beta" at {6, 10}. Moving left to 1 extends by words to the
  // start of "alpha", so the anchor becomes the word's end at 10 and the head 0, and the extra
  // caret is gone.
  e->mouse_drag(e.at(1));
  e->mouse_up();
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{10, 0}}));
  EXPECT_FALSE(e->dragging());
}

TEST(TextEditor, GeometryOnShapedText) {
  const std::string text = "Wavy tall fox";
  Editor e(text, 400);
  const text_editor::LayoutSnapshot& layout = *e->layout();
  // At width 400 the text fits on one row.
  ASSERT_EQ(layout.rows().size(), 1u);
  // The shaped width matches Qt's own measurement of the whole line.
  const QFontMetricsF metrics(ui_font(11, 0.22));
  EXPECT_NEAR(layout.content_width(), metrics.horizontalAdvance(QString::fromStdString(text)), 0.5);

  float previous = -1;
  // For left-to-right text, each caret stop from offset 0 to the end lies strictly to the right of
  // the one before.
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    const PointF p = e.at(offset);
    EXPECT_GT(p.x, previous) << offset;
    previous = p.x;
    // Hit testing a caret's own position gives that caret back.
    EXPECT_EQ(layout.hit_test(p).offset, offset) << offset;
    EXPECT_EQ(e->character_index_for_point(p), offset) << offset;
  }
  // An empty range is a 1 px caret box one line tall.
  const auto caret = e->bounds_for_range({4, 4});
  ASSERT_TRUE(caret.has_value());
  EXPECT_EQ(caret->width, 1);
  EXPECT_EQ(caret->height, 16);
  const auto word = e->bounds_for_range({5, 9});
  ASSERT_TRUE(word.has_value());
  // A range's box runs from its start caret stop to its end caret stop.
  EXPECT_NEAR(word->x, e.at(5).x, 0.01);
  EXPECT_NEAR(word->right(), e.at(9).x, 0.01);
}

TEST(TextEditor, LongLinesShapeInChunksLikeOneLine) {
  std::string text;
  // "word0 " is 6 bytes, words 10 to 99 take 7 and words 100 to 199 take 8, so the line is 60 +
  // 630 + 800 = 1490 bytes. Its width is held to within 0.2% of Qt's measure of the whole line at
  // once.
  for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + " ";
  Editor e(text, 300);
  const QFontMetricsF metrics(ui_font(11, 0.22));
  const double whole = metrics.horizontalAdvance(QString::fromStdString(text));
  EXPECT_NEAR(e->layout()->content_width(), whole, whole * 0.002);
}

TEST(TextEditor, RightToLeftRunsKeepTheirOrder) {
  // Words of a right-to-left run read from right to left, however the line
  // is cut for shaping.
  const std::string word = "\xD9\x83\xD9\x84\xD9\x85\xD8\xA9";  // كلمة
  std::string text = "start ";
  std::vector<std::size_t> word_starts;
  for (int i = 0; i < 16; ++i) {
    // Each start is recorded before its word is added, so word_starts[0] is 6, the end of "start
    // ".
    word_starts.push_back(text.size());
    text += word + " ";
  }
  text += "end";
  Editor e(text, 2000);
  // (The first word's start is also the end of "start ", on the left.)
  for (std::size_t i = 2; i < word_starts.size(); ++i)
    EXPECT_LT(e.at(word_starts[i]).x, e.at(word_starts[i - 1]).x) << i;
  // Hit testing lands inside the text wherever the stops run backwards.
  const text_editor::LayoutSnapshot& layout = *e->layout();
  // Hit tests run in 7 px steps across the content width, 4 px below the top of the layout bounds.
  for (float x = 0; x < layout.content_width(); x += 7)
    EXPECT_LE(layout.hit_test({layout.bounds().x + x, layout.bounds().y + 4}).offset, text.size());
}

TEST(TextEditor, AutoscrollKeepsTheCaretInside) {
  std::string text(300, 'm');
  Editor e(text, 200);
  const text_editor::RectF bounds = e->text_bounds();
  // End puts the caret at byte 300, and prepaint applies the resulting scroll.
  e.key(Qt::Key_End);
  e->prepaint();
  const PointF end = *e->layout()->position_for_offset(300, Affinity::Leading);
  EXPECT_GT(e->scroll().x, 0);
  EXPECT_GE(end.x, bounds.x);
  // The 1 px caret box sits inside the text bounds, with its right edge within 1 px of the right
  // side, so the view scrolled just far enough.
  EXPECT_LE(end.x + 1, bounds.right() + 0.01f);
  EXPECT_GT(end.x + 1, bounds.right() - 1);

  e.key(Qt::Key_Home);
  e->prepaint();
  // Home at offset 0 fits without any scroll.
  EXPECT_EQ(e->scroll().x, 0);
}

TEST(TextEditor, WheelScrollStaysWithinContent) {
  Editor e(std::string(300, 'm'), 200);
  const auto wheel = [&](int dx) {
    const QPointF at(20, 12);
    QWheelEvent event(at, e->mapToGlobal(at), QPoint(dx, 0), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&e.editor, &event);
  };
  // A positive delta at scroll 0 is clamped at the start.
  wheel(50);
  EXPECT_EQ(e->scroll().x, 0);
  // A large negative delta scrolls right and stops at max_scroll.
  wheel(-100000);
  EXPECT_EQ(e->scroll().x, e->layout()->max_scroll().x);
  // A delta of 30 moves back 30 px from the clamped end.
  wheel(30);
  EXPECT_EQ(e->scroll().x, e->layout()->max_scroll().x - 30);
}

TEST(TextEditor, VerticalMovesAndLineEdgesOnOneRow) {
  Editor e("hello world");
  e->accessibility_set_selection(5, 5);
  // On a single row, Up moves to the start and Down to the end, and both set a preferred x.
  e.key(Qt::Key_Up);
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(0)});
  EXPECT_TRUE(e->preferred_x().has_value());
  e.key(Qt::Key_Down);
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(11)});
  // Shift+Home keeps the anchor at 11 and clears the preferred x.
  e.key(Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{11, 0}}));
  EXPECT_FALSE(e->preferred_x().has_value());
  e.key(Qt::Key_End);
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(11)});
  // A caret at the end of the row has trailing affinity.
  EXPECT_EQ(e->affinity(), Affinity::Trailing);
}

TEST(TextEditor, DisabledEditorKeepsItsText) {
  Editor e("fixed");
  // Typing, deleting, accessibility value changes and composition are all refused; selection still
  // works.
  e->set_input_enabled(false);
  e.type("x");
  e.key(Qt::Key_Backspace);
  e->accessibility_set_value("changed");
  e.input_method("k");
  EXPECT_EQ(e->text(), "fixed");
  EXPECT_EQ(e->revision(), 0u);
  // Selecting still works.
  e.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{0, 5}}));
}

TEST(TextEditor, AccessibilityNodeAndActions) {
  const std::string smile = "\xF0\x9F\x98\x80";
  Editor e("a" + smile + "b");
  e->set_placeholder("Name");
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&e.editor);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::EditableText);
  // The placeholder is published as the node's description.
  EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("Name"));
  QAccessibleTextInterface* text = node->textInterface();
  ASSERT_NE(text, nullptr);
  // The count is three characters, because the emoji counts once.
  EXPECT_EQ(text->characterCount(), 3);

  // Offsets count characters: the emoji is one.
  text->setSelection(0, 1, 3);
  // Characters 1 to 3 map to bytes 1 to 6, since the emoji takes four UTF-8 bytes.
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{1, 6}}));
  int start = 0;
  int end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
  text->setSelection(0, 0, 4);  // past the text: ignored
  EXPECT_EQ(e.selections(), (std::vector<Selection>{{1, 6}}));

  // Setting the value drops the "\n", and the change undoes as one step.
  node->setText(QAccessible::Value, QStringLiteral("new\nvalue"));
  EXPECT_EQ(e->text(), "newvalue");
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("newvalue"));
  e.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text(), "a" + smile + "b");

  ASSERT_NE(node->actionInterface(), nullptr);
  EXPECT_TRUE(node->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::setFocusAction()));
  e->set_input_enabled(false);
  // Disabling input removes every action, setFocus included.
  EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());
}

TEST(TextEditor, AccessibilityScrollsASubstringIntoView) {
  Editor e(std::string(300, 'm'), 200);
  QAccessibleTextInterface* text =
      QAccessible::queryAccessibleInterface(&e.editor)->textInterface();
  ASSERT_NE(text, nullptr);
  const text_editor::RectF bounds = e->text_bounds();
  // Window x of the caret stop at `offset` as painted now.
  const auto x = [&](std::size_t offset) { return e.at(offset).x; };

  // Offsets 250 to 260 lie off screen to the right, so the view scrolls until the end at 260 meets
  // the right edge.
  text->scrollToSubstring(250, 260);
  EXPECT_GT(e->scroll().x, 0);
  EXPECT_GE(x(250), bounds.x);
  EXPECT_NEAR(x(260), bounds.right(), 0.01);  // just enough to show its end
  const float scrolled = e->scroll().x;
  text->scrollToSubstring(252, 255);  // already in view
  EXPECT_EQ(e->scroll().x, scrolled);
  // Scrolling left brings offset 10 to the left edge.
  text->scrollToSubstring(10, 12);
  EXPECT_NEAR(x(10), bounds.x, 0.01);
  text->scrollToSubstring(100, 300);  // wider than the view: from its start
  EXPECT_NEAR(x(100), bounds.x, 0.01);
  text->scrollToSubstring(299, 301);  // past the text: ignored
  EXPECT_NEAR(x(100), bounds.x, 0.01);
  // Scrolling to a substring leaves the selection where it was.
  EXPECT_EQ(e.selections(), std::vector<Selection>{Selection::caret(0)});

  // A caret scroll still pending from a command does not win at the next
  // paint, and a read-only field scrolls too.
  e.key(Qt::Key_End);
  e->set_input_enabled(false);
  // End left a scroll toward the caret at 300 pending. The substring request for the start
  // replaces it, so after the paint the scroll is 0.
  text->scrollToSubstring(0, 1);
  e->prepaint();
  EXPECT_EQ(e->scroll().x, 0);
}

TEST(TextEditor, TextInputProtocolRanges) {
  const std::string smile = "\xF0\x9F\x98\x80";
  Editor e("a" + smile + "b");
  // In "a😀b" the emoji spans UTF-16 units 1 to 3. A range that starts at 2, inside the pair, comes
  // back as {3, 4}, holding only "b".
  const TextEditor::TextForRange piece = e->text_for_range({2, 4});  // from inside the pair
  EXPECT_EQ(piece.text, "b");
  EXPECT_EQ(piece.range, (Utf16Range{3, 4}));
  // Units 1 to 3 are the emoji, and the newline in the replacement is dropped.
  e->replace_text_in_range(Utf16Range{1, 3}, "-\n-");
  EXPECT_EQ(e->text(), "a--b");
  // Characters 3 to 1 read back as UTF-16 {1, 3}, marked reversed.
  e->accessibility_set_selection(3, 1);
  const TextEditor::SelectedRange selected = e->selected_text_range();
  EXPECT_EQ(selected.range, (Utf16Range{1, 3}));
  EXPECT_TRUE(selected.reversed);
}

TEST(TextEditor, FocusMovesTheOnlyVisibleSelection) {
  testing::TestWindow window;
  TextEditor& a = window.add(new TextEditor("first", "test:focus:a"));
  // Both editors share one window so that focus can move between them.
  TextEditor& b = window.add(new TextEditor("second", "test:focus:b"));
  ASSERT_TRUE(window.show());
  a.setFocus();
  ASSERT_TRUE(a.hasFocus());
  EXPECT_TRUE(a.blinking());
  a.run(EditorCommand::SelectAll);
  b.setFocus();
  // Losing focus collapses the select-all to a caret at its end, 5, so only the focused editor
  // shows a selection; blinking follows focus.
  EXPECT_EQ(a.buffer().selections(), std::vector<Selection>{Selection::caret(5)});
  EXPECT_FALSE(a.blinking());
  EXPECT_TRUE(b.blinking());
  EXPECT_EQ(TextSelectionCoordinator::instance().last_focused(), &b);

  // The caret blinks; any reset shows it again. How soon it first hides
  // depends on the machine's load, so the test waits for it (the timeout
  // only guards against a caret that never blinks).
  EXPECT_TRUE(b.caret_visible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !b.caret_visible(); }, 30'000));
  // A command resets the blink, which shows the caret again.
  b.run(EditorCommand::MoveRight);
  EXPECT_TRUE(b.caret_visible());
}

TEST(Keybindings, LinuxKeysRunTheirCommands) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    EditorCommand command;
  };
  const Case cases[] = {
      {Qt::Key_Backspace, Qt::NoModifier, EditorCommand::Backspace},
      {Qt::Key_Backspace, Qt::ControlModifier, EditorCommand::DeleteWordBackward},
      {Qt::Key_Delete, Qt::ControlModifier, EditorCommand::DeleteWordForward},
      {Qt::Key_Left, Qt::ControlModifier, EditorCommand::MoveWordLeft},
      {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, EditorCommand::SelectWordRight},
      {Qt::Key_Home, Qt::NoModifier, EditorCommand::MoveLineStart},
      {Qt::Key_End, Qt::ShiftModifier, EditorCommand::SelectLineEnd},
      {Qt::Key_Home, Qt::ControlModifier, EditorCommand::MoveDocumentStart},
      {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, EditorCommand::SelectDocumentEnd},
      {Qt::Key_Up, Qt::ShiftModifier, EditorCommand::SelectUp},
      {Qt::Key_A, Qt::ControlModifier, EditorCommand::SelectAll},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, EditorCommand::Redo},
      {Qt::Key_Y, Qt::ControlModifier, EditorCommand::Redo},
      {Qt::Key_Return, Qt::NoModifier, EditorCommand::InsertNewline},
      {Qt::Key_Enter, Qt::KeypadModifier, EditorCommand::InsertNewline},
      {Qt::Key_Return, Qt::ControlModifier, EditorCommand::Commit},
  };
  for (const Case& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    // On failure, the command's action name is printed.
    EXPECT_EQ(command_for_key(event), c.command) << editor_action_name(c.command);
  }
  const QKeyEvent letter(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  // A plain letter that carries text maps to no command and is left to text input.
  EXPECT_EQ(command_for_key(letter), std::nullopt);
  EXPECT_EQ(editor_action_name(EditorCommand::ShowCharacterPalette),
            "halvenreach_text_editor::ShowCharacterPalette");
  // Action names and editor_command_named map between commands and names both ways.
  EXPECT_EQ(editor_command_named("halvenreach_text_editor::Cut"), EditorCommand::Cut);
}

}  // namespace
}  // namespace tovanel::desktop
