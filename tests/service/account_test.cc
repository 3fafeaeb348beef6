// Accounts across profiles: two (or three) services on one private network,
// signing in with the code from their logs, saving and using a recovery
// secret, and approving a device with a device code; and, in-process with a
// movable clock, the limits of codes and requests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <mutex>
#include <regex>
#include <thread>

#include "json/document.h"
#include "network_backend.h"
#include "node/ipc/change_wait.h"
#include "service/network/open_network.h"
#include "service/network/sqlite/sqlite_network.h"
#include "service/server/dispatcher.h"
#include "service/server/service.h"
#include "service/store/transaction.h"
#include "service_process.h"

namespace tovanel::service::testing {
namespace {

// A member of a reply object, as its JSON text (strings unquoted), or
// "error: <message>" for a failure.
std::string member(const std::string& reply, const char* name) {
  if (reply.starts_with("error: ")) return reply;
  auto doc = json::Document::parse(reply);
  if (!doc) return "<not json>";
  const json::Value* v = doc->root().find(name);
  if (v == nullptr) return "<missing>";
  return v->is_string() ? std::string(v->string()) : json::encode(*v);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One profile's service on the shared network.
struct Device {
  Device(const fs::path& root, const std::string& name, const fs::path& network)
      : profile(root / name), log(root / (name + ".log")), network(network) {
    start();
  }
  void start() {
    process.reset();
    process.emplace(profile, log, network);
    ASSERT_TRUE(process->wait_ready()) << read_file(log);
  }
  std::string call(const std::string& request) const {
    auto decoded = node::decode_request(request);
    if (!decoded) return "bad request: " + decoded.error().to_string();
    auto reply = node::ipc::call(profile, *decoded);
    if (!reply) return "error: " + reply.error().message();
    return json::encode(reply->root());
  }
  // The last sign-in code the service logged for `email`.
  std::string logged_code(const std::string& email) const {
    const std::string text = read_file(log);
    const std::regex line("sign-in code for " + email + ": ([0-9]{8})");
    std::string code;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it) {
      code = (*it)[1];
    }
    return code;
  }
  void sign_in(const std::string& email) {
    ASSERT_EQ(call(R"({"op":"request-code","email":")" + email + R"("})"), R"({"code_sent":true})");
    // The log names the address as the account knows it.
    std::string known;
    for (char c : email) {
      if (c != ' ') known += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string code = logged_code(known);
    ASSERT_EQ(code.size(), 8u) << read_file(log);
    ASSERT_EQ(call(R"({"op":"sign-in","code":")" + code + R"("})"), R"({"signed_in":true})");
  }
  std::string status_member(const char* name) const {
    return member(call(R"({"op":"status"})"), name);
  }

  fs::path profile;
  fs::path log;
  fs::path network;
  std::optional<ServiceProcess> process;
};

// Run against both backends: an embedded network directory and a
// PostgreSQL database.
class AccountsAcrossProfiles : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    network_ = network_location(GetParam(), dir_.path());
    ASSERT_FALSE(network_.empty());
  }
  fs::path network() const { return network_; }
  TempDir dir_;
  std::string network_;
};

TEST_P(AccountsAcrossProfiles, SignInRecoverWithTheSecretAndApproveAnotherDevice) {
  Device first(dir_.path(), "p1", network());
  Device second(dir_.path(), "p2", network());

  EXPECT_EQ(first.status_member("enrolled"), "false");
  EXPECT_EQ(first.status_member("account_profile"), "null");
  EXPECT_EQ(first.status_member("device_recovery"), "null");
  EXPECT_EQ(first.call(R"({"op":"prepare-sign-in"})"), R"({"sign_in_available":true})");
  EXPECT_EQ(first.call(R"({"op":"recovery-status"})"),
            "error: Sign in first: this device is not signed in to an account.");

  // Letter case and surrounding spaces do not make another account.
  first.sign_in(" Ann@Example.com ");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(first.status_member("enrolled"), "true");
  EXPECT_EQ(first.status_member("account_profile"), R"({"display_name":null,"initialized":true})");
  EXPECT_EQ(first.call(R"({"op":"recovery-status"})"), R"({"kind":"setup","pending_save":true})");
  EXPECT_EQ(first.call(R"({"op":"set-display-name","name":"Ann"})"), R"({"display_name":"Ann"})");
  EXPECT_EQ(first.call(R"({"op":"save-recovery"})"), "error: Prepare a recovery secret first.");
  const std::string secret = member(first.call(R"({"op":"prepare-recovery"})"), "secret");
  ASSERT_TRUE(std::regex_match(secret, std::regex("([0-9A-Z]{4}-){5}[0-9A-Z]{4}"))) << secret;
  EXPECT_EQ(first.call(R"({"op":"save-recovery"})"), R"({"kind":"ready","pending_save":false})");
  EXPECT_EQ(first.call(R"({"op":"recovery-status"})"), R"({"kind":"ready","pending_save":false})");

  second.sign_in("ann@example.com");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(second.status_member("account_profile"),
            R"({"display_name":"Ann","initialized":true})");
  EXPECT_EQ(second.call(R"({"op":"recovery-status"})"),
            R"({"kind":"locked","pending_save":false})");
  EXPECT_EQ(second.call(R"({"op":"approve-device-recovery","code":"tnd1-aaaa-aaaa-aaaa-aaaa"})"),
            "error: This device cannot approve others until its own private data is available.");
  // A wrong secret (of the right form) changes nothing.
  std::string wrong = secret;
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(second.call(R"({"op":"recover-credentials","secret":")" + wrong + R"("})"),
            "error: That recovery secret is not correct. Nothing was changed.");
  EXPECT_EQ(second.call(R"({"op":"recovery-status"})"),
            R"({"kind":"locked","pending_save":false})");

  // The second device asks the first for the key.
  const auto before = std::chrono::system_clock::now();
  const std::string waiting = second.call(R"({"op":"begin-device-recovery","device_name":"Mac"})");
  EXPECT_EQ(member(waiting, "kind"), "waiting");
  EXPECT_EQ(member(waiting, "device_name"), "Mac");
  const std::string code = member(waiting, "code");
  ASSERT_TRUE(std::regex_match(code, std::regex("tnd1-([0-9a-z]{4}-){3}[0-9a-z]{4}"))) << code;
  const auto expires = std::stoll(member(waiting, "expires_at"));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(expires, now + 599);
  EXPECT_LE(expires, now + 602);
  EXPECT_EQ(second.status_member("device_recovery"), waiting);
  EXPECT_EQ(second.call(R"({"op":"device-recovery-status"})"), waiting);

  // The waiting device's change wait is held until the approval.
  auto token = node::ipc::ChangeWait::connect(second.profile, std::nullopt);
  ASSERT_TRUE(token);
  auto current = std::move(*token).receive();
  ASSERT_TRUE(current);
  auto wait = node::ipc::ChangeWait::connect(second.profile, *current);
  ASSERT_TRUE(wait);

  EXPECT_EQ(first.call(R"({"op":"inspect-device-recovery","code":"tnd1-0000-0000-0000-0000"})"),
            "error: No device recovery request has this code. Check the code shown on your "
            "other device.");
  EXPECT_EQ(
      second.call(R"({"op":"inspect-device-recovery","code":")" + code + R"("})"),
      "error: This code belongs to this device's own request. Enter it on an enrolled device.");
  const std::string inspected =
      first.call(R"({"op":"inspect-device-recovery","code":"  )" + code + R"( "})");
  EXPECT_EQ(inspected, R"({"kind":"waiting","device_name":"Mac","expires_at":)" +
                           std::to_string(expires) + "}");
  EXPECT_EQ(
      first.call(R"({"op":"approve-device-recovery","code":")" + code + R"("})"),
      R"({"kind":"approved","device_name":"Mac","expires_at":)" + std::to_string(expires) + "}");

  auto woken = std::move(*wait).receive();
  ASSERT_TRUE(woken) << woken.error().message();
  EXPECT_GT(woken->sequence, current->sequence);
  EXPECT_EQ(second.status_member("device_recovery"), R"({"kind":"ready","pending_save":false})");
  EXPECT_EQ(second.call(R"({"op":"recovery-status"})"), R"({"kind":"ready","pending_save":false})");
  // Approved once; the code cannot be used again.
  EXPECT_EQ(
      member(first.call(R"({"op":"approve-device-recovery","code":")" + code + R"("})"), "kind"),
      "approved");

  // A third device restores the key with the secret instead, typed
  // loosely.
  Device third(dir_.path(), "p3", network());
  third.sign_in("ann@example.com");
  ASSERT_FALSE(HasFailure());
  std::string typed;
  for (char c : secret) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  EXPECT_EQ(third.call(R"({"op":"recover-credentials","secret":")" + typed + R"("})"),
            R"({"kind":"ready","pending_save":false})");
}

TEST_P(AccountsAcrossProfiles, WrongCodesAndRefusedInputs) {
  Device device(dir_.path(), "p1", network());
  EXPECT_EQ(device.call(R"({"op":"sign-in","code":"12345678"})"),
            "error: No sign-in code was requested on this device. Request a code first.");
  for (const char* email : {"", "ann", "@example.com", "ann@", "a@b@c", "a b@c"}) {
    EXPECT_EQ(device.call(R"({"op":"request-code","email":")" + std::string(email) + R"("})"),
              "error: Enter a valid email address.")
        << email;
  }
  EXPECT_EQ(device.call(R"({"op":"request-code","email":")" + std::string(251, 'a') + R"(@b.c"})"),
            "error: Enter a valid email address.");
  ASSERT_EQ(device.call(R"({"op":"request-code","email":"bo@example.com"})"),
            R"({"code_sent":true})");
  const std::string code = device.logged_code("bo@example.com");
  ASSERT_EQ(code.size(), 8u);
  for (const char* malformed : {"1234567", "123456789", "1234567a", "\uff11\uff12\uff13\uff14"}) {
    EXPECT_EQ(device.call(R"({"op":"sign-in","code":")" + std::string(malformed) + R"("})"),
              "error: Enter the eight-digit code from the email.");
  }
  const std::string wrong = code == "00000000" ? "11111111" : "00000000";
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(device.call(R"({"op":"sign-in","code":")" + wrong + R"("})"),
              "error: That sign-in code is not correct. Check the email and try again.");
  }
  // The fifth wrong code uses the last attempt; the right one is then
  // refused too. Attempts survive a restart.
  EXPECT_EQ(device.call(R"({"op":"sign-in","code":")" + wrong + R"("})"),
            "error: Too many wrong sign-in codes. Request a new code.");
  device.process->signal(SIGKILL);
  device.start();
  EXPECT_EQ(device.call(R"({"op":"sign-in","code":")" + code + R"("})"),
            "error: Too many wrong sign-in codes. Request a new code.");
  EXPECT_EQ(device.status_member("enrolled"), "false");
  // A new code starts over.
  device.sign_in("bo@example.com");
  EXPECT_EQ(device.status_member("enrolled"), "true");
  EXPECT_EQ(device.call(R"({"op":"request-code","email":"other@example.com"})"),
            "error: This device is already signed in to another account.");
  EXPECT_EQ(device.call(R"({"op":"set-display-name","name":" Bo"})"),
            "error: display name must contain 1\u2013256 UTF-8 bytes without surrounding "
            "whitespace or control characters");
  EXPECT_EQ(device.call(R"({"op":"begin-device-recovery","device_name":""})"),
            "error: device name must contain 1\u2013256 UTF-8 bytes without surrounding "
            "whitespace or control characters");
  EXPECT_EQ(device.call(R"({"op":"recover-credentials","secret":"not a secret"})"),
            "error: A recovery secret has 24 letters and digits in six groups of four.");
}

