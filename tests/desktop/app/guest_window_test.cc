// The guest window offscreen, with a real request queue whose receiving end
// the tests read.

#include "desktop/app/guest_window.h"

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/guest_canvas.h"
#include "desktop/app/guest_text.h"
#include "desktop/widgets/host_text.h"
#include "desktop/workers/worker_queue.h"
#include "runtime/input_kind.h"
#include "runtime/view_writer.h"

namespace tovanel::desktop {
namespace {

using namespace runtime;
using worker_queue::QueuedRequest;

// Every request the window queues must carry this session id; take_inputs checks it on each input
// and stop.
const std::string kSession(64, 'a');

// One input request as the worker would take it.
struct SentInput {
  // Read from the raw request by input_kind; a kind it cannot read fails the test and is recorded
  // as a click.
  InputKind kind;
  std::uint32_t target = 0;
  std::vector<std::uint8_t> data;
  // Set only when the queued request says it has a revision, as text changes do.
  std::optional<std::uint64_t> revision;

  [[nodiscard]] std::string text() const { return std::string(data.begin(), data.end()); }
};

// Wraps the content in a root with the given palette, the default one unless a test sets slots.
ViewNode view_of(ViewNode child, Palette palette = {}) {
  return ViewNode{Root{palette, std::move(child)}};
}

// Serialises the tree as the window receives views, together with the given log lines. A failed
// write is reported but still yields a presentation, with an empty view.
node::Presentation presentation_of(const ViewNode& tree, std::vector<std::string> logs = {}) {
  node::Presentation presentation;
  presentation.session.id = kSession;
  auto bytes = ViewWriter::write(tree);
  EXPECT_TRUE(bytes.has_value()) << to_string(bytes.error());
  if (bytes) presentation.view = std::move(*bytes);
  presentation.logs = std::move(logs);
  return presentation;
}

class GuestWindowTest : public ::testing::Test {
 protected:
  // channel() makes a connected pair: the window gets the sending end and the test keeps the queue
  // to read what was sent.
  GuestWindowTest() : ends_(*worker_queue::channel()), window_(kSession, ends_.sender) {}

  // Everything queued since the last call: inputs, and stops counted.
  std::vector<SentInput> take_inputs() {
    // Drains with try_recv until empty, so each call sees only what was queued since the previous
    // one. Other messages, and requests that are neither stops nor inputs, are skipped.
    std::vector<SentInput> inputs;
    while (auto message = ends_.queue.try_recv()) {
      auto* queued = std::get_if<QueuedRequest>(&*message);
      if (queued == nullptr) continue;
      if (std::holds_alternative<node::Stop>(queued->request)) {
        EXPECT_EQ(std::get<node::Stop>(queued->request).session, kSession);
        // Stops are counted rather than returned, so tests can assert that repeated closing sends
        // only one.
        ++stops_;
        continue;
      }
      const auto* input = std::get_if<node::Input>(&queued->request);
      if (input == nullptr) continue;
      EXPECT_EQ(input->session, kSession);
      const auto kind = input_kind(input->kind);
      EXPECT_TRUE(kind.has_value());
      inputs.push_back(
          SentInput{kind.value_or(InputKind::click), input->target, input->data,
                    queued->has_revision() ? std::optional(queued->revision) : std::nullopt});
    }
    return inputs;
  }

  void present(const ViewNode& tree, PresentFlags flags = {}) {
    window_.present(presentation_of(tree), flags);
  }

  template <class W>
  std::vector<W*> children() {
    const QList<W*> found = window_.findChildren<W*>();
    return std::vector<W*>(found.begin(), found.end());
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    // Hidden text widgets are left out, so only what the current view shows is listed.
    for (GuestText* text : children<GuestText>())
      if (text->isVisibleTo(&window_)) out.push_back(text->text_utf8());
    return out;
  }

