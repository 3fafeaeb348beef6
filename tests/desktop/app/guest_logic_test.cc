// The guest window's decisions without a window: canvas pointer rounding
// and clamping, frame pacing, closing once and field settlement.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "desktop/widget_logic/canvas_pointer.h"
#include "desktop/widget_logic/close_request.h"
#include "desktop/widget_logic/field_sync.h"
#include "desktop/widget_logic/frame_ticker.h"

namespace tovanel::desktop {
namespace {

using namespace std::chrono_literals;

// Each case is one coordinate in the canvas's own pixels and what it should become. Halves round
// away from zero, so 0.5 → 1, 10.5 → 11 and 10.49 → 10. Anything below zero, and NaN, becomes 0.
// Anything past the edge, even 1e300, becomes 200, so the far edge itself is a valid coordinate.
TEST(CanvasPointer, RoundsHalvesAwayFromZeroAndClampsToTheCanvas) {
  struct Case {
    double dx;
    std::uint32_t x;
  };
  // A canvas 200 pixels wide.
  const Case cases[] = {
      {-3.5, 0},    {-0.4, 0},  {0.49, 0},    {0.5, 1},     {10.5, 11},  {10.49, 10},
      {199.5, 200}, {200, 200}, {250.7, 200}, {1e300, 200}, {-1e300, 0}, {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    // The same cases check x against a width of 200, then y against a height of 200. The other
    // axis is 0, and its size of 100 keeps it in range.
    EXPECT_EQ(CanvasPointer::at(c.dx, 0, 200, 100, PointerPhase::move).x, c.x);
    EXPECT_EQ(CanvasPointer::at(0, c.dx, 100, 200, PointerPhase::move).y, c.x);
  }
}

// Down and move report the left button held. Both kinds of release report none, whether the
// pointer was let go over the canvas or outside it.
TEST(CanvasPointer, PhasesCarryTheLeftButtonWhilePressed) {
  struct Case {
    PointerPhase phase;
    PointerButtons buttons;
  };
  const Case cases[] = {{PointerPhase::down, PointerButtons::Left},
                        {PointerPhase::move, PointerButtons::Left},
                        {PointerPhase::up, PointerButtons::None},
                        {PointerPhase::up_outside, PointerButtons::None}};
  for (const Case& c : cases)
    EXPECT_EQ(CanvasPointer::at(1, 1, 10, 10, c.phase).buttons, c.buttons);
}

// The encoding is four 32-bit words, lowest byte first: x 0x01020304 gives 4, 3, 2, 1, y 7 gives
// 7, 0, 0, 0, the up_outside phase encodes as 3 and no buttons as 0.
TEST(CanvasPointer, EncodesFourLittleEndianWords) {
  const CanvasPointer pointer{0x01020304, 7, PointerPhase::up_outside, PointerButtons::None};
  const std::array<std::uint8_t, 16> expected{4, 3, 2, 1, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pointer.encode(), expected);
}

// A frame is wanted only with a canvas and while not closing. Once one is scheduled or sent, no
// other is wanted until its answer arrives.
TEST(FrameTicker, OneFrameScheduledAndOneInFlight) {
  FrameTicker ticker;
  // A fixed instant, so the ticker never reads the real clock; every time below is an offset from
  // it.
  const auto t0 = FrameTicker::Clock::time_point{} + 1h;
  EXPECT_FALSE(ticker.wants_frame(/*closing=*/false, /*has_canvas=*/false));
  EXPECT_FALSE(ticker.wants_frame(/*closing=*/true, /*has_canvas=*/true));
  ASSERT_TRUE(ticker.wants_frame(false, true));

  // The first frame counts from the moment it was scheduled.
  const auto start = ticker.schedule(t0);
  EXPECT_EQ(start, t0);
  EXPECT_FALSE(ticker.wants_frame(false, true));  // a second render schedules nothing
  // due gives the elapsed time in microseconds: 16 ms after the scheduled start gives 16'000.
  EXPECT_EQ(ticker.due(t0 + 16ms, start, true), 16'000u);
  ticker.sent(t0 + 16ms);
  EXPECT_TRUE(ticker.in_flight());
  EXPECT_FALSE(ticker.wants_frame(false, true));  // nothing until the answer

  ticker.answered();
  // After the answer, the next start is the last send at t0 + 16 ms, not the scheduling moment t0
  // + 40 ms, so the gap is measured from send to send.
  ASSERT_TRUE(ticker.wants_frame(false, true));
  // Later frames count from the last frame sent.
  EXPECT_EQ(ticker.schedule(t0 + 40ms), t0 + 16ms);
}

// A frame that comes due yields nothing when the caller no longer wants it, or when another frame
// was sent after it was scheduled. In the first case the schedule is also cleared.
TEST(FrameTicker, ADueFrameIsDroppedWhenNoLongerWantedOrAnotherIsInFlight) {
  FrameTicker ticker;
  const auto t0 = FrameTicker::Clock::time_point{} + 1h;
  auto start = ticker.schedule(t0);
  EXPECT_EQ(ticker.due(t0 + 1ms, start, /*still_wanted=*/false), std::nullopt);
  EXPECT_FALSE(ticker.scheduled());

  start = ticker.schedule(t0);
  ticker.sent(t0);  // a frame went out meanwhile
  EXPECT_EQ(ticker.due(t0 + 1ms, start, true), std::nullopt);
}

// The arguments are the start, then now. The result is at least 1 µs, even for no time or a clock
// that stepped back, and at most 100'000 µs, so 101 ms and ten hours both give 100 ms.
TEST(FrameTicker, ElapsedTimeIsClampedToOneMicrosecondAndOneHundredMilliseconds) {
  const auto t0 = FrameTicker::Clock::time_point{} + 1h;
  EXPECT_EQ(FrameTicker::elapsed_micros(t0, t0), 1u);
  EXPECT_EQ(FrameTicker::elapsed_micros(t0, t0 - 5ms), 1u);  // a clock step back
  EXPECT_EQ(FrameTicker::elapsed_micros(t0, t0 + 99'999us), 99'999u);
  EXPECT_EQ(FrameTicker::elapsed_micros(t0, t0 + 101ms), 100'000u);
  EXPECT_EQ(FrameTicker::elapsed_micros(t0, t0 + 10h), 100'000u);
}

// The callback tries to send the stop and returns whether it went; each comma expression counts
// the call before returning. A refusal leaves closing false so the next request tries again. After
// success, requests return AlreadyClosing without calling back, hence two sends in three requests.
TEST(CloseRequest, SendsOneStopAndLetsARefusalBeRetried) {
  CloseRequest close;
  int sent = 0;
  EXPECT_EQ(close.request([&] { return ++sent, false; }), CloseOutcome::Refused);
  EXPECT_FALSE(close.closing());
  EXPECT_EQ(close.request([&] { return ++sent, true; }), CloseOutcome::Closing);
  EXPECT_EQ(close.request([&] { return ++sent, true; }), CloseOutcome::AlreadyClosing);
  EXPECT_TRUE(close.closing());
  EXPECT_EQ(sent, 2);
}

// The fourth value marks a composition in progress. The first two numbers decide between sending
// and nothing to do: 5 against 3 is text not yet sent, 5 against 5 text already sent. An inactive
// field is skipped whatever its numbers.
TEST(FieldSync, FlushBeforeAClick) {
  struct Case {
    const char* name;
    FieldState state;
    FieldRevisions field;
    FlushStep step;
  };
  const Case cases[] = {
      {"inactive fields take no part", FieldState::Inactive, {5, 3, 3, true}, FlushStep::Skip},
      {"a composition drops the click", FieldState::Live, {5, 5, 5, true}, FlushStep::DropClick},
      {"unsent text goes first", FieldState::Live, {5, 3, 3, false}, FlushStep::Send},
      {"sent text is not sent again", FieldState::Live, {5, 5, 2, false}, FlushStep::UpToDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FieldSync::flush_step(c.state, c.field), c.step);
  }
}

// settle takes the revision an answer names, if any, and returns the outcome with the new
// acknowledged revision. That revision never moves back (an answer for 1 leaves 3) and never
// passes the text's revision (9 becomes 4). An answer older than the text supersedes, and no
// revision gives Reset, keeping 2.
TEST(FieldSync, SettlingAnAnswerAndAcceptingTheAppsValue) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> answered;
    FieldRevisions field;
    FieldSync::Settled settled;
    bool accepts_value_after;
  };
  const Case cases[] = {
      {"no revision", std::nullopt, {4, 4, 2, false}, {Settlement::Reset, 2}, false},
      {"answer to the current text", 4, {4, 4, 2, false}, {Settlement::Applied, 4}, true},
      {"later edits supersede", 3, {5, 5, 2, false}, {Settlement::Supersedes, 3}, false},
      {"a stale answer never moves back", 1, {5, 5, 3, false}, {Settlement::Supersedes, 3}, false},
      {"never past the text", 9, {4, 4, 2, false}, {Settlement::Applied, 4}, true},
      {"a composition keeps the text", 4, {4, 4, 2, true}, {Settlement::Applied, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldSync::Settled settled = FieldSync::settle(c.answered, c.field);
    EXPECT_EQ(settled, c.settled);
    // The acknowledged revision is stored as the window would store it. accepts_value is then true
    // only when the answer reached the text's revision and no composition is open.
    FieldRevisions after = c.field;
    after.acknowledged = settled.acknowledged;
    EXPECT_EQ(FieldSync::accepts_value(after), c.accepts_value_after);
  }
}

}  // namespace
}  // namespace tovanel::desktop
