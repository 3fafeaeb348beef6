/*
 * Tests the personal volume access review in the main window. Pressing a running session's button
 * asks the worker for the build's volumes. The answer becomes a page with a Read and a Write check
 * box for each volume, and saving sends the chosen grants and waits for confirmation.
 * ReviewWindowTest builds on MainWindowTest's offscreen Shell, and its helpers run in a fixed
 * order: ask first, so the personal-volumes request exists, then answer or answer_save to hand the
 * worker's replies to the Shell, each followed by a redraw. Check boxes are looked up by volume
 * identity and permission, and their spoken text is read through Qt's accessibility interface.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <string>
#include <vector>

#include "desktop/app/main_window.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/controls.h"
#include "tests/desktop/app/main_window_fixture.h"

namespace tovanel::desktop {
namespace {

using namespace main_window_testing;

class ReviewWindowTest : public MainWindowTest {
 protected:
  // A running session of build `b…b`, whose "Personal volume access…"
  // button was pressed.
  void ask() {
    // The Status reply comes first, with an enrolled account and no saved sessions, so the window
    // leaves its start-up page.
    respond(node::Status{}, status("[]", true));
    node::Presentation shown;
    shown.session.id = session_id('s');
    shown.session.resolved_build_id = build_id('b');
    // A StartRun reply carrying the presentation makes session s…s run under build b…b; that build
    // id is what the review's requests carry.
    respond(node::StartRun{session_id('s')}, json::to_json(shown));
    (void)sent();
    // The queue was drained just before, so the one request compared is the click's, naming the
    // running build.
    click("personal-volumes");
    EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"personal-volumes","version":")" +
                                               build_id('b') + R"("})"});
  }
  // The worker's reply to build b…b's personal-volumes request, with volumes and grants as raw
  // JSON arrays; grants default to empty, so every listed volume starts unchecked.
  void answer(const std::string& volumes, const std::string& grants = "[]") {
    respond(node::PersonalVolumes{build_id('b')}, R"({"version":")" + build_id('b') +
                                                      R"(","volumes":)" + volumes +
                                                      R"(,"grants":)" + grants + "}");
  }
  // Unlike respond, this does not assert that the JSON result parsed, so replies such as a false
  // confirmation reach the Shell unchanged.
  void answer_save(const std::string& reply) {
    WorkerResponse response = WorkerResponse::answering(
        node::SelectPersonalVolumes{build_id('b'), {}}, json_result(reply));
    shell_->on_response(std::move(response));
    redraw();
  }
  // The window's check box for volume_id(volume) and permission, or null once the review is gone,
  // as the successful save checks at its end.
  Control* check(int volume, Permission permission) {
    return window_->review_check(volume_id(volume), permission);
  }
  // The text Qt's accessibility layer reports for widget, or an empty string when the widget has
  // no accessibility interface.
  static QString accessible(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node == nullptr ? QString() : node->text(text);
  }
};

TEST_F(ReviewWindowTest, ShowsTheVolumesWithTheirChecksAndSaves) {
  ask();
  // Volume 2 is listed before volume 1, and the only grant is read-only access to volume 2, since
  // write is false.
  answer(R"([{"id":")" + volume_id(2) + R"(","name":"Photos"},{"id":")" + volume_id(1) +
             R"(","name":"Notes"}])",
         R"([{"volume":")" + volume_id(2) + R"(","write":false}])");
  // Slot 7 holds the page title, slots 44 to 47 the review's headings, and slot 49 the
  // empty-review note, which a non-empty list leaves unused.
  ASSERT_EQ(window_->body(), HomeBody::VolumeAccess);
  EXPECT_EQ(slot(7), "Volume access");
  EXPECT_EQ(slot(44), "Personal volume access");
  EXPECT_EQ(slot(45), "Choose the volumes this exact app build may use. New builds ask again.");
  EXPECT_EQ(slot(47),
            "Unchecked volumes stay private. Write access also requires Read. Changes apply "
            "when you save.");
  EXPECT_EQ(slot(49), "(unused)");

  // Volume 2 may be read; volume 1 is private, so its Write waits for Read.
  Control* photos_read = check(2, Permission::Read);
  ASSERT_NE(photos_read, nullptr);
  EXPECT_EQ(photos_read->spec().kind, PushKind::Checkbox);
  EXPECT_EQ(photos_read->spec().check, runtime::CheckState::on);
  EXPECT_FALSE(check(2, Permission::Write)->is_disabled());
  EXPECT_EQ(check(1, Permission::Read)->spec().check, runtime::CheckState::off);
  EXPECT_TRUE(check(1, Permission::Write)->is_disabled());
  // Rows keep the answer's order.
  EXPECT_LT(photos_read->mapTo(window_, QPoint()).y(),
            check(1, Permission::Read)->mapTo(window_, QPoint()).y());

  // Every row's boxes say "Read" and "Write"; the volume tells them apart.
  EXPECT_EQ(accessible(photos_read, QAccessible::Name), "Read");
  EXPECT_EQ(accessible(photos_read, QAccessible::Description), "Photos");
  EXPECT_EQ(accessible(check(1, Permission::Write), QAccessible::Name), "Write");
  EXPECT_EQ(accessible(check(1, Permission::Write), QAccessible::Description), "Notes");
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(photos_read);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::CheckBox);
  EXPECT_TRUE(node->state().checked);

  // Turning on Read for volume 1 enables its Write box; the assert guards the Write activation
  // that follows.
  check(1, Permission::Read)->activate();
  redraw();
  EXPECT_EQ(check(1, Permission::Read)->spec().check, runtime::CheckState::on);
  ASSERT_FALSE(check(1, Permission::Write)->is_disabled());
  check(1, Permission::Write)->activate();
  redraw();

  // The grants go out with volume 1 first, although its row is second, and they include both
  // changes: volume 1 with write access, volume 2 still read-only.
  click("save-volume-access");
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"select-personal-volumes","version":")" +
                                             build_id('b') + R"(","grants":[{"volume":")" +
                                             volume_id(1) + R"(","write":true},{"volume":")" +
                                             volume_id(2) + R"(","write":false}]})"});
  // While the save is pending, the buttons and check boxes checked here are disabled, so the
  // choices can't change under the request.
  EXPECT_EQ(window_->control("save-volume-access")->spec().label, "Saving access…");
  EXPECT_TRUE(window_->control("save-volume-access")->is_disabled());
  EXPECT_TRUE(window_->control("cancel-volume-access")->is_disabled());
  EXPECT_TRUE(check(1, Permission::Read)->is_disabled());
  EXPECT_TRUE(check(2, Permission::Write)->is_disabled());

  // A false confirmation keeps the review open, puts a retry message in the banner and gives Save
  // its label back.
  answer_save(R"({"personal_volumes_selected":false})");
  EXPECT_EQ(window_->banner(), "Access was not confirmed. Review your choices and retry.");
  EXPECT_EQ(window_->control("save-volume-access")->spec().label, "Save access");

  click("save-volume-access");
  // A true confirmation returns to the running page, clears the banner and removes the review's
  // controls.
  answer_save(R"({"personal_volumes_selected":true})");
  EXPECT_EQ(window_->body(), HomeBody::Running);
  EXPECT_EQ(window_->banner(), "");
  EXPECT_EQ(check(1, Permission::Read), nullptr);
  EXPECT_EQ(window_->control("save-volume-access"), nullptr);
}

TEST_F(ReviewWindowTest, AnEmptyReviewSaysSoAndCancelReturnsTheKeyboard) {
  ask();
  answer("[]");
  ASSERT_EQ(window_->body(), HomeBody::VolumeAccess);
  // With an empty volume list, slot 49 carries the note that a non-empty review leaves unused.
  EXPECT_EQ(slot(49), "No personal volumes are available on this device.");
  click("cancel-volume-access");
  EXPECT_EQ(window_->body(), HomeBody::Running);
  EXPECT_EQ(slot(49), "(unused)");

  // A focused check box that leaves with the review gives the keyboard
  // back to the window.
  click("personal-volumes");
  // Reopening needs a fresh answer; the click just before queued a new personal-volumes request.
  answer(R"([{"id":")" + volume_id(1) + R"(","name":"Notes"}])");
  // The window is made active so that QApplication::focusWidget can report the check box given
  // focus.
  window_->activateWindow();
  check(1, Permission::Read)->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), check(1, Permission::Read));
  click("cancel-volume-access");
  EXPECT_EQ(window_->body(), HomeBody::Running);
  // When the focused box is destroyed along with the review, focus lands on the window itself
  // rather than on no widget.
  EXPECT_EQ(QApplication::focusWidget(), window_);
}

TEST_F(ReviewWindowTest, ARejectedAnswerShowsItsReasonInTheBanner) {
  ask();
  // Two volumes share identity 1, so the Shell rejects the whole answer: no review is shown, the
  // session stays running and the banner gives the reason.
  answer(R"([{"id":")" + volume_id(1) + R"(","name":"A"},{"id":")" + volume_id(1) +
         R"(","name":"B"}])");
  EXPECT_EQ(window_->body(), HomeBody::Running);
  EXPECT_EQ(window_->banner(), "Duplicate personal volume");
}

}  // namespace
}  // namespace tovanel::desktop