  // Declared before window_ so it is constructed first, since the window's constructor takes its
  // sender.
  worker_queue::QueueEnds ends_;
  GuestWindow window_;
  int stops_ = 0;
};

// Waits for `done` while the event loop runs; the 30 s limit only guards
// against a hang.
template <class Done>
bool wait_until(Done&& done) {
  // Polls every 5 ms with the event loop running, so the window's timers and queued events fire.
  // After 30 s it checks one last time and gives up.
  for (int waited = 0; waited < 30'000; waited += 5) {
    if (done()) return true;
    QTest::qWait(5);
  }
  return done();
}

// A close request as the window manager's close button makes it.
struct WindowManagerClose : QCloseEvent {
  // Marked spontaneous so the window treats it as coming from the window system rather than from a
  // call to close(); the window handles the two differently.
  WindowManagerClose() { QSpontaneKeyEvent::setSpontaneous(this); }
};

void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  // The button that changes is always the left one, while `buttons` is what is held after the
  // event, so a release passes NoButton. sendEvent delivers at once, so the inputs are queued when
  // it returns.
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Before any presentation the window has its initial size, the title "App", no view, and its title
// bar and content area.
TEST_F(GuestWindowTest, StartsEmptyAndTitledApp) {
  EXPECT_EQ(window_.size(), QSize(GuestWindow::kInitialWidth, GuestWindow::kInitialHeight));
  EXPECT_EQ(window_.title_text(), "App");
  EXPECT_EQ(window_.windowTitle(), "App");
  EXPECT_FALSE(window_.view().has_value());
  EXPECT_NE(window_.findChild<QWidget*>("app-titlebar"), nullptr);
  EXPECT_NE(window_.findChild<QWidget*>("app-content"), nullptr);
}

// The title is the first text of style 1 in depth-first order: "Groceries", nested in the row,
// comes before the later top-level "Second". Text of style 0 or 2 never titles.
TEST_F(GuestWindowTest, TitleComesFromTheFirstTitleTextAtAnyDepth) {
  present(view_of(Column{{Text{0, "plain"}, Row{{Text{2, "aside"}, Column{{Text{1, "Groceries"}}}}},
                          Text{1, "Second"}}}));
  EXPECT_EQ(window_.title_text(), "Groceries");
  EXPECT_EQ(window_.windowTitle(), "Groceries");
  // The title text is published as a heading, the others as static text.
  for (GuestText* text : children<GuestText>()) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(node, nullptr);
    // Both texts of style 1 are headings, though only the first becomes the title.
    const bool title = text->text_utf8() == "Groceries" || text->text_utf8() == "Second";
    EXPECT_EQ(node->role(), title ? QAccessible::Heading : QAccessible::StaticText)
        << text->text_utf8();
    EXPECT_EQ(node->text(QAccessible::Name).toStdString(), text->text_utf8());
  }

  // With no text of style 1 the title falls back to "App".
  present(view_of(Column{{Text{0, "no title"}}}));
  EXPECT_EQ(window_.title_text(), "App");
}

// The menu bar is replaced whole, so the text inside it is not shown either.
TEST_F(GuestWindowTest, UnsupportedNodesShowAPlaceholderBesideTheirSiblings) {
  present(view_of(MenuBar{Column{{Text{0, "inside"}}}, {MenuEntry{MenuEntry::Item{"File", 5}}}}));
  EXPECT_EQ(texts(), std::vector<std::string>{"This control is not supported by this host"});

  // Here only the unsupported flag control becomes a placeholder, and its siblings remain.
  present(view_of(Row{{Text{0, "left"}, FlagControl{3, false, false, "flag"}, Text{0, "right"}}}));
  auto shown = texts();
  // Sorted so the check does not depend on the order findChildren returns them.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"This control is not supported by this host", "left",
                                             "right"}));
}

