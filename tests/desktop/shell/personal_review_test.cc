/*
 * Tests personal volume access in three layers. read_volume_access checks a personal-volumes
 * answer in a fixed order and reports the first failure. PersonalReview holds an accepted answer
 * together with the user's read and write ticks. The Shell asks the worker for volumes, opens the
 * review from the answer and sends the chosen grants. Helpers build answer JSON from numbered
 * volumes whose ids differ only in their last byte. ShellPersonalTest drives a Shell through the
 * shared Harness and checks what is sent, what the review holds and what error is shown.
 */
#include "desktop/shell/personal_review.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/home_view_model.h"
#include "tests/desktop/shell/shell_harness.h"

namespace tovanel::desktop {
namespace {

using namespace shell_testing;

// A 64-character build id in lower-case hexadecimal, the length the answer checks accept.
const std::string kBuild(64, 'b');

// The Id text whose last byte is `n` (the others zero).
std::string volume_id(unsigned n) {
  // The low byte of n is written as two lower-case hex digits after thirty zeros, giving a
  // 32-character id. For example, n = 10 ends in "0a", and n = 256 repeats the id of 0.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(30, '0');
  text += kHex[(n >> 4) & 0xf];
  text += kHex[n & 0xf];
  return text;
}

store::Id id_of(unsigned n) {
  // Dereferenced unchecked, so every id built here is expected to parse.
  return *store::Id::parse(volume_id(n));
}

std::string volume(unsigned n, const std::string& name) {
  // The name is pasted in without escaping, so callers use names free of quotes and backslashes.
  return "{\"id\":\"" + volume_id(n) + "\",\"name\":\"" + name + "\"}";
}

// A personal-volumes answer for `version` with volumes 1..count.
std::string volumes_answer(const std::string& version, unsigned count,
                           const std::string& grants = "[]") {
  // For count 2 and the default grants this gives {"version":…,"volumes":[{…"Volume 1"},{…"Volume
  // 2"}],"grants":[]}.
  std::string text = "{\"version\":\"" + version + "\",\"volumes\":[";
  for (unsigned i = 1; i <= count; ++i) {
    // A comma goes before every volume except the first.
    if (i > 1) text += ",";
    text += volume(i, "Volume " + std::to_string(i));
  }
  return text + "],\"grants\":" + grants + "}";
}

std::string grant(unsigned n, bool write) {
  return "{\"volume\":\"" + volume_id(n) + "\",\"write\":" + (write ? "true" : "false") + "}";
}

// Every text given here is valid JSON, so the failures under test come from read_volume_access and
// not from the parser.
tl::expected<VolumeAccess, std::string> read(const std::string& text) {
  auto document = json::Document::parse(text);
  EXPECT_TRUE(document.has_value()) << text;
  return read_volume_access(*document);
}

// --- The answer's checks ----------------------------------------------------

TEST(PersonalAnswerTest, ChecksRunInOrderAndTheFirstFailureIsShown) {
  // Upper-case hex digits, which the "upper-case build" row expects to be accepted.
  const std::string upper(64, 'B');
  // Two names of 32 KiB add up to exactly 64 KiB, the largest total accepted, and one more byte in
  // the second name fails.
  const std::string big_name(32 * 1024, 'n');
  struct Case {
    const char* name;
    std::string answer;
    std::string error;  // empty: accepted
  };
  // The rows pin the order of checks. A bad build is reported even when the volumes are absent. A
  // missing build is reported before missing volumes. A duplicate id is reported before a later
  // missing name. Null or absent grants and an empty volume list are all accepted. A grant for an
  // unlisted volume and a volume granted twice share one message.
  const Case cases[] = {
      {"128 volumes", volumes_answer(kBuild, 128), ""},
      {"129 volumes", volumes_answer(kBuild, 129),
       "Personal volume access supports at most 128 volumes."},
      {"upper-case build", volumes_answer(upper, 1), ""},
      {"63 characters", volumes_answer(std::string(63, 'b'), 1), "Invalid app build"},
      {"65 characters", volumes_answer(std::string(65, 'b'), 1), "Invalid app build"},
      {"not hexadecimal", volumes_answer(std::string(63, 'b') + "g", 1), "Invalid app build"},
      {"build before volumes", "{\"version\":\"x\"}", "Invalid app build"},
      {"no build", "{\"volumes\":[],\"grants\":[]}", "Missing app build"},
      {"build not a text", "{\"version\":7,\"volumes\":[]}", "Missing app build"},
      {"no volumes", "{\"version\":\"" + kBuild + "\",\"grants\":[]}", "Missing personal volumes"},
      {"volumes not a list", "{\"version\":\"" + kBuild + "\",\"volumes\":{}}",
       "Missing personal volumes"},
      {"no volumes listed", volumes_answer(kBuild, 0), ""},
      {"grants null", volumes_answer(kBuild, 1, "null"), ""},
      {"grants absent", "{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(1, "a") + "]}",
       ""},
      {"duplicate volume",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(1, "a") + "," + volume(1, "b") +
           "]}",
       "Duplicate personal volume"},
      {"duplicate before a missing name",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(1, "a") + ",{\"id\":\"" +
           volume_id(1) + "\"}]}",
       "Duplicate personal volume"},
      {"missing name",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[{\"id\":\"" + volume_id(1) + "\"}]}",
       "Missing volume name"},
      {"name not a text",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[{\"id\":\"" + volume_id(1) +
           "\",\"name\":1}]}",
       "Missing volume name"},
      {"names of exactly 64 KiB",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(1, big_name) + "," +
           volume(2, big_name) + "]}",
       ""},
      {"names over 64 KiB",
       "{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(1, big_name) + "," +
           volume(2, big_name + "x") + "]}",
       "Personal volume names exceed 64 KiB."},
      {"grant for an unlisted volume", volumes_answer(kBuild, 2, "[" + grant(3, false) + "]"),
       "Personal access contains an unavailable or duplicate volume."},
      {"volume granted twice",
       volumes_answer(kBuild, 2, "[" + grant(1, false) + "," + grant(1, true) + "]"),
       "Personal access contains an unavailable or duplicate volume."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.answer);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(PersonalAnswerTest, DecodingFailuresNameTheirLineAndColumn) {
  struct Case {
    const char* name;
    std::string answer;
    std::string error;
  };
  const std::string head = "{\"version\":\"" + kBuild + "\",\n";
  // A missing field is reported at the closing brace of its object; in "volume without id" that is
  // byte 23, the "}" after "name":"a". An upper-case id is reported at its closing quote: 18 bytes
  // of prefix, plus 32 letters, plus 1, gives 51.
  const Case cases[] = {
      // The position is where the offending value ends: here byte 18 of
      // the second line.
      {"id of another type", head + "\"volumes\":[{\"id\":5,\"name\":\"a\"}]}",
       "invalid type: integer `5`, expected a string at line 2 column 18"},
      {"id in upper case", head + "\"volumes\":[{\"id\":\"" + std::string(32, 'A') + "\"}]}",
       std::string(store::kInvalidIdMessage) + " at line 2 column 51"},
      {"volume without id", head + "\"volumes\":[{\"name\":\"a\"}]}",
       "missing field `id` at line 2 column 23"},
      {"grant without write",
       head + "\"volumes\":[" + volume(1, "a") + "],\n\"grants\":[{\"volume\":\"" + volume_id(1) +
           "\"}]}",
       "missing field `write` at line 3 column 55"},
      {"grants not a list", head + "\"volumes\":[],\n\"grants\":true}",
       "invalid type: boolean `true`, expected a sequence at line 3 column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.answer);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(PersonalAnswerTest, AnAcceptedAnswerKeepsTheVolumesInOrderAndTheGrants) {
  // The unknown "extra" field is ignored.
  auto got = read("{\"version\":\"" + kBuild + "\",\"volumes\":[" + volume(2, "Photos") + "," +
                  volume(1, "Notes") + "],\"grants\":[" + grant(2, true) + "],\"extra\":1}");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->version, kBuild);
  // Volumes keep the answer's order, 2 before 1, not id order.
  EXPECT_EQ(got->volumes, (std::vector<PersonalVolume>{{id_of(2), "Photos"}, {id_of(1), "Notes"}}));
  // Grants become a map from volume id to whether write is granted.
  EXPECT_EQ(got->grants, (std::map<store::Id, bool>{{id_of(2), true}}));
}

// --- The review's check boxes -------------------------------------------------

class PersonalReviewTest : public ::testing::Test {
 protected:
  // Feeds one answer to the review. shown defaults to no session, and no test here passes one.
  PersonalReview::Answer open(const std::string& text,
                              const std::optional<std::string>& shown = std::nullopt) {
    auto document = json::Document::parse(text);
    EXPECT_TRUE(document.has_value());
    return review.on_answer(*document, shown);
  }

  PersonalReview review;
};

TEST_F(PersonalReviewTest, WriteNeedsReadAndLeavesWithIt) {
  ASSERT_EQ(open(volumes_answer(kBuild, 2)).outcome, PersonalReview::Outcome::Opened);
  const store::Id one = id_of(1);
  // A PersonalCheck reads as label, ticked, disabled, so Write starts disabled because Read is
  // unticked.
  EXPECT_EQ(review.check(one, Permission::Read), (PersonalCheck{"Read", false, false}));
  EXPECT_EQ(review.check(one, Permission::Write), (PersonalCheck{"Write", false, true}));

  // Write on an unticked volume does nothing.
  EXPECT_FALSE(review.toggle(one, Permission::Write));
  EXPECT_TRUE(review.selection().empty());

  EXPECT_TRUE(review.toggle(one, Permission::Read));
  EXPECT_EQ(review.check(one, Permission::Write), (PersonalCheck{"Write", false, false}));
  EXPECT_TRUE(review.toggle(one, Permission::Write));
  EXPECT_EQ(review.check(one, Permission::Write), (PersonalCheck{"Write", true, false}));
  // The selection maps each read-ticked volume to whether write is also ticked.
  EXPECT_EQ(review.selection(), (std::map<store::Id, bool>{{one, true}}));

  // Unticking Read takes the write permission with it.
  EXPECT_TRUE(review.toggle(one, Permission::Read));
  EXPECT_TRUE(review.selection().empty());
  EXPECT_TRUE(review.toggle(one, Permission::Read));
  // Ticking Read again brings the volume back read-only, since write is not remembered.
  EXPECT_EQ(review.selection(), (std::map<store::Id, bool>{{one, false}}));

  // A volume the review does not list is not ticked.
  EXPECT_FALSE(review.toggle(id_of(9), Permission::Read));
}

TEST_F(PersonalReviewTest, ANewAnswerReplacesTheReviewAndItsTicks) {
  ASSERT_EQ(open(volumes_answer(kBuild, 2, "[" + grant(1, true) + "]")).outcome,
            PersonalReview::Outcome::Opened);
  // Each accepted answer gives the review a different generation number.
  const std::uint64_t first = review.generation();
  review.toggle(id_of(2), Permission::Read);
  ASSERT_EQ(open(volumes_answer(kBuild, 2)).outcome, PersonalReview::Outcome::Opened);
  EXPECT_TRUE(review.selection().empty());
  EXPECT_NE(review.generation(), first);
  // A rejected one leaves it as it was.
  review.toggle(id_of(1), Permission::Read);
  // 129 volumes fails the answer checks, so the review keeps its two volumes and its one tick.
  EXPECT_EQ(open(volumes_answer(kBuild, 129)).outcome, PersonalReview::Outcome::Rejected);
  EXPECT_EQ(review.selection().size(), 1u);
  EXPECT_EQ(review.access()->volumes.size(), 2u);
}

// --- The Shell's review -------------------------------------------------------

// A view reply whose presentation carries `update`.
std::string view_with_update(const std::string& session, const std::string& update) {
  // view_reply carries "update":null, and the first such text is replaced by the given update
  // object. The expectation reports a reply that lacks it.
  std::string text = view_reply(session, true);
  const std::string none = "\"update\":null";
  const auto at = text.find(none);
  EXPECT_NE(at, std::string::npos);
  text.replace(at, none.size(), "\"update\":" + update);
  return text;
}

std::string personal_volumes(const std::string& build) {
  // The request the Shell sends to list the personal volumes of a build.
  return "{\"op\":\"personal-volumes\",\"version\":\"" + build + "\"}";
}

class ShellPersonalTest : public ::testing::Test, public Harness {
 protected:
  // Answers the select-personal-volumes sent for `version`.
  bool answer_save(const std::string& version, ReplyResult result) {
    // Answers the save as the worker would, returning what on_response returns; the grants in the
    // request do not affect the match.
    return shell_->on_response(
        WorkerResponse::answering(node::SelectPersonalVolumes{version, {}}, std::move(result)));
  }
  bool confirm(const std::string& version) {
    // A confirmed save. The false form of this field is shown as unconfirmed in
    // FailedOrUnconfirmedSavesKeepTheReviewOpen.
    return answer_save(version, json_result("{\"personal_volumes_selected\":true}"));
  }
  // Builds the review's controls as a render would and clicks one.
  bool click(std::string_view id) {
    // The review's controls are built in a render first, as on screen, so clicking a disabled one
    // can be told apart from clicking one that was never drawn.
    shell_->begin_render();
    for (const Command command :
         {Command::SaveAccess, Command::CancelAccess, Command::PersonalVolumes,
          Command::UpdateConsent, Command::OpeningUpdateAccess, Command::JoinPersonalVolumes}) {
      (void)shell_->button(command);
    }
    return shell_->click(id);
  }
  // A running session `s` showing build kBuild, with its window.
  void run_session() {
    status(status_reply({session_id('s')}, "true"));
    std::string view = view_reply(session_id('s'), true);
    const std::string build = "\"resolved_build_id\":\"\"";
    // The empty resolved build id is replaced by kBuild, so the shown session has a build whose
    // volumes can be asked for.
    view.replace(view.find(build), build.size(), "\"resolved_build_id\":\"" + kBuild + "\"");
    respond(node::StartRun{session_id('s')}, view);
    (void)sent();
  }
};

TEST_F(ShellPersonalTest, ReviewTickSaveInIdOrderAndClose) {
  run_session();
  // The button asks for the volumes of the shown session's build.
  ASSERT_TRUE(click("personal-volumes"));
  EXPECT_EQ(sent(), std::vector<std::string>{personal_volumes(kBuild)});

  // Volumes listed out of Id order; volume 3 already has read access.
  respond(node::PersonalVolumes{kBuild}, "{\"version\":\"" + kBuild + "\",\"volumes\":[" +
                                             volume(3, "Photos") + "," + volume(1, "Notes") + "," +
                                             volume(2, "Music") + "],\"grants\":[" +
                                             grant(3, false) + "]}");
  ASSERT_TRUE(shell_->personal().is_open());
  // While the review is open, the home view shows volume access.
  EXPECT_EQ(choose_home(home_facts(*shell_)),
            (HomeChoice{HomeBody::VolumeAccess, "Volume access"}));

  shell_->toggle_personal(id_of(1), Permission::Read);
  // Write sticks on volume 3 because its read grant from the answer starts out ticked.
  shell_->toggle_personal(id_of(3), Permission::Write);
  ASSERT_TRUE(click("save-volume-access"));
  // Grants go out in id order, 1 before 3, although the answer listed 3 first, and unticked volume
  // 2 is left out.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"select-personal-volumes\",\"version\":\"" +
                                             kBuild + "\",\"grants\":[" + grant(1, false) + "," +
                                             grant(3, true) + "]}"});

  // While saving everything is disabled and the save button says so.
  shell_->begin_render();
  const HostButton& save = shell_->button(Command::SaveAccess);
  EXPECT_EQ(save.label, "Saving access…");
  EXPECT_TRUE(save.disabled);
  EXPECT_TRUE(shell_->button(Command::CancelAccess).disabled);
  EXPECT_TRUE(shell_->personal().check(id_of(1), Permission::Read).disabled);
  EXPECT_TRUE(shell_->personal().check(id_of(1), Permission::Write).disabled);
  // Ticks made while saving have no effect, so the selection keeps its two volumes.
  shell_->toggle_personal(id_of(2), Permission::Read);
  EXPECT_EQ(shell_->personal().selection().size(), 2u);
  // An answer arriving now does not replace what is being saved.
  EXPECT_FALSE(respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1)));
  EXPECT_EQ(shell_->personal().access()->volumes.size(), 3u);
  // A save answer for another build is not this one's.
  confirm(std::string(64, 'c'));
  EXPECT_TRUE(shell_->personal().saving());
  EXPECT_TRUE(shell_->personal().is_open());

  // The confirmation for the saved build closes the review and clears saving and the error.
  EXPECT_TRUE(confirm(kBuild));
  EXPECT_FALSE(shell_->personal().is_open());
  EXPECT_FALSE(shell_->personal().saving());
  EXPECT_TRUE(shell_->error().empty());
  // Nothing waited on this access: nothing more is sent.
  EXPECT_TRUE(sent().empty());
  // With the review closed, home returns to the running session.
  EXPECT_EQ(choose_home(home_facts(*shell_)).body, HomeBody::Running);
}

TEST_F(ShellPersonalTest, FailedOrUnconfirmedSavesKeepTheReviewOpen) {
  run_session();
  ASSERT_TRUE(click("personal-volumes"));
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1));
  shell_->toggle_personal(id_of(1), Permission::Read);