// A reply is sent only after its commit: killing the service right after
// the reply loses nothing, on either side of an approval.
TEST_P(AccountsAcrossProfiles, AKilledServiceLosesNothingAcknowledged) {
  Device first(dir_.path(), "p1", network());
  Device second(dir_.path(), "p2", network());
  const std::string volume = member(first.call(R"({"op":"create-volume","name":"Home"})"), "id");
  first.sign_in("cy@example.com");
  ASSERT_EQ(first.call(R"({"op":"set-display-name","name":"Cy"})"), R"({"display_name":"Cy"})");
  first.process->signal(SIGKILL);
  static_cast<void>(first.process->wait());
  first.start();
  EXPECT_EQ(first.status_member("account_profile"), R"({"display_name":"Cy","initialized":true})");
  EXPECT_EQ(first.call(R"({"op":"recovery-status"})"), R"({"kind":"setup","pending_save":true})");
  // What the profile owned before signing in is the account's now.
  EXPECT_EQ(member(first.call(R"({"op":"label-volume","volume":")" + volume + R"(","label":"L"})"),
                   "error"),
            "<missing>");

  second.sign_in("cy@example.com");
  const std::string code =
      member(second.call(R"({"op":"begin-device-recovery","device_name":"Mac"})"), "code");
  second.process->signal(SIGKILL);
  static_cast<void>(second.process->wait());
  // Approved while the waiting device's service is not running: it picks
  // the approval up when it starts again.
  ASSERT_EQ(
      member(first.call(R"({"op":"approve-device-recovery","code":")" + code + R"("})"), "kind"),
      "approved");
  first.process->signal(SIGKILL);
  static_cast<void>(first.process->wait());
  second.start();
  EXPECT_EQ(second.status_member("device_recovery"), R"({"kind":"ready","pending_save":false})");
  EXPECT_EQ(second.call(R"({"op":"recovery-status"})"), R"({"kind":"setup","pending_save":true})");
}