TEST_F(GuestWindowTest, AnUnchangedViewKeepsEveryWidget) {
  const ViewNode tree =
      view_of(Column{{Text{1, "Todo"}, Field{1, false, false, "draft", "New item"},
                      Button{2, ButtonStyle::primary, false, "Add"},
                      Checkbox{3, CheckState::on, false, "Milk"}, Canvas{4, 20, 20, {}}}});
  present(tree);
  // Captured before the second present, so the pointers, repaint count, accessibility id and
  // render count can be compared after it.
  const std::vector<QWidget*> before = children<QWidget>();
  TextEditor* field = window_.editor(1);
  Control* add = window_.control(2);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(add, nullptr);
  const auto repaints = add->repaint_requests();
  const auto text_id = children<GuestText>().front()->accessibility_id();
  const auto renders = window_.renders();

  present(tree);
  // An identical view does not render again, so no widget is rebuilt or repainted.
  EXPECT_EQ(window_.renders(), renders);  // nothing to lay out again
  std::vector<QWidget*> after = children<QWidget>();
  EXPECT_EQ(after, before);
  EXPECT_EQ(window_.editor(1), field);
  EXPECT_EQ(window_.control(2), add);
  EXPECT_EQ(add->repaint_requests(), repaints);
  EXPECT_EQ(children<GuestText>().front()->accessibility_id(), text_id);

  // A control whose id leaves the view goes with it.
  present(view_of(Column{{Text{1, "Todo"}, Button{2, ButtonStyle::primary, true, "Add"}}}));
  // The field with id 1 and the check box are gone; the button keeps its widget and only takes on
  // the disabled flag.
  EXPECT_EQ(window_.editor(1), nullptr);
  EXPECT_EQ(window_.control(3), nullptr);
  EXPECT_EQ(window_.control(2), add);
  EXPECT_TRUE(add->is_disabled());
}

TEST_F(GuestWindowTest, PointerOnTheCanvasIsRoundedAndClamped) {
  // A 100 by 50 canvas, so pointer coordinates are expected to clamp to 0..100 and 0..50.
  present(view_of(Column{{Canvas{7, 100, 50, {}}}}));
  auto canvases = children<GuestCanvas>();
  ASSERT_EQ(canvases.size(), 1u);
  GuestCanvas& canvas = *canvases.front();
  (void)take_inputs();

  // Presenting queued inputs, which are discarded first. Then: 10.5 rounds to 11 and 2.4 to 2, and
  // (-3.5, 60) clamps to (0, 50). The release at x 150 lies past the canvas, so it is sent as
  // up_outside at the clamped x 100. (99.5, 49.5) rounds to the far corner (100, 50) and releases
  // inside as up.
  mouse(canvas, QEvent::MouseButtonPress, {10.5, 2.4}, Qt::LeftButton);
  mouse(canvas, QEvent::MouseMove, {-3.5, 60}, Qt::LeftButton);
  mouse(canvas, QEvent::MouseButtonRelease, {150, 10}, Qt::NoButton);
  mouse(canvas, QEvent::MouseButtonPress, {99.5, 49.5}, Qt::LeftButton);
  mouse(canvas, QEvent::MouseButtonRelease, {99.5, 49.5}, Qt::NoButton);

  std::vector<CanvasPointer> pointers;
  for (const SentInput& input : take_inputs()) {
    if (input.kind != InputKind::pointer) continue;
    EXPECT_EQ(input.target, 7u);
    ASSERT_EQ(input.data.size(), CanvasPointer::kEncodedSize);
    CanvasPointer decoded;
    // Reads word i lowest byte first. The top byte is cast to 32 bits so that a byte of 128 or
    // more shifted by 24 does not overflow int.
    const auto word = [&](std::size_t i) {
      return static_cast<std::uint32_t>(input.data[4 * i]) | (input.data[4 * i + 1] << 8) |
             (input.data[4 * i + 2] << 16) |
             (static_cast<std::uint32_t>(input.data[4 * i + 3]) << 24);
    };
    // Phase and buttons are cast back from their encoded numbers, so the comparison also checks
    // those encodings.
    decoded = CanvasPointer{word(0), word(1), static_cast<PointerPhase>(word(2)),
                            static_cast<PointerButtons>(word(3))};
    pointers.push_back(decoded);
  }
  const std::vector<CanvasPointer> expected{
      {11, 2, PointerPhase::down, PointerButtons::Left},
      {0, 50, PointerPhase::move, PointerButtons::Left},
      {100, 10, PointerPhase::up_outside, PointerButtons::None},
      {100, 50, PointerPhase::down, PointerButtons::Left},
      {100, 50, PointerPhase::up, PointerButtons::None},
  };
  EXPECT_EQ(pointers, expected);
}