  ASSERT_TRUE(click("save-volume-access"));
  // An error answer shows its message and ends saving, but the review stays open.
  EXPECT_TRUE(answer_save(kBuild, error_result("personal volume is unavailable")));
  EXPECT_EQ(shell_->error(), "personal volume is unavailable");
  EXPECT_TRUE(shell_->personal().is_open());
  EXPECT_FALSE(shell_->personal().saving());

  ASSERT_TRUE(click("save-volume-access"));
  // Starting a new save clears the previous error.
  EXPECT_TRUE(shell_->error().empty());
  EXPECT_TRUE(answer_save(kBuild, json_result("{\"personal_volumes_selected\":false}")));
  // personal_volumes_selected false counts as unconfirmed and shows kAccessNotConfirmedText.
  EXPECT_EQ(shell_->error(), kAccessNotConfirmedText);
  EXPECT_TRUE(shell_->personal().is_open());
  // The ticks survive for the retry.
  EXPECT_EQ(shell_->personal().selection().size(), 1u);

  // A save answer with no save waiting changes nothing.
  confirm(kBuild);
  // With no save waiting, the stray confirmation neither closes the review nor clears the error.
  EXPECT_TRUE(shell_->personal().is_open());
  EXPECT_EQ(shell_->error(), kAccessNotConfirmedText);
}

TEST_F(ShellPersonalTest, RejectedAnswersShowTheirReasonAndOpenNothing) {
  run_session();
  ASSERT_TRUE(click("personal-volumes"));
  // The answer is taken (respond is true), but its first failing check becomes the error and no
  // review opens.
  EXPECT_TRUE(respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 129)));
  EXPECT_EQ(shell_->error(), "Personal volume access supports at most 128 volumes.");
  EXPECT_FALSE(shell_->personal().is_open());
  // A good answer opens the review and clears the banner.
  EXPECT_TRUE(respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 128)));
  EXPECT_TRUE(shell_->personal().is_open());
  EXPECT_TRUE(shell_->error().empty());
}