TEST_P(AccountsAcrossProfiles, TwoServicesWritingAtOnceBothSucceed) {
  Device a(dir_.path(), "p1", network());
  Device b(dir_.path(), "p2", network());
  a.sign_in("a@example.com");
  b.sign_in("b@example.com");
  ASSERT_FALSE(HasFailure());
  constexpr int kWrites = 40;
  std::vector<std::string> failures;
  std::mutex mutex;
  auto writer = [&](const Device& d, const std::string& prefix) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      const std::string reply = d.call(R"({"op":"set-display-name","name":")" + name + R"("})");
      if (member(reply, "display_name") != name) {
        std::lock_guard lock(mutex);
        failures.push_back(reply);
      }
    }
  };
  std::thread ta(writer, std::cref(a), "A");
  std::thread tb(writer, std::cref(b), "B");
  ta.join();
  tb.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(a.status_member("account_profile"), R"({"display_name":"A39","initialized":true})");
  EXPECT_EQ(b.status_member("account_profile"), R"({"display_name":"B39","initialized":true})");
  if (GetParam() == Backend::Sqlite) {
    auto db = Database::open(network() / "network.sqlite3");
    ASSERT_TRUE(db);
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step());
    EXPECT_EQ(check->text(0), "ok");
  }
}

// An approval reaches a device whose settling finds the network's write
// lock taken (held here by the test, as another service's write would):
// the device keeps answering meanwhile, and installs the key once the lock
// is free, without another change to wake it. The device's service is
// stopped until the lock is held, so that it cannot settle before.
TEST_P(AccountsAcrossProfiles, ASettleThatFindsTheNetworkBusyIsTriedAgain) {
  Device first(dir_.path(), "p1", network());
  Device second(dir_.path(), "p2", network());
  first.sign_in("eve@example.com");
  second.sign_in("eve@example.com");
  ASSERT_FALSE(HasFailure());
  const std::string code =
      member(second.call(R"({"op":"begin-device-recovery","device_name":"Mac"})"), "code");

  second.process->signal(SIGSTOP);
  ASSERT_EQ(
      member(first.call(R"({"op":"approve-device-recovery","code":")" + code + R"("})"), "kind"),
      "approved");
  auto held = open_network(network_);
  ASSERT_TRUE(held) << held.error();
  auto tx = (*held)->begin_write();
  ASSERT_TRUE(tx && *tx) << (tx ? "" : tx.error());
  second.process->signal(SIGCONT);

  // Deadlines here only end a test that would otherwise hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file(second.log).find(std::string(kSettleBusyLine)) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << read_file(second.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(member(second.status_member("device_recovery"), "kind"), "approved");
  tx->reset();

  std::string recovery;
  while ((recovery = second.status_member("device_recovery")) !=
         R"({"kind":"ready","pending_save":false})") {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << recovery << read_file(second.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(second.call(R"({"op":"recovery-status"})"), R"({"kind":"setup","pending_save":true})");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountsAcrossProfiles, kBothBackends, backend_name);

// In-process, with the clock in the test's hands.
class AccountClock : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      fs::create_directories(dir_.path() / name);
      auto svc = Service::open(dir_.path() / name, dir_.path() / "n");
      ASSERT_TRUE(svc) << svc.error();
      (*svc)->context().now = [this] { return now_; };
      services_.push_back(std::move(*svc));
    }
  }
  std::string run(std::size_t i, const std::string& request) {
    auto handled = services_[i]->dispatcher().handle_payload(request);
    const auto& outcome = std::get<Outcome>(handled.step);
    return outcome ? *outcome : "error: " + outcome.error();
  }
  std::string pending_code(std::size_t i) {
    auto& network = dynamic_cast<SqliteNetwork&>(services_[i]->network());
    auto st = network.db().prepare("SELECT code FROM sign_in_codes WHERE device = ?1");
    st->bind(1, services_[i]->context().device.id);
    return st->step().value_or(Row::Done) == Row::Ready ? std::string(st->text(0)) : "";
  }
  void sign_in(std::size_t i) {
    ASSERT_EQ(run(i, R"({"op":"request-code","email":"d@e"})"), R"({"code_sent":true})");
    ASSERT_EQ(run(i, R"({"op":"sign-in","code":")" + pending_code(i) + R"("})"),
              R"({"signed_in":true})");
  }

  TempDir dir_;
  std::int64_t now_ = 1'800'000'000;
  std::vector<std::unique_ptr<Service>> services_;
};