// The canvas on its own: the background, then each region in its colour,
// later regions over earlier ones and translucent ones blended.
TEST(GuestCanvas, PaintsItsRegionsOverTheBackground) {
  // Regions are x, y, width, height and an RGBA colour. The first covers x 1 to 4 and y 1 to 3,
  // the second x 3 to 8 and y 2 to 7. The probes just inside and outside each edge check this.
  GuestCanvas canvas;
  canvas.set_size(12, 8);
  canvas.set_content(QColor(250, 250, 250),
                     {Region{1, 1, 4, 3, 0xec4000ff}, Region{3, 2, 6, 6, 0x0000ff80}});
  QImage image(canvas.size(), QImage::Format_ARGB32);
  // Filled green first, so any pixel the canvas failed to paint would show.
  image.fill(Qt::green);
  canvas.render(&image);

  // Blue at 128/255 over the background, and over the first region.
  const QColor blended(124, 124, 252);
  const QColor blended_over_red(118, 32, 128);
  struct Probe {
    QPoint at;
    QColor expected;
  };
  const Probe probes[] = {
      {{0, 0}, QColor(250, 250, 250)},    {{11, 7}, QColor(250, 250, 250)},
      {{1, 1}, QColor(0xec, 0x40, 0x00)}, {{4, 1}, QColor(0xec, 0x40, 0x00)},
      {{5, 1}, QColor(250, 250, 250)},    {{1, 4}, QColor(250, 250, 250)},
      {{3, 2}, blended_over_red},         {{8, 7}, blended},
      {{9, 7}, QColor(250, 250, 250)},    {{2, 3}, QColor(0xec, 0x40, 0x00)},
  };
  for (const Probe& probe : probes) {
    const QColor got = image.pixelColor(probe.at);
    // Each channel may be off by one, for rounding in the blend.
    EXPECT_NEAR(got.red(), probe.expected.red(), 1) << probe.at.x() << "," << probe.at.y();
    EXPECT_NEAR(got.green(), probe.expected.green(), 1) << probe.at.x() << "," << probe.at.y();
    EXPECT_NEAR(got.blue(), probe.expected.blue(), 1) << probe.at.x() << "," << probe.at.y();
    // Opaque everywhere, since the background is opaque.
    EXPECT_EQ(got.alpha(), 255) << probe.at.x() << "," << probe.at.y();
  }
}

