/*
 * Checks the pure choices behind the home page: which body and title show for a set of facts, the
 * startup and launch texts, which invitation part shows, the invitation's state line and flags,
 * and which text the banner takes. Each test is a table of cases, each run through one function
 * and compared whole.
 */
#include "desktop/shell/home_view_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/document.h"

namespace tovanel::desktop {
namespace {

// A named set of facts, with the body and title that choose_home is expected to pick.
struct ChoiceCase {
  std::string_view name;
  HomeFacts facts;
  HomeBody body;
  std::string_view title;
};

// Facts are written as: loaded, error, account, volume access, launch,
// preview, presentation.
HomeFacts facts(bool loaded, bool error, bool account, bool volumes, bool launch, bool preview,
                bool presentation) {
  // Arguments go into HomeFacts in the order given, so each case reads left to right as the
  // comment above lists.
  return HomeFacts{loaded, error, account, volumes, launch, preview, presentation};
}

TEST(HomeViewModel, ChoosesTheFirstBodyAndTitleThatApply) {
  // Priority, as the cases show: not loaded gives Startup titled Tovanel whatever else holds, then
  // come account, volume access, launch, invitation, running app and welcome. A launch takes its
  // title from an invitation if one is held, else from a running app, else from the welcome page.
  // An error changes the choice only before the first status.
  const ChoiceCase cases[] = {
      {"waiting for the service", facts(false, false, false, false, false, false, false),
       HomeBody::Startup, "Tovanel"},
      {"start failed", facts(false, true, false, false, false, false, false), HomeBody::Startup,
       "Tovanel"},
      // Before the first status nothing else counts, even a held preview.
      {"start-up beats everything", facts(false, true, true, true, true, true, true),
       HomeBody::Startup, "Tovanel"},
      {"account beats the rest", facts(true, false, true, true, true, true, true),
       HomeBody::Account, "Account"},
      {"volume access beats a launch", facts(true, false, false, true, true, true, true),
       HomeBody::VolumeAccess, "Volume access"},
      // A launch started from an invitation keeps the invitation's title.
      {"launch from an invitation", facts(true, false, false, false, true, true, false),
       HomeBody::Launch, "Invitation"},
      {"launch of a running app", facts(true, false, false, false, true, false, true),
       HomeBody::Launch, "Log"},
      {"launch of a saved session", facts(true, false, false, false, true, false, false),
       HomeBody::Launch, "Open a session"},
      {"invitation beats a running app", facts(true, false, false, false, false, true, true),
       HomeBody::Invitation, "Invitation"},
      {"running app", facts(true, false, false, false, false, false, true), HomeBody::Running,
       "Log"},
      {"welcome", facts(true, false, false, false, false, false, false), HomeBody::Welcome,
       "Open a session"},
      {"an error alone keeps the welcome page",
       facts(true, true, false, false, false, false, false), HomeBody::Welcome, "Open a session"},
  };
  for (const ChoiceCase& c : cases) {
    const HomeChoice choice = choose_home(c.facts);
    EXPECT_EQ(choice.body, c.body) << c.name;
    EXPECT_EQ(choice.title, c.title) << c.name;
  }
}

TEST(HomeViewModel, StartupAndLaunchTexts) {
  // The flag picks the failure wording over the waiting one, and for the launch line the
  // downloading wording over the paused one.
  EXPECT_EQ(startup_heading(false), "Opening Tovanel…");
  EXPECT_EQ(startup_heading(true), "Tovanel couldn’t start");
  EXPECT_EQ(launch_line(true), "Downloading the app and restoring shared data…");
  EXPECT_EQ(launch_line(false), "Opening paused. Your app and saved data are retained.");
}

TEST(HomeViewModel, InvitationPartFollowsEnrolmentRecoveryAndPause) {
  struct Case {
    InvitationFacts facts;
    InvitationPart part;
  };
  // Fields in order: enrolled, recovery ready, recovery deferred, paused. Not enrolled gives
  // SignIn, and enrolled but neither ready nor deferred gives the account panel even when paused.
  // Otherwise, paused gives Paused and the rest State.
  const Case cases[] = {
      // Signing in comes first, whatever else holds.
      {{false, true, true, true}, InvitationPart::SignIn},
      {{true, false, false, false}, InvitationPart::AccountPanel},
      {{true, false, false, true}, InvitationPart::AccountPanel},
      {{true, false, true, false}, InvitationPart::State},
      {{true, true, false, true}, InvitationPart::Paused},
      {{true, false, true, true}, InvitationPart::Paused},
      {{true, true, false, false}, InvitationPart::State},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invitation_part(c.facts), c.part) << c.facts.enrolled << c.facts.recovery_ready
                                                << c.facts.recovery_deferred << c.facts.paused;
  }
}

TEST(HomeViewModel, InvitationStateLines) {
  struct Case {
    std::optional<std::string_view> kind;
    bool pending;
    InvitationLine line;
  };
  // Each line holds the text and two flags: failed and denied set the first, ready the second, and
  // every waiting kind neither. An absent or unknown kind falls back to the checking line.
  const Case cases[] = {
      {"ready", false, {"Ready to join.", false, true}},
      {"failed",
       false,
       {"Couldn’t check this invitation. Your invitation is saved. Try again when connected.", true,
        false}},
      {"denied",
       false,
       {"Access is unavailable. Ask the sender to check the app’s provisioning and your access, "
        "then retry.",
        true, false}},
      {"waiting_app",
       false,
       {"Waiting for the app upload to finish. This invitation will become available "
        "automatically.",
        false, false}},
      {"waiting_peer",
       false,
       {"This data needs an authorized participant online. Try joining when a participant is "
        "available.",
        false, false}},
      {"waiting_database",
       false,
       {"Waiting for shared data to finish synchronizing.", false, false}},
      {"waiting_registration",
       false,
       {"Waiting for the sender to connect and register this session. You can leave and resume "
        "later.",
        false, false}},
      {std::nullopt, false, {"Checking invitation availability…", false, false}},
      {"something new", false, {"Checking invitation availability…", false, false}},
      // A pending launch replaces the line but keeps the state's buttons.
      {"ready", true, {"Downloading app and synchronizing shared data…", false, true}},
      {"failed", true, {"Downloading app and synchronizing shared data…", true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invitation_line(c.kind, c.pending), c.line)
        << c.kind.value_or("(absent)") << " pending " << c.pending;
  }
}

TEST(HomeViewModel, BannerPrefersShellErrorThenRenderProblemThenFailedTransfer) {
  struct Case {
    std::string_view error;
    std::string_view problem;
    std::string_view transfer;
    std::string_view banner;
  };
  // Order, as the cases show: a non-empty shell error, then a render problem, then a transfer
  // whose kind is failed. A failed transfer shows its message only when it is a non-empty string,
  // and Transfer failed otherwise. Any other kind, a null or an array gives no banner.
  const Case cases[] = {
      {"", "", "null", ""},
      {"Service error", "List too long", R"({"kind":"failed","message":"Disk full"})",
       "Service error"},
      {"", "List too long", R"({"kind":"failed","message":"Disk full"})", "List too long"},
      {"", "", R"({"kind":"failed","message":"Disk full"})", "Disk full"},
      {"", "", R"({"kind":"failed"})", "Transfer failed"},
      // A message that says nothing must not hide the failure.
      {"", "", R"({"kind":"failed","message":""})", "Transfer failed"},
      {"", "", R"({"kind":"failed","message":7})", "Transfer failed"},
      {"", "", R"({"kind":"complete","message":"Done"})", ""},
      {"", "", R"(["failed"])", ""},
  };
  for (const Case& c : cases) {
    // Every transfer must parse, so the case with no transfer is spelled as JSON null.
    auto transfer = json::Document::parse(c.transfer);
    ASSERT_TRUE(transfer) << c.transfer;
    EXPECT_EQ(banner_text(c.error, c.problem, transfer->root()), c.banner) << c.transfer;
  }
}

}  // namespace
}  // namespace tovanel::desktop