TEST_F(AccountClock, CodesAndRequestsExpireAfterTenMinutes) {
  ASSERT_EQ(run(0, R"({"op":"request-code","email":"d@e"})"), R"({"code_sent":true})");
  now_ += 600;
  EXPECT_EQ(run(0, R"({"op":"sign-in","code":")" + pending_code(0) + R"("})"),
            "error: That sign-in code has expired. Request a new code.");
  now_ -= 1;
  EXPECT_EQ(run(0, R"({"op":"sign-in","code":")" + pending_code(0) + R"("})"),
            R"({"signed_in":true})");
  sign_in(1);

  const std::string waiting = run(1, R"({"op":"begin-device-recovery","device_name":"Mac"})");
  const std::string code = member(waiting, "code");
  now_ += 599;
  EXPECT_EQ(member(run(0, R"({"op":"inspect-device-recovery","code":")" + code + R"("})"), "kind"),
            "waiting");
  now_ += 1;
  EXPECT_EQ(run(1, R"({"op":"device-recovery-status"})"), R"({"kind":"expired"})");
  EXPECT_EQ(member(run(0, R"({"op":"approve-device-recovery","code":")" + code + R"("})"), "kind"),
            "expired");
  EXPECT_EQ(run(1, R"({"op":"recovery-status"})"), R"({"kind":"locked","pending_save":false})");

  // A new request replaces the old; canceling it is final for the code.
  const std::string again =
      member(run(1, R"({"op":"begin-device-recovery","device_name":"Mac"})"), "code");
  EXPECT_EQ(run(1, R"({"op":"cancel-device-recovery"})"), R"({"kind":"canceled"})");
  EXPECT_EQ(run(1, R"({"op":"device-recovery-status"})"), R"({"kind":"canceled"})");
  EXPECT_EQ(member(run(0, R"({"op":"approve-device-recovery","code":")" + again + R"("})"), "kind"),
            "canceled");
}