// In a window: the background comes from the view's palette, and only a
// changed drawing or palette repaints the canvas.
TEST_F(GuestWindowTest, TheCanvasShowsTheViewsRegionsAndRepaintsOnlyOnChange) {
  Palette palette;
  // Slot 2 of the palette gives the canvas its background, as the corner pixel checks.
  palette.slots[2] = 0x102030ff;
  const std::vector<Region> regions{Region{2, 2, 4, 4, 0xffffffff}};
  present(view_of(Column{{Canvas{7, 10, 10, regions}}}, palette));
  auto canvases = children<GuestCanvas>();
  ASSERT_EQ(canvases.size(), 1u);
  GuestCanvas& canvas = *canvases.front();
  // grab renders the widget now, so the image shows the current drawing without the window being
  // shown.
  const QImage shown = canvas.grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(shown.pixelColor(3, 3), QColor(Qt::white));

  const std::uint64_t repaints = canvas.repaint_requests();
  // The same regions and palette request no repaint.
  present(view_of(Column{{Canvas{7, 10, 10, regions}}}, palette));
  EXPECT_EQ(canvas.repaint_requests(), repaints);

  present(view_of(Column{{Canvas{7, 10, 10, {Region{2, 2, 4, 4, 0x000000ff}}}}}, palette));
  // A new region colour requests one repaint; the change to the default palette below requests
  // another.
  EXPECT_EQ(canvas.repaint_requests(), repaints + 1);
  EXPECT_EQ(canvas.grab().toImage().pixelColor(3, 3), QColor(Qt::black));

  present(view_of(Column{{Canvas{7, 10, 10, {Region{2, 2, 4, 4, 0x000000ff}}}}}));
  EXPECT_EQ(canvas.repaint_requests(), repaints + 2);
  // The default palette's background of controls is white.
  EXPECT_EQ(canvas.grab().toImage().pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(GuestWindowTest, AtMostOneAnimationFrameIsInFlight) {
  const ViewNode tree = view_of(Column{{Canvas{9, 10, 10, {}}}});
  present(tree);
  const auto frames = [&] {
    std::vector<SentInput> out;
    for (SentInput& input : take_inputs())
      if (input.kind == InputKind::animation_frame) out.push_back(std::move(input));
    return out;
  };
  std::vector<SentInput> sent;
  // The first frame goes out without any input once the canvas is presented, so the test waits
  // until one is queued.
  ASSERT_TRUE(wait_until([&] { return !(sent = frames()).empty(); }));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, 9u);
  ASSERT_EQ(sent[0].data.size(), 4u);
  // The payload is the elapsed microseconds as a little-endian 32-bit word, clamped to 1..100'000.
  const std::uint32_t elapsed = sent[0].data[0] | (sent[0].data[1] << 8) | (sent[0].data[2] << 16) |
                                (static_cast<std::uint32_t>(sent[0].data[3]) << 24);
  EXPECT_GE(elapsed, 1u);
  EXPECT_LE(elapsed, 100'000u);
  EXPECT_TRUE(window_.frame_in_flight());

  // Renders without an answer send nothing more.
  window_.show_error("one");
  window_.show_error("");
  window_.toggle_log();
  QTest::qWait(80);
  EXPECT_TRUE(frames().empty());

  // The answer lets the next frame go.
  present(tree, PresentFlags{.input_response = true, .revision = std::nullopt, .target = 9});
  ASSERT_TRUE(wait_until([&] { return !(sent = frames()).empty(); }));
  EXPECT_EQ(sent.size(), 1u);

  // Closing stops the frames.
  window_.request_close();
  // After the close request, even a fresh render sends no frame.
  present(tree);
  QTest::qWait(80);
  EXPECT_TRUE(frames().empty());
}

// Field 4 is built with its second flag set; it is the disabled field that the recovery step below
// leaves out.
TEST_F(GuestWindowTest, ClickFlushesFieldsFirstAndACompositionDropsIt) {
  present(view_of(Column{{Field{1, false, false, "", ""}, Field{4, false, true, "", ""},
                          Button{2, ButtonStyle::standard, false, "Add"}}}));
  TextEditor& field = *window_.editor(1);
  Control& add = *window_.control(2);

  // Typing sends the text at once, with its revision.
  field.replace_text_in_range(std::nullopt, "ab");
  // Each edit goes at once as one text_change carrying the whole text and the editor's current
  // revision.
  auto inputs = take_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].kind, InputKind::text_change);
  EXPECT_EQ(inputs[0].text(), "ab");
  EXPECT_EQ(inputs[0].revision, field.revision());

  // Composing: the click is dropped.
  field.replace_and_mark_text_in_range(std::nullopt, "c", std::nullopt);
  (void)take_inputs();
  // With a composition open, the click is dropped outright rather than sent after the fields.
  add.activate();
  EXPECT_TRUE(take_inputs().empty());

  // After the composition the click goes; text already sent is not repeated.
  field.unmark_text();
  (void)take_inputs();
  // The text was already sent, so only the click goes, with the button's id and no data.
  add.activate();
  inputs = take_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].kind, InputKind::click);
  EXPECT_EQ(inputs[0].target, 2u);
  EXPECT_TRUE(inputs[0].data.empty());

  // After a service restart every field's text goes again before the click,
  // once; the disabled field takes no part.
  window_.prepare_recovery();
  window_.prepare_recovery();
  add.activate();
  inputs = take_inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].kind, InputKind::text_change);
  EXPECT_EQ(inputs[0].target, 1u);
  EXPECT_EQ(inputs[0].text(), "abc");
  // The resent text carries the editor's current revision, as a fresh edit would.
  EXPECT_EQ(inputs[0].revision, field.revision());
  EXPECT_EQ(inputs[1].kind, InputKind::click);
}