TEST_F(ShellPersonalTest, CancelClosesUnlessSaving) {
  run_session();
  ASSERT_TRUE(click("personal-volumes"));
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1));
  (void)sent();
  ASSERT_TRUE(click("save-volume-access"));
  // Disabled while saving, and ignored if it is reached anyway.
  EXPECT_FALSE(click("cancel-volume-access"));
  // Running the command directly, past the disabled button, still leaves the review open while it
  // saves.
  shell_->run(Command::CancelAccess);
  EXPECT_TRUE(shell_->personal().is_open());
  // The failed save ends saving, which lets cancel work again.
  answer_save(kBuild, error_result("offline"));

  ASSERT_TRUE(click("cancel-volume-access"));
  EXPECT_FALSE(shell_->personal().is_open());
  EXPECT_TRUE(shell_->error().empty());
  EXPECT_EQ(sent().size(), 1u);  // only the save
}

TEST_F(ShellPersonalTest, ARefusedSaveShowsTheRefusalAndKeepsTheReview) {
  run_session();
  ASSERT_TRUE(click("personal-volumes"));
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1));
  (void)sent();
  std::vector<worker_queue::Message> held;
  // Sends kMaxQueued status requests and keeps each message received from the queue in held, after
  // which the save is refused as busy.
  for (std::uint64_t i = 0; i < worker_queue::kMaxQueued; ++i) {
    ASSERT_TRUE(sender_->send_revision(node::Status{}));
    held.push_back(*queue_.try_recv());
  }
  ASSERT_TRUE(click("save-volume-access"));
  // The refusal comes through the Rejections inbox. Handling it shows kBusy and ends saving, but
  // keeps the review open.
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Changed);
  EXPECT_EQ(shell_->error(), worker_queue::kBusy);
  EXPECT_TRUE(shell_->personal().is_open());
  EXPECT_FALSE(shell_->personal().saving());
}