// Should the profile lose its copy of the account key (its commit failing
// after the network's), the first device makes the same key again rather
// than leaving the account with a key nobody holds.
TEST_F(AccountClock, TheFirstDeviceMakesItsAccountKeyAgain) {
  sign_in(0);
  ASSERT_TRUE(
      services_[0]->context().db.exec("DELETE FROM meta WHERE key = 'account_private_key'"));
  EXPECT_EQ(run(0, R"({"op":"recovery-status"})"), R"({"kind":"setup","pending_save":true})");
  const std::string secret = member(run(0, R"({"op":"prepare-recovery"})"), "secret");
  ASSERT_EQ(run(0, R"({"op":"save-recovery"})"), R"({"kind":"ready","pending_save":false})");
  sign_in(1);
  EXPECT_EQ(run(1, R"({"op":"recovery-status"})"), R"({"kind":"locked","pending_save":false})");
  EXPECT_EQ(run(1, R"({"op":"recover-credentials","secret":")" + secret + R"("})"),
            R"({"kind":"ready","pending_save":false})");
}

// Restoring the key with the secret writes the profile only, so it goes
// ahead while another service holds the network's write lock (here the
// test, on a connection of its own).
TEST_F(AccountClock, RecoveringWithTheSecretTakesNoNetworkLock) {
  sign_in(0);
  const std::string secret = member(run(0, R"({"op":"prepare-recovery"})"), "secret");
  ASSERT_EQ(run(0, R"({"op":"save-recovery"})"), R"({"kind":"ready","pending_save":false})");
  sign_in(1);
  auto other = SqliteNetwork::open(dir_.path() / "n");
  ASSERT_TRUE(other) << other.error();
  auto held = (*other)->begin_write();
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(run(1, R"({"op":"recover-credentials","secret":")" + secret + R"("})"),
            R"({"kind":"ready","pending_save":false})");
}