TEST_F(GuestWindowTest, SubmitSendsTheFullText) {
  present(view_of(Column{{Field{5, false, false, "milk", ""}}}));
  TextEditor& field = *window_.editor(5);
  EXPECT_EQ(field.text(), "milk");
  // Commit sends a submit with the full text, here the value the view set.
  field.run(EditorCommand::Commit);
  const auto inputs = take_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].kind, InputKind::submit);
  EXPECT_EQ(inputs[0].target, 5u);
  EXPECT_EQ(inputs[0].text(), "milk");
}

TEST_F(GuestWindowTest, TheAppsValueReplacesOnlyAnsweredText) {
  const auto field_view = [](std::string value) {
    return view_of(Column{{Field{1, false, false, std::move(value), ""}}});
  };
  present(field_view("start"));
  TextEditor& field = *window_.editor(1);

  // The user types twice; the answer to the first edit leaves the second.
  field.replace_text_in_range(std::nullopt, "x");
  const std::uint64_t first = field.revision();
  field.replace_text_in_range(std::nullopt, "y");
  const std::string typed = field.text();
  // The answer names the first revision while "y" is still unanswered. The typed text stays, and
  // only the acknowledged revision moves to the first.
  present(field_view("xstart"),
          PresentFlags{.input_response = true, .revision = first, .target = 1});
  EXPECT_EQ(field.text(), typed);
  EXPECT_EQ(field.acknowledged_revision(), first);
  // A refresh from elsewhere does not overwrite unanswered text either.
  present(field_view("changed elsewhere"));
  EXPECT_EQ(field.text(), typed);

  // The answer to the latest edit lets the app's value in (here the app
  // cleared the field).
  present(field_view(""),
          PresentFlags{.input_response = true, .revision = field.revision(), .target = 1});
  EXPECT_EQ(field.text(), "");

  // With everything answered, values from elsewhere are shown.
  present(field_view("from a peer"));
  EXPECT_EQ(field.text(), "from a peer");

  // Never during a composition.
  field.replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
  present(field_view("other"));
  EXPECT_TRUE(field.buffer().has_composition());
  EXPECT_NE(field.text(), "other");
}

TEST_F(GuestWindowTest, ClosingSendsOneStopAndShowsClosing) {
  present(view_of(Column{{Field{1, false, false, "draft", ""}}}));
  // Called twice; only one stop is queued.
  window_.request_close();
  window_.request_close();
  (void)take_inputs();
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(window_.closing());
  bool shown = false;
  // A visible "Closing…" label takes the place of the content area while the app stops.
  for (QLabel* label : window_.findChildren<QLabel*>())
    if (label->text() == QString::fromUtf8("Closing\u2026") && label->isVisibleTo(&window_))
      shown = true;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(window_.findChild<QWidget*>("app-content")->isVisibleTo(&window_));
  // The draft survives while the app stops.
  ASSERT_NE(window_.editor(1), nullptr);
  EXPECT_EQ(window_.editor(1)->text(), "draft");
}

