/*
 * Checks that AccountPanel turns commands and account answers into requests for the caller to
 * send, which are encoded with node::encode_request and compared as JSON text. Each test builds
 * AccountFacts from an enrolled status and the form texts held in the fixture.
 */
#include "desktop/shell/account_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/document.h"

namespace tovanel::desktop {
namespace {

class AccountPanelTest : public ::testing::Test {
 protected:
  AccountFacts facts() { return AccountFacts{status_.root(), true, false, forms_}; }
  // Stores the text in the forms_ slot whose index is the field's enum value.
  void form(FormField field, std::string text) {
    forms_[static_cast<std::size_t>(field)] = std::move(text);
  }

  json::Document status_ = std::move(*json::Document::parse(R"({"enrolled":true})"));
  FormTexts forms_{};
  AccountPanel panel_;
};

// The panel asks for requests and sends none itself.
TEST_F(AccountPanelTest, CommandsReturnTheRequestToSend) {
  // The padding shows that requests carry the trimmed text.
  form(FormField::Email, "  ada@example ");
  form(FormField::DeviceCode, " tnd1-abc ");
  struct Case {
    Command command;
    std::string action;
    std::string device;
  };
  const Case cases[] = {
      {Command::SendCode, R"({"op":"request-code","email":"ada@example"})", ""},
      {Command::RetryRecovery, R"({"op":"recovery-status"})", ""},
      {Command::InspectDevice, "", R"({"op":"inspect-device-recovery","code":"tnd1-abc"})"},
      {Command::ChangeEmail, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(command_entry(c.command).id);
    // A fresh panel per case keeps device_busy from one command out of the next.
    AccountPanel panel;
    AccountStep step = panel.run(c.command, facts());
    EXPECT_EQ(step.action ? node::encode_request(*step.action) : "", c.action);
    EXPECT_EQ(step.device ? node::encode_request(*step.device) : "", c.device);
    EXPECT_TRUE(step.clear_error);
    // A device request waits for its answer, or for its refusal.
    EXPECT_EQ(panel.state().device_busy, !c.device.empty());
    panel.device_refused();
    EXPECT_FALSE(panel.state().device_busy);
  }
}

TEST_F(AccountPanelTest, ASetupStatusPreparesOneSecret) {
  WorkerResponse setup(json_result(R"({"kind":"setup","pending_save":false})"));
  setup.answers = Answers::Account;
  setup.account_operation = AccountOperation::RecoveryStatus;
  (void)panel_.apply_answer(setup, facts());
  AccountStep first = panel_.follow_up();
  ASSERT_TRUE(first.action);
  EXPECT_EQ(node::encode_request(*first.action), R"({"op":"prepare-recovery"})");
  EXPECT_FALSE(panel_.follow_up().action);
}

}  // namespace
}  // namespace tovanel::desktop
