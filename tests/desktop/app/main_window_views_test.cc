// What the main window's views keep while the content changes around them,
// and what they let out of the program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPointer>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/app/main_window.h"
#include "desktop/app/state_dump.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "json/codec.h"
#include "tests/desktop/app/main_window_fixture.h"

namespace tovanel::desktop {
namespace {

using namespace main_window_testing;
namespace fs = std::filesystem;

node::Presentation running(const std::string& session, std::size_t lines) {
  node::Presentation shown;
  shown.session.id = session;
  shown.invitation = "https://tovanel.app/s#link";
  for (std::size_t i = 0; i < lines; ++i) shown.logs.push_back("line " + std::to_string(i));
  return shown;
}

TEST_F(MainWindowTest, TheLogViewLivesOnWhileOtherBodiesComeAndGo) {
  respond(node::Status{}, status("[]", true));
  const std::string a = session_id('a');
  respond(node::StartRun{a}, json::to_json(running(a, 3)));
  ASSERT_EQ(window_->body(), HomeBody::Running);
  QPointer<LogView> log = window_->log_view();
  ASSERT_FALSE(log.isNull());
  EXPECT_TRUE(log->isVisible());

  // The account panel takes the content for a while, then the log returns:
  // the same view, with its lines.
  click("account");
  EXPECT_EQ(window_->body(), HomeBody::Account);
  ASSERT_FALSE(log.isNull());
  EXPECT_FALSE(log->isVisible());
  click("close-recovery");
  EXPECT_EQ(window_->body(), HomeBody::Running);
  ASSERT_FALSE(log.isNull());
  EXPECT_EQ(window_->log_view(), log.data());
  EXPECT_TRUE(log->isVisible());
  EXPECT_EQ(log->lines()->size(), 3u);

  // Closing "Sessions" and showing it again brings back the same window.
  QPointer<MainWindow> before = window_;
  window_->close();
  QApplication::processEvents();
  EXPECT_FALSE(before.isNull());
  EXPECT_EQ(&show_management(holder_, *shell_, host_), before.data());
  EXPECT_TRUE(before->isVisible());
  EXPECT_EQ(window_->log_view(), log.data());
}

TEST_F(MainWindowTest, AFormEditorLivesAsLongAsItsFieldIsShown) {
  respond(node::Status{}, status("[]", false));
  answer(R"({"sign_in_available":false})", AccountOperation::PrepareSignIn);
  click("account");
  QPointer<TextEditor> email = window_->form_field(FormField::Email);
  ASSERT_FALSE(email.isNull());
  email->setFocus();
  QTest::keyClicks(email, QStringLiteral("ada@example"));
  email->run(EditorCommand::SelectAll);
  redraw();

  // Replies that change what the panel shows around the field leave the
  // editor as it was: text, selection, undo history and focus.
  respond(node::Status{}, status("[]", false, R"(,"volumes":[])"));
  answer(R"({"sign_in_available":true})", AccountOperation::PrepareSignIn);
  ASSERT_FALSE(email.isNull());
  EXPECT_EQ(window_->form_field(FormField::Email), email.data());
  EXPECT_EQ(email->text(), "ada@example");
  EXPECT_TRUE(email->hasFocus());
  ASSERT_EQ(email->buffer().selections().size(), 1u);
  EXPECT_EQ(email->buffer().selections().front().start(), 0u);
  EXPECT_EQ(email->buffer().selections().front().end(), 11u);
  email->run(EditorCommand::Undo);
  EXPECT_NE(email->text(), "ada@example") << "the undo history survived";

  // Once the field leaves the screen its editor goes; the Shell keeps the
  // text for the next one.
  click("close-recovery");
  EXPECT_TRUE(email.isNull());
}

// The dump the test aid would write of this process's windows.
std::string dump_of_windows() {
  StateDump dump("/dev/null", nullptr);
  return dump.describe();
}

TEST_F(MainWindowTest, TheStateDumpNeverCopiesSecrets) {
  respond(node::Status{}, status("[]", true));
  click("account");
  answer(R"({"kind":"setup","pending_save":false})", AccountOperation::RecoveryStatus);
  answer(R"({"secret":"tnr1-alpha beta"})", AccountOperation::PrepareRecovery);
  ASSERT_NE(window_->secret_view(), nullptr);
  const std::string described = dump_of_windows();
  EXPECT_EQ(described.find("tnr1-alpha beta"), std::string::npos) << described;
  EXPECT_NE(described.find("Account"), std::string::npos) << described;

  // Codes typed by the person are secrets too.
  respond(node::Status{}, status("[]", false));
  answer(R"({"code_sent":true})", AccountOperation::RequestCode);
  TextEditor* code = window_->form_field(FormField::EmailCode);
  if (code == nullptr) {
    click("account");
    code = window_->form_field(FormField::EmailCode);
  }
  ASSERT_NE(code, nullptr);
  code->setFocus();
  QTest::keyClicks(code, QStringLiteral("24681357"));
  redraw();
  EXPECT_EQ(dump_of_windows().find("24681357"), std::string::npos);
}

TEST(StateDumpFile, IsReadableByItsOwnerOnly) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("dump-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "state.json";
  // A staging file left behind with wider permissions does not widen the
  // dump's.
  std::ofstream(dir / "state.json.tmp") << "old";
  fs::permissions(dir / "state.json.tmp", fs::perms(0644));
  const mode_t before = ::umask(0);
  StateDump dump(path.string(), nullptr);
  const auto written = dump.write();
  ::umask(before);
  ASSERT_TRUE(written.has_value()) << written.error();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovanel::desktop