TEST_F(GuestWindowTest, TheWindowManagersCloseButtonAsksTheAppToStop) {
  window_.show();
  WindowManagerClose close;
  // Sent straight to event() so the spontaneous flag is kept. The window ignores the event to stay
  // open and asks the app to stop instead.
  static_cast<QObject&>(window_).event(&close);
  EXPECT_FALSE(close.isAccepted());
  (void)take_inputs();
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(window_.closing());

  // Closing from the program itself (quitting) lets the window go.
  EXPECT_TRUE(window_.close());
  (void)take_inputs();
  EXPECT_EQ(stops_, 1);
}

TEST(GuestWindow, ARefusedStopKeepsTheWindowOpenWithTheRefusal) {
  auto ends = *worker_queue::channel();
  GuestWindow window(kSession, ends.sender);
  // Without a worker to take requests the queue refuses them.
  { auto gone = std::move(ends.queue); }
  // The refusal leaves the window open and not closing, with its error in a visible banner, so
  // closing can be tried again.
  window.request_close();
  EXPECT_FALSE(window.closing());
  EXPECT_FALSE(window.error().empty());
  bool banner = false;
  for (HostText* text : window.findChildren<HostText*>())
    if (text->text_utf8() == window.error() && text->isVisibleTo(&window)) banner = true;
  EXPECT_TRUE(banner);
}

TEST_F(GuestWindowTest, ABadViewIsReportedAndTheLastGoodOneStays) {
  present(view_of(Column{{Text{1, "Kept"}}}));
  node::Presentation broken = presentation_of(view_of(Column{}));
  // Five bytes of an encoded view cannot be read. The error is set, and the previous view titled
  // "Kept" stays.
  broken.view.resize(5);
  window_.present(broken, {});
  EXPECT_FALSE(window_.error().empty());
  EXPECT_EQ(window_.title_text(), "Kept");

  std::vector<ViewNode> many;
  // 257 controls, one over the limit, so the whole view is refused with the limit message and none
  // of its buttons is built.
  for (std::uint32_t id = 1; id <= 257; ++id)
    many.push_back(Button{id, ButtonStyle::standard, false, "b"});
  present(view_of(Column{std::move(many)}));
  EXPECT_EQ(window_.error(), "App view exceeds the 256-control limit.");
  EXPECT_EQ(window_.control(1), nullptr);

  // The next good view clears the error.
  present(view_of(Column{{Text{1, "Back"}}}));
  EXPECT_TRUE(window_.error().empty());
  EXPECT_EQ(window_.title_text(), "Back");
}

TEST_F(GuestWindowTest, TheLogDrawerShowsThePresentationsLines) {
  // Log lines arrive with each presentation, but no log view exists until the drawer is first
  // opened.
  window_.present(presentation_of(view_of(Column{}), {"started", "saved"}), {});
  EXPECT_EQ(window_.log_view(), nullptr);
  window_.toggle_log();
  ASSERT_NE(window_.log_view(), nullptr);
  EXPECT_TRUE(window_.log_open());
  EXPECT_EQ(*window_.log_view()->lines(), (std::vector<std::string>{"started", "saved"}));
  EXPECT_EQ(window_.log_view()->source_key(), kSession);
  QWidget* drawer = window_.findChild<QWidget*>("app-log-panel");
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->height(), 170);

  // A later presentation's lines reach the open view, now three of them.
  window_.present(presentation_of(view_of(Column{}), {"started", "saved", "more"}), {});
  EXPECT_EQ(window_.log_view()->lines()->size(), 3u);
  // Closing the drawer keeps the view.
  LogView* kept = window_.log_view();
  // Toggling again hides the drawer but keeps the same log view for the next opening.
  window_.toggle_log();
  EXPECT_FALSE(drawer->isVisibleTo(&window_));
  EXPECT_EQ(window_.log_view(), kept);
}

}  // namespace
}  // namespace tovanel::desktop