// A backup is read only at the cost it is written with: a network file
// naming a dearer derivation is refused before any work, not run.
TEST_F(AccountClock, ARecoveryBackupOfAnotherCostIsRefusedUnread) {
  sign_in(0);
  const std::string secret = member(run(0, R"({"op":"prepare-recovery"})"), "secret");
  ASSERT_EQ(run(0, R"({"op":"save-recovery"})"), R"({"kind":"ready","pending_save":false})");
  sign_in(1);
  auto& network = dynamic_cast<SqliteNetwork&>(services_[1]->network());
  for (const char* cost : {"kdf_log_n = 16", "kdf_r = 16", "kdf_p = 2"}) {
    ASSERT_TRUE(
        network.db().exec("UPDATE recovery_backups SET kdf_log_n = 15, kdf_r = 8, kdf_p = 1"));
    ASSERT_TRUE(network.db().exec(("UPDATE recovery_backups SET " + std::string(cost)).c_str()));
    EXPECT_EQ(run(1, R"({"op":"recover-credentials","secret":")" + secret + R"("})"),
              "error: the recovery backup's key derivation is out of range")
        << cost;
  }
  ASSERT_TRUE(
      network.db().exec("UPDATE recovery_backups SET kdf_log_n = 15, kdf_r = 8, kdf_p = 1"));
  EXPECT_EQ(run(1, R"({"op":"recover-credentials","secret":")" + secret + R"("})"),
            R"({"kind":"ready","pending_save":false})");
}

}  // namespace
}  // namespace tovanel::service::testing