TEST_F(ShellPersonalTest, SavingAccessForAPausedLaunchResumesIt) {
  const Link kept = make_link(7);
  status(status_reply({kept.session}, "true"));
  // Opening the link starts a launch of the kept session.
  shell_->on_link(SessionLinkEntry::link(kept.text));
  (void)sent();
  // The launch stops on an update that needs the user's consent.
  transfer("{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + kept.session +
           "\",\"update\":{\"kind\":\"consent\",\"build_id\":\"" + kBuild + "\"}}}");
  // A failed transfer whose update needs consent records the consent build and pauses the launch.
  ASSERT_EQ(shell_->consent_build(), kBuild);
  ASSERT_FALSE(shell_->launch_pending());

  // From the paused launch, this button asks for the volumes of the consent build.
  ASSERT_TRUE(click("opening-update-access"));
  EXPECT_EQ(sent(), std::vector<std::string>{personal_volumes(kBuild)});
  // No view of the launching session is shown, yet the answer opens the
  // review.
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1));
  ASSERT_TRUE(shell_->personal().is_open());
  shell_->toggle_personal(id_of(1), Permission::Read);
  ASSERT_TRUE(click("save-volume-access"));
  (void)sent();

  // Confirming resumes the paused launch: StartRun goes out again and the session is opening once
  // more.
  confirm(kBuild);
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(kept.session)});
  EXPECT_TRUE(shell_->launch_pending());
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{kept.session});
  // Home shows the launch again.
  EXPECT_EQ(choose_home(home_facts(*shell_)).body, HomeBody::Launch);
}

