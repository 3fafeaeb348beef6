/*
 * Checks ControlPress, the state machine that turns pointer and key events into Ignored, Changed
 * or Click outcomes, first alone and then inside the Control widget fed with synthesized Qt
 * events. Further cases cover Control's repaint and label-shaping counters, size hints, squeezing
 * and accessibility node. Then come AccessibilityIds number allocation and the scoped
 * AccessibilityIdentity. Last are HostTextSlots, which keeps HostText widgets per slot across
 * renders, and HostText's roles and live announcements. Clicks, button, send_mouse and send_key
 * are shared helpers for the widget cases.
 */
#include "desktop/widgets/controls.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "desktop/widget_logic/control_press.h"
#include "desktop/widgets/accessibility_ids.h"
#include "desktop/widgets/host_text.h"
#include "window.h"

namespace tovanel::desktop {
namespace {

// ControlPress: the state machine alone.

TEST(ControlPress, PointerClickNeedsReleaseOverTheControl) {
  // Each case presses, moves the pointer in and out as listed, then releases; only a release
  // inside gives a Click.
  struct Case {
    const char* name;
    std::vector<bool> moves;  // inside or not, in order, between down and up
    bool release_inside;
    PressOutcome expected;
  };
  const Case cases[] = {
      {"straight click", {}, true, PressOutcome::Click},
      {"off and released elsewhere", {false}, false, PressOutcome::Changed},
      {"off and back on", {false, true}, true, PressOutcome::Click},
  };
  for (const Case& c : cases) {
    ControlPress press;
    // On an enabled control, pointer_down reports Changed and sets pressed; each move then sets
    // pressed to whether the pointer is inside.
    EXPECT_EQ(press.pointer_down(Enablement::Enabled), PressOutcome::Changed) << c.name;
    EXPECT_TRUE(press.pressed()) << c.name;
    for (const bool inside : c.moves) {
      (void)press.pointer_moved(inside, Enablement::Enabled);
      EXPECT_EQ(press.pressed(), inside) << c.name;
    }
    // Whatever the outcome, the release leaves the control unpressed.
    EXPECT_EQ(press.pointer_up(c.release_inside, Focus::Focused, Enablement::Enabled), c.expected)
        << c.name;
    EXPECT_FALSE(press.pressed()) << c.name;
  }
}

// Even a release inside the control does not click when the control lacks focus.
TEST(ControlPress, ReleaseWithoutFocusDoesNotClick) {
  ControlPress press;
  (void)press.pointer_down(Enablement::Enabled);
  EXPECT_NE(press.pointer_up(true, Focus::Unfocused, Enablement::Enabled), PressOutcome::Click);
}

TEST(ControlPress, KeySequences) {
  enum Step { SpaceDown, SpaceRepeat, SpaceUp, EnterDown, EnterUp, EscapeDown, ShiftSpaceDown };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int clicks;
  };
  // Taken together: the release must be the key that went down, and a mismatched release ends the
  // press for good. An auto-repeat alone starts nothing, Escape cancels, and a modifier on the
  // first press stops the click.
  const Case cases[] = {
      {"space down, space up", {SpaceDown, SpaceUp}, 1},
      {"enter down, enter up", {EnterDown, EnterUp}, 1},
      {"space down, enter up", {SpaceDown, EnterUp}, 0},
      {"space down, enter up, space up", {SpaceDown, EnterUp, SpaceUp}, 0},
      {"auto-repeat alone", {SpaceRepeat, SpaceUp}, 0},
      {"auto-repeat while held", {SpaceDown, SpaceRepeat, SpaceRepeat, SpaceUp}, 1},
      {"escape cancels", {SpaceDown, EscapeDown, SpaceUp}, 0},
      {"modifier held", {ShiftSpaceDown, SpaceUp}, 0},
  };
  for (const Case& c : cases) {
    ControlPress press;
    int clicks = 0;
    for (const Step step : c.steps) {
      // Starts as Ignored; only a Click outcome is counted.
      PressOutcome o = PressOutcome::Ignored;
      switch (step) {
        case SpaceDown:
          o = press.key_down(ControlKey::Space, Modifiers::None, Repeat::First,
                             Enablement::Enabled);
          break;
        case SpaceRepeat:
          o = press.key_down(ControlKey::Space, Modifiers::None, Repeat::AutoRepeat,
                             Enablement::Enabled);
          break;
        case ShiftSpaceDown:
          o = press.key_down(ControlKey::Space, Modifiers::Some, Repeat::First,
                             Enablement::Enabled);
          break;
        case EnterDown:
          o = press.key_down(ControlKey::Enter, Modifiers::None, Repeat::First,
                             Enablement::Enabled);
          break;
        case EscapeDown:
          o = press.key_down(ControlKey::Escape, Modifiers::None, Repeat::First,
                             Enablement::Enabled);
          break;
        case SpaceUp:
          o = press.key_up(ControlKey::Space, Modifiers::None, Enablement::Enabled);
          break;
        case EnterUp:
          o = press.key_up(ControlKey::Enter, Modifiers::None, Enablement::Enabled);
          break;
      }
      if (o == PressOutcome::Click) ++clicks;
    }
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
}

TEST(ControlPress, DisabledIgnoresEverything) {
  ControlPress press;
  EXPECT_EQ(press.pointer_down(Enablement::Disabled), PressOutcome::Ignored);
  EXPECT_EQ(press.key_down(ControlKey::Space, Modifiers::None, Repeat::First, Enablement::Disabled),
            PressOutcome::Ignored);
  EXPECT_FALSE(press.pressed());
}

// Control: the widget with real events.

struct Clicks {
  // Control ids in the order the handler was called.
  std::vector<std::uint32_t> ids;
  ClickHandler handler() {
    // Captures this, so the Clicks object must outlive any control holding the handler.
    return [this](std::uint32_t id) { ids.push_back(id); };
  }
};

// A standard-style button spec, enabled unless disabled is set.
ControlSpec button(std::string label, bool disabled = false) {
  return ControlSpec::button(std::move(label), runtime::ButtonStyle::standard, disabled);
}

void send_mouse(QWidget& w, QEvent::Type type, QPointF at) {
  // Press and move carry the left button as held; a release carries none.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

void send_key(QWidget& w, QEvent::Type type, Qt::Key key, bool repeat = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Space carries the text " ", and other keys carry empty text.
  QKeyEvent event(type, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                  repeat);
  QApplication::sendEvent(&w, &event);
}

TEST(Control, PointerPressOffAndBackOn) {
  testing::TestWindow window;
  Clicks clicks;
  Control& control = window.add(new Control(7, button("Go"), clicks.handler(), "test:pointer"));
  ASSERT_TRUE(window.show());
  // Negative local coordinates lie outside the control's rectangle.
  const QPointF inside(5, 5);
  const QPointF outside(-20, -20);

  // The press gives the control focus, which a release needs in order to click.
  send_mouse(control, QEvent::MouseButtonPress, inside);
  EXPECT_TRUE(control.hasFocus());
  send_mouse(control, QEvent::MouseMove, outside);
  EXPECT_FALSE(control.press().pressed());
  send_mouse(control, QEvent::MouseButtonRelease, outside);
  EXPECT_TRUE(clicks.ids.empty());

  // Off and back on before the release: one click, with the control's id 7.
  send_mouse(control, QEvent::MouseButtonPress, inside);
  send_mouse(control, QEvent::MouseMove, outside);
  send_mouse(control, QEvent::MouseMove, inside);
  send_mouse(control, QEvent::MouseButtonRelease, inside);
  EXPECT_EQ(clicks.ids, std::vector<std::uint32_t>{7});
}

TEST(Control, SpaceAndEnterThroughKeyEvents) {
  testing::TestWindow window;
  Clicks clicks;
  Control& control = window.add(new Control(3, button("Go"), clicks.handler(), "test:keys"));
  ASSERT_TRUE(window.show());
  control.setFocus();
  ASSERT_TRUE(control.hasFocus());

  send_key(control, QEvent::KeyPress, Qt::Key_Space);
  EXPECT_TRUE(control.press().pressed());
  // Auto-repeat delivers a release before each repeated press; neither counts.
  send_key(control, QEvent::KeyRelease, Qt::Key_Space, true);
  send_key(control, QEvent::KeyPress, Qt::Key_Space, true);
  EXPECT_TRUE(clicks.ids.empty());
  send_key(control, QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_EQ(clicks.ids.size(), 1u);

  // Space down, then a Return release, cancels the press, so the later space release does not
  // click either.
  send_key(control, QEvent::KeyPress, Qt::Key_Space);
  send_key(control, QEvent::KeyRelease, Qt::Key_Return);
  send_key(control, QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_EQ(clicks.ids.size(), 1u);

  // Escape while Return is held cancels, so releasing Return does not click.
  send_key(control, QEvent::KeyPress, Qt::Key_Return);
  send_key(control, QEvent::KeyPress, Qt::Key_Escape);
  send_key(control, QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_EQ(clicks.ids.size(), 1u);
}

TEST(Control, FocusLossAndDisablingClearPressState) {
  testing::TestWindow window;
  Clicks clicks;
  Control& a = window.add(new Control(1, button("A"), clicks.handler(), "test:a"));
  Control& b = window.add(new Control(2, button("B"), clicks.handler(), "test:b"));
  ASSERT_TRUE(window.show());
  a.setFocus();
  send_key(a, QEvent::KeyPress, Qt::Key_Space);
  // Moving focus to b clears a's pending space press.
  b.setFocus();
  EXPECT_FALSE(a.press().pressed());

  send_mouse(b, QEvent::MouseButtonPress, {4, 4});
  // Disabling mid-press clears the press, drops the focus policy and the focus; the release and a
  // full click that follow produce nothing.
  b.set(button("B", true));
  EXPECT_FALSE(b.press().pressed());
  EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(b.hasFocus());
  send_mouse(b, QEvent::MouseButtonRelease, {4, 4});
  send_mouse(b, QEvent::MouseButtonPress, {4, 4});
  send_mouse(b, QEvent::MouseButtonRelease, {4, 4});
  EXPECT_TRUE(clicks.ids.empty());

  // Enabling again restores StrongFocus.
  b.set(button("B", false));
  EXPECT_EQ(b.focusPolicy(), Qt::StrongFocus);
}

// repaint_requests counts repaints asked for by set calls; an equal spec asks for none.
TEST(Control, SetRepaintsOnlyWhenSomethingChanged) {
  Control control(1, button("Same"), {}, "test:set");
  const std::uint64_t before = control.repaint_requests();
  control.set(button("Same"));
  EXPECT_EQ(control.repaint_requests(), before);

  ControlSpec one_slot = button("Same");
  // Flips one bit in one palette slot, so the spec differs in that field alone; this is enough for
  // one repaint.
  one_slot.palette.slots[26] ^= 0x100u;
  control.set(one_slot);
  EXPECT_EQ(control.repaint_requests(), before + 1);

  auto icon = std::make_shared<const QImage>(24, 24, QImage::Format_ARGB32);
  control.set_app_icon(icon, IconShape::Square);
  const std::uint64_t with_icon = control.repaint_requests();
  // A new shared_ptr holding the same pixels causes no repaint, so pointer identity alone does not
  // decide it.
  control.set_app_icon(std::make_shared<const QImage>(*icon),
                       IconShape::Square);  // same image data
  EXPECT_EQ(control.repaint_requests(), with_icon);
  // Changing only the icon shape repaints once.
  control.set_app_icon(icon, IconShape::Rounded);
  EXPECT_EQ(control.repaint_requests(), with_icon + 1);
}

// Width is 32 for an empty label, otherwise the ceiling of the widest line's advance plus 32; an
// 80.3-pixel label gives 81 + 32 = 113.
TEST(Control, CheckboxIntrinsicWidth) {
  EXPECT_EQ(Control::checkbox_width(QString()), 32);
  const QFontMetricsF metrics(Control::checkbox_font());
  const QString label = QStringLiteral("Remember me");
  EXPECT_EQ(Control::checkbox_width(label),
            static_cast<int>(std::ceil(metrics.horizontalAdvance(label))) + 32);
  // The widest of several lines counts.
  EXPECT_EQ(Control::checkbox_width(QStringLiteral("a\nRemember me")),
            Control::checkbox_width(label));

  Control box(1, ControlSpec::checkbox("", runtime::CheckState::off), {}, "test:box");
  // An empty check box hints 32 by 24; a button hints a height of 32.
  EXPECT_EQ(box.sizeHint(), QSize(32, 24));
  Control push(2, button("Go"), {}, "test:push");
  EXPECT_EQ(push.sizeHint().height(), 32);
}

// A label is shaped once for both the size hint and painting, and again
// only when its text (or the font with it) changes; a resize only moves it.
TEST(Control, MeasuringAndPaintingShareOneShaping) {
  // spec is a copy on each pass, so adding " now" below changes only that pass's spec.
  for (ControlSpec spec :
       {button("Save changes"),
        ControlSpec::checkbox("Packed\nfor the trip", runtime::CheckState::on)}) {
    Control control(1, spec, {}, "test:shaping");
    const QSize hint = control.sizeHint();
    control.resize(hint);
    (void)control.grab();
    EXPECT_EQ(control.label_shapings(), 1u) << spec.label;
    // A wider resize with the same text reuses the shaping.
    control.resize(hint + QSize(40, 0));
    (void)control.grab();
    EXPECT_EQ(control.label_shapings(), 1u) << spec.label;

    // Changing the text shapes once more and widens the hint.
    spec.label += " now";
    control.set(spec);
    EXPECT_GT(control.sizeHint().width(), hint.width()) << spec.label;
    control.resize(control.sizeHint());
    (void)control.grab();
    EXPECT_EQ(control.label_shapings(), 2u) << spec.label;
  }
  const QFontMetricsF metrics(Control::button_font());
  Control push(2, button("Save changes"), {}, "test:shaping-width");
  // Button width is the ceiling of the label's advance in button_font plus 24; an advance of 90.2
  // gives 91 + 24 = 115.
  EXPECT_EQ(
      push.sizeHint().width(),
      static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("Save changes")))) + 24);
}

// Under layout pressure a button keeps room for its whole label; a check box
// may give way.
TEST(Control, SqueezedLayoutKeepsButtonsAtTheirSize) {
  // A 60 by 40 window is narrower than both hints: the button still gets its full hint width while
  // the check box is squeezed below its own.
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* push = new Control(1, button("A button with a rather long label"), {}, "test:squeezed");
  auto* box = new Control(
      2, ControlSpec::checkbox("A check box with a long label", runtime::CheckState::on), {},
      "test:squeezed-box");
  row->addWidget(push);
  row->addWidget(box);
  window.resize(60, 40);
  window.show();
  QApplication::processEvents();
  EXPECT_GE(push->width(), push->sizeHint().width());
  EXPECT_LT(box->width(), box->sizeHint().width());

  // A longer label asks for more room, and gets it.
  const int before = push->sizeHint().width();
  // The larger hint must be taken up at the next layout pass.
  push->set(button("A button whose label has grown longer still"));
  EXPECT_GT(push->sizeHint().width(), before);
  // Resizing to the same small size again forces a layout with the new hint.
  window.resize(60, 40);
  QApplication::processEvents();
  EXPECT_GE(push->width(), push->sizeHint().width());
}

// A mixed check box exposes the CheckBox role, its label as name and the mixed state; the toggle
// action calls the handler with id 9.
TEST(Control, AccessibilityNodeAndAction) {
  Clicks clicks;
  Control box(9, ControlSpec::checkbox("Sync", runtime::CheckState::mixed), clicks.handler(),
              "test:a11y");
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::CheckBox);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Sync"));
  EXPECT_TRUE(node->state().checkStateMixed);
  ASSERT_NE(node->actionInterface(), nullptr);
  node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(clicks.ids, std::vector<std::uint32_t>{9});

  // After this set the node lists no actions, and a toggle request no longer reaches the handler.
  box.set(ControlSpec::checkbox("Sync", runtime::CheckState::mixed, true));
  EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());
  node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(clicks.ids.size(), 1u);
}

// Accessibility identities.

TEST(AccessibilityIds, KeysKeepNumbersAndReleasedKeysGetNewOnes) {
  // Reserving a key already held returns its number; after a release, the same key gets a number
  // unlike both earlier ones.
  AccessibilityIds ids;
  const std::uint32_t a = ids.reserve("control:a");
  const std::uint32_t b = ids.reserve("control:b");
  EXPECT_NE(a, b);
  EXPECT_EQ(ids.reserve("control:a"), a);
  ids.release("control:a");
  EXPECT_FALSE(ids.contains("control:a"));
  const std::uint32_t again = ids.reserve("control:a");
  EXPECT_NE(again, a);
  EXPECT_NE(again, b);
}

TEST(AccessibilityIdsDeathTest, RunningOutIsFatal) {
  // The threadsafe style re-runs the binary for the death statement, so other threads started
  // earlier do not interfere with the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With this constructor argument, the third reservation ends the process with the message below.
  EXPECT_DEATH(
      {
        AccessibilityIds ids(3);
        (void)ids.reserve("one");
        (void)ids.reserve("two");
        (void)ids.reserve("three");
      },
      "accessibility identity exhausted");
}

// The identity reserves its key in the shared accessibility_ids() registry when constructed and
// releases it when destroyed, so a later identity for the same key gets a new number.
TEST(AccessibilityIdentity, ReleasesOnDestruction) {
  std::uint32_t first = 0;
  {
    AccessibilityIdentity identity("test:scoped");
    first = identity.number();
    EXPECT_TRUE(accessibility_ids().contains("test:scoped"));
  }
  EXPECT_FALSE(accessibility_ids().contains("test:scoped"));
  AccessibilityIdentity again("test:scoped");
  EXPECT_NE(again.number(), first);
}

// Host texts.

TEST(HostTextSlots, FlagsFollowTheSlotMasks) {
  struct Case {
    std::size_t slot;
    Heading heading;
    Live live;
  };
  // 0x5550280100901 and 0xe569270042, bit by bit at a few slots.
  const Case cases[] = {
      {0, Heading::On, Live::Off},   {1, Heading::Off, Live::On},  {6, Heading::Off, Live::On},
      {8, Heading::On, Live::Off},   {11, Heading::On, Live::Off}, {20, Heading::On, Live::Off},
      {39, Heading::Off, Live::On},  {40, Heading::On, Live::Off}, {50, Heading::On, Live::Off},
      {53, Heading::Off, Live::Off},
  };
  // heading_of and live_of are static, so each slot is checked without an instance.
  for (const Case& c : cases) {
    EXPECT_EQ(HostTextSlots::heading_of(c.slot), c.heading) << c.slot;
    EXPECT_EQ(HostTextSlots::live_of(c.slot), c.live) << c.slot;
  }
}

// A slot used in one render but not the next loses its HostText at end_render, along with its
// identity; a reused slot keeps its widget and takes the new text.
TEST(HostTextSlots, UnusedSlotsReleaseTheirIdentity) {
  HostTextSlots slots;
  slots.begin_render();
  const std::uint32_t first = slots.use(3, "Hello").accessibility_id();
  HostText* kept = &slots.use(4, "Kept");
  slots.end_render();

  slots.begin_render();
  EXPECT_EQ(&slots.use(4, "Kept, changed"), kept);
  slots.end_render();
  // Slot 3 was not used in the second render.
  EXPECT_EQ(slots.get(3), nullptr);
  EXPECT_EQ(kept->text_utf8(), "Kept, changed");

  slots.begin_render();
  // Slot 3's new HostText gets a fresh identity number.
  EXPECT_NE(slots.use(3, "Hello").accessibility_id(), first);
  slots.end_render();
}

TEST(HostText, HeadingRoleAndLiveAnnouncements) {
  HostText heading("Title", "test:heading", Heading::On, Live::Off);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&heading);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::Heading);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Title"));

  // error_banner builds a live static-text HostText with a fixed text colour.
  std::unique_ptr<HostText> banner = error_banner("Failed.", "test:banner");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(banner.get())->role(), QAccessible::StaticText);
  EXPECT_EQ(banner->palette().color(QPalette::WindowText), QColor(163, 40, 32));
  EXPECT_EQ(banner->live(), Live::On);
  // Setting the text it already has announces nothing; a changed text announces once.
  banner->set_text("Failed.");
  EXPECT_EQ(banner->announcements(), 0u);
  banner->set_text("Failed again.");
  EXPECT_EQ(banner->announcements(), 1u);
}

}  // namespace
}  // namespace tovanel::desktop
