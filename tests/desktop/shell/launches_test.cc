/*
 * Tests the Launches tracker, which records the open app windows, the sessions still opening and
 * the one launch being shown. Each test first builds windows through presented and marks sessions
 * opening with started. It then drives start_launch, refused, join_sent, failed and window_closed,
 * and checks session, pending, opening and each window's state.
 */
#include "desktop/shell/launches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::desktop {
namespace {

// Builds a 64-character session id of one repeated letter, so each letter names a distinct
// session.
std::string sid(char c) {
  return std::string(64, c);
}

// Opens a window for each session, as their first views would.
void run_apps(Launches& launches, const std::string& ids) {
  // The returned Presented is ignored because only the window it opens matters here.
  for (const char c : ids) (void)launches.presented(sid(c), true, std::nullopt);
}

TEST(Launches, StartLaunchDecidesTheSameForEveryOrigin) {
  struct Case {
    const char* name;
    std::string windows;
    std::string opening;
    char target;
    LaunchOrigin origin;
    LaunchStep step;
  };
  // The rows labelled full hold four sessions between windows and opening (3+1, 2+2, 4+0) and
  // expect Limit, while "room" holds three and expects Start. A target that is itself opening
  // gives AlreadyOpening from a session row, but Resume and Consent answer Start for it even at
  // four.
  const Case cases[] = {
      {"room", "ab", "c", 'z', LaunchOrigin::Retained, LaunchStep::Start},
      {"full", "abc", "d", 'z', LaunchOrigin::SessionRow, LaunchStep::Limit},
      {"full, resumed", "ab", "cd", 'z', LaunchOrigin::Resume, LaunchStep::Limit},
      {"full, joined", "abcd", "", 'z', LaunchOrigin::Join, LaunchStep::Limit},
      {"has a window", "abcd", "", 'a', LaunchOrigin::Retained, LaunchStep::Raise},
      {"opening", "", "z", 'z', LaunchOrigin::SessionRow, LaunchStep::AlreadyOpening},
      {"opening, resumed", "abc", "z", 'z', LaunchOrigin::Resume, LaunchStep::Start},
      {"opening, consent saved", "", "z", 'z', LaunchOrigin::Consent, LaunchStep::Start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launches launches;
    run_apps(launches, c.windows);
    for (const char o : c.opening) launches.started(sid(o));
    EXPECT_EQ(launches.start_launch(sid(c.target), c.origin), c.step);
    // The launch is shown unless it only brought a window forward; it
    // waits only when it goes ahead.
    EXPECT_EQ(launches.session().has_value(), c.step != LaunchStep::Raise);
    EXPECT_EQ(launches.pending(),
              c.step == LaunchStep::Start || c.step == LaunchStep::AlreadyOpening);
  }
}

TEST(Launches, ARefusedStartHoldsNoPlaceAndStaysPaused) {
  Launches launches;
  ASSERT_EQ(launches.start_launch(sid('a'), LaunchOrigin::SessionRow), LaunchStep::Start);
  // A refusal after Start frees the session's opening place, yet the launch keeps its session and
  // waits for nothing.
  launches.refused(sid('a'));
  EXPECT_TRUE(launches.opening().empty());
  EXPECT_EQ(launches.session(), sid('a'));
  EXPECT_FALSE(launches.pending());
}

TEST(Launches, APresentationEndsOnlyItsOwnLaunch) {
  Launches launches;
  run_apps(launches, "r");
  // A join: no launch session yet, the invitation's session waits.
  launches.join_sent();
  const std::optional<std::string> invitation = sid('i');
  // A presentation of another session, with its window flag false, leaves the join waiting.
  EXPECT_FALSE(launches.presented(sid('r'), false, invitation).launch_ended);
  EXPECT_TRUE(launches.pending());
  EXPECT_TRUE(launches.completes_launch(sid('i')));
  ASSERT_EQ(launches.start_launch(sid('i'), LaunchOrigin::Join), LaunchStep::Start);
  launches.started(sid('i'));
  // With 'i' now opening, a presentation of 'r' still does not end the launch.
  EXPECT_FALSE(launches.presented(sid('r'), false, invitation).launch_ended);
  // Only the invitation session's own presentation opens its window, ends the launch and removes
  // it from opening.
  const Launches::Presented own = launches.presented(sid('i'), true, invitation);
  EXPECT_TRUE(own.window_opened);
  EXPECT_TRUE(own.launch_ended);
  EXPECT_FALSE(launches.session());
  EXPECT_TRUE(launches.opening().empty());
}

TEST(Launches, AWindowsFailureAndRecoveryLastUntilTheNextPresentation) {
  Launches launches;
  run_apps(launches, "a");
  // failed stores the error text on the window, and recovery_prepared is set through the pointer
  // that window returns.
  launches.failed(sid('a'), "refused");
  launches.window(sid('a'))->recovery_prepared = true;
  EXPECT_EQ(*launches.window(sid('a')), (AppWindow{sid('a'), "refused", true}));
  (void)launches.presented(sid('a'), false, std::nullopt);
  EXPECT_EQ(*launches.window(sid('a')), (AppWindow{sid('a'), "", false}));
  // window_closed answers true only while a window for the session exists, so a second close
  // answers false.
  EXPECT_TRUE(launches.window_closed(sid('a')));
  EXPECT_FALSE(launches.window_closed(sid('a')));
}

}  // namespace
}  // namespace tovanel::desktop