TEST_F(ShellPersonalTest, ALaunchThatEndedMeanwhileIsNotResumed) {
  const Link kept = make_link(7);
  status(status_reply({kept.session}, "true"));
  shell_->on_link(SessionLinkEntry::link(kept.text));
  transfer("{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + kept.session +
           "\",\"update\":{\"kind\":\"consent\",\"build_id\":\"" + kBuild + "\"}}}");
  ASSERT_TRUE(click("opening-update-access"));
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1));
  ASSERT_TRUE(click("save-volume-access"));
  // The user opened another session before the answer came.
  shell_->select_session(session_id('o'));
  (void)sent();
  // Another session was selected in the meantime, so the confirmation sends nothing.
  confirm(kBuild);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellPersonalTest, SavingAccessForAConsentUpdateLetsTheUpdateProceed) {
  const std::string update =
      "{\"kind\":\"consent\",\"message\":\"Update needs access\",\"build_id\":\"" + kBuild + "\"}";
  status(status_reply({session_id('s')}, "true"));
  // The view of s carries a consent update for kBuild.
  respond(node::StartRun{session_id('s')}, view_with_update(session_id('s'), update));
  (void)sent();

  // The consent button asks for the volumes of the update's build.
  ASSERT_TRUE(click("update-consent"));
  EXPECT_EQ(sent(), std::vector<std::string>{personal_volumes(kBuild)});
  // An answer for another build than the one asked for is not this review.
  EXPECT_FALSE(respond(node::PersonalVolumes{std::string(64, 'c')},
                       volumes_answer(std::string(64, 'c'), 1)));
  EXPECT_FALSE(shell_->personal().is_open());
  // The write grant on volume 1 starts ticked, so saving with no clicks sends it back unchanged.
  respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1, "[" + grant(1, true) + "]"));
  ASSERT_TRUE(shell_->personal().is_open());
  ASSERT_TRUE(click("save-volume-access"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"select-personal-volumes\",\"version\":\"" +
                                             kBuild + "\",\"grants\":[" + grant(1, true) + "]}"});

  confirm(kBuild);
  // After the confirmation, the Shell asks the worker to check updates for s and clears the
  // review's request.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"check-updates\",\"session\":\"" +
                                             session_id('s') + "\"}"});
  EXPECT_FALSE(shell_->personal().request());
}

TEST_F(ShellPersonalTest, AReviewAskedForASessionNeedsThatSessionShown) {
  const std::string update = "{\"kind\":\"consent\",\"build_id\":\"" + kBuild + "\"}";
  status(status_reply({session_id('s')}, "true"));
  respond(node::StartRun{session_id('s')}, view_with_update(session_id('s'), update));
  ASSERT_TRUE(click("update-consent"));
  // Another session's view replaces it before the answer arrives.
  show(session_id('t'), true);
  // The review was asked for s, so with t shown the answer is not applied.
  EXPECT_FALSE(respond(node::PersonalVolumes{kBuild}, volumes_answer(kBuild, 1)));
  EXPECT_FALSE(shell_->personal().is_open());
}

}  // namespace
}  // namespace tovanel::desktop
