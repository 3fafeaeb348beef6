// Two profiles' services on one network, as two people (or two devices)
// on one machine: a session shared from one is joined from the other, and
// both then see, and change, one app state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "network_backend.h"
#include "package/bundle_writer.h"
#include "service/operations/session_operations.h"
#include "service_process.h"
#include "view_texts.h"

namespace tovanel::service::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Run against both backends: an embedded network directory and a
// PostgreSQL database.
class SharingTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    network_ = network_location(GetParam(), dir_.path());
    ASSERT_FALSE(network_.empty());
    for (int i = 0; i < 2; ++i) {
      profiles_[i] = dir_.path() / ("p" + std::to_string(i));
      services_[i].emplace(profiles_[i], dir_.path() / ("p" + std::to_string(i) + ".log"),
                           network_);
      ASSERT_TRUE(services_[i]->wait_ready()) << "service " << i;
    }
  }

  // The reply as compact JSON, or "error: <message>".
  std::string call(int who, const std::string& request) const {
    auto decoded = node::decode_request(request);
    if (!decoded) return "decode error: " + decoded.error().to_string();
    auto reply = node::ipc::call(profiles_[who], *decoded);
    if (!reply) return "error: " + reply.error().message();
    return json::encode(reply->root());
  }

  static std::string member(const std::string& reply, const char* name) {
    auto doc = json::Document::parse(reply);
    if (!doc) return "<not json: " + reply + ">";
    const json::Value* v = doc->root().find(name);
    if (v == nullptr) return "<missing>";
    return v->is_string() ? std::string(v->string()) : json::encode(*v);
  }

  static std::string bytes(const std::string& text) {
    std::string out = "[";
    for (unsigned char c : text) out += std::to_string(c) + ",";
    if (out.size() > 1) out.pop_back();
    return out + "]";
  }

  // Adds a task to a Shared TODO session through profile `who`.
  std::string add_task(int who, const std::string& session, const std::string& text) const {
    return call(who, R"({"op":"input","session":")" + session + R"(","kind":3,"target":1,"data":)" +
                         bytes(text) + "}");
  }

  static std::vector<std::string> tasks(const std::string& presentation) {
    std::vector<std::string> out;
    for (const auto& item : view_items(presentation)) {
      if (item.kind == ViewItem::Kind::Checkbox) out.push_back(item.text);
    }
    return out;
  }

  // Signs profile `who` in with the code its service logged.
  void sign_in(int who, const std::string& email) const {
    ASSERT_EQ(call(who, R"({"op":"request-code","email":")" + email + R"("})"),
              R"({"code_sent":true})");
    std::ifstream in(dir_.path() / ("p" + std::to_string(who) + ".log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string marker = "sign-in code for " + email + ": ";
    const auto at = log.rfind(marker);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string code = log.substr(at + marker.size(), 8);
    ASSERT_EQ(call(who, R"({"op":"sign-in","code":")" + code + R"("})"), R"({"signed_in":true})");
  }

  std::string token(int who) const { return call(who, R"({"op":"wait-changes","after":null})"); }

  // A change wait on profile `who`'s service, after `after`, answered on
  // another thread.
  std::future<std::string> waiter(int who, const std::string& after) const {
    return std::async(std::launch::async, [this, who, after] {
      return call(who, R"({"op":"wait-changes","after":)" + after + "}");
    });
  }

  // A Shared TODO session of profile 0's own on a root named `root_name`.
  std::string own_todo_session(const std::string& root_name) {
    // The Shared TODO's build identifier comes from its example session.
    const std::string joined =
        call(0, R"({"op":"join","invitation":"session:)" + std::string(kExampleCode) + R"("})");
    const std::string build = member(joined, "resolved_build_id");
    const std::string root =
        member(call(0, R"({"op":"create-volume","name":")" + root_name + R"("})"), "id");
    return member(call(0, R"({"op":"create-build-session","build":")" + build + R"(","root":")" +
                              root + R"("})"),
                  "id");
  }

  // A bundle of an app named `name` in the test's directory; `access` is
  // the personal access it declares, if any.
  std::string bundle(const char* name, std::uint8_t payload, const char* access = nullptr) const {
    const auto path = dir_.path() / (std::string(name) + std::to_string(payload) + ".tnapp");
    package::BundleWriter writer(name);
    writer.payload({payload});
    if (access != nullptr)
      writer.resource("personal-access", {access, access + std::strlen(access)});
    EXPECT_TRUE(writer.write_file(path.string()));
    return path.string();
  }

  TempDir dir_;
  fs::path network_;
  std::array<fs::path, 2> profiles_;
  std::array<std::optional<ServiceProcess>, 2> services_;
};

TEST_P(SharingTest, ASessionSharedFromOneProfileIsJoinedAndChangedFromTheOther) {
  const std::string id = own_todo_session("Groceries");
  ASSERT_EQ(id.size(), 64u);
  const std::string started = call(0, R"({"op":"start-run","session":")" + id + R"("})");
  const std::string link = member(started, "invitation");
  EXPECT_EQ(member(call(0, R"({"op":"invitation","session":")" + id + R"("})"), "invitation"),
            link);
  add_task(0, id, "milk");

  // The other profile previews the link with the session's details.
  const std::string preview =
      call(1, R"({"op":"preview-invitation","invitation":")" + link + R"("})");
  EXPECT_EQ(member(preview, "session"), id);
  EXPECT_EQ(member(preview, "retained"), "false");
  EXPECT_EQ(member(member(preview, "received"), "root_name"), "Groceries");
  EXPECT_EQ(member(member(preview, "received"), "session"), member(started, "session"));
  EXPECT_EQ(member(call(1, R"({"op":"status"})"), "invitation_status"),
            R"({"session":")" + id + R"(","state":{"kind":"ready"}})");
  // Knowing the identifier is not enough to join: the code comes from the link.
  EXPECT_EQ(call(1, R"({"op":"start-join","session":")" + std::string(64, '0') + R"("})"),
            "error: this session is not available in the development service");

  EXPECT_EQ(call(1, R"({"op":"start-join","session":")" + id + R"("})"),
            R"({"transfer":{"kind":"complete","session":")" + id + R"("}})");
  const std::string there = call(1, R"({"op":"start-run","session":")" + id + R"("})");
  EXPECT_EQ(tasks(there), std::vector<std::string>{"milk"});
  EXPECT_EQ(member(there, "session"), member(started, "session")) << "one record everywhere";
  EXPECT_EQ(member(there, "invitation"), link);
  EXPECT_EQ(member(call(1, R"({"op":"status"})"), "invitations"), "[]");
  const std::string status = call(1, R"({"op":"status"})");
  EXPECT_NE(status.find(R"("name":"Groceries")"), std::string::npos) << status;

  // A change made in either profile wakes the other's waiter, and shows in
  // its next frame.
  for (int writer : {1, 0}) {
    const int reader = 1 - writer;
    const std::string before = token(reader);
    auto waiting = waiter(reader, before);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto sent = Clock::now();
    add_task(writer, id, writer == 1 ? "eggs" : "bread");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto woke = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    EXPECT_NE(waiting.get(), before);
    EXPECT_LT(woke.count(), 2000);
  }
  const std::vector<std::string> all = {"milk", "eggs", "bread"};
  EXPECT_EQ(tasks(call(0, R"({"op":"frame","session":")" + id + R"("})")), all);
  EXPECT_EQ(tasks(call(1, R"({"op":"frame","session":")" + id + R"("})")), all);

  // A killed and restarted service still shares the same state.
  services_[1].reset();
  services_[1].emplace(profiles_[1], dir_.path() / "p1.log", network_);
  ASSERT_TRUE(services_[1]->wait_ready());
  EXPECT_EQ(tasks(call(1, R"({"op":"start-run","session":")" + id + R"("})")), all);
}

TEST_P(SharingTest, TheCreatorsAccountReachesTheSharedRecordOnceSignedIn) {
  const std::string id = own_todo_session("Plans");
  const std::string link =
      member(call(0, R"({"op":"start-run","session":")" + id + R"("})"), "invitation");
  const std::string before = member(
      member(call(1, R"({"op":"preview-invitation","invitation":")" + link + R"("})"), "received"),
      "session");

  sign_in(0, "ann@example.com");
  const std::string mine =
      member(call(0, R"({"op":"frame","session":")" + id + R"("})"), "session");
  EXPECT_NE(member(mine, "creator"), member(before, "creator")) << "the profile's account changed";
  call(0, R"({"op":"stop","session":")" + id + R"("})");
  call(0, R"({"op":"start-run","session":")" + id + R"("})");
  const std::string after = member(
      member(call(1, R"({"op":"preview-invitation","invitation":")" + link + R"("})"), "received"),
      "session");
  EXPECT_EQ(after, mine);
  // A joining profile's own start never rewrites the creator's record.
  call(1, R"({"op":"start-join","session":")" + id + R"("})");
  call(1, R"({"op":"start-run","session":")" + id + R"("})");
  EXPECT_EQ(member(call(0, R"({"op":"frame","session":")" + id + R"("})"), "session"), mine);
}

TEST_P(SharingTest, TwoServicesWritingAtOnceLoseNothing) {
  const std::string id = own_todo_session("Team");
  const std::string link =
      member(call(0, R"({"op":"start-run","session":")" + id + R"("})"), "invitation");
  call(1, R"({"op":"join","invitation":")" + link + R"("})");
  call(1, R"({"op":"start-run","session":")" + id + R"("})");

  constexpr int kEach = 25;
  std::array<std::vector<std::string>, 2> failures;
  std::vector<std::thread> writers;
  for (int who = 0; who < 2; ++who) {
    writers.emplace_back([&, who] {
      for (int i = 0; i < kEach; ++i) {
        const std::string reply =
            add_task(who, id, "p" + std::to_string(who) + "-" + std::to_string(i));
        if (reply.starts_with("error")) failures[who].push_back(reply);
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_TRUE(failures[0].empty() && failures[1].empty())
      << failures[0].size() << failures[1].size();
  const auto listed = tasks(call(1, R"({"op":"frame","session":")" + id + R"("})"));
  EXPECT_EQ(listed.size(), 2u * kEach);
  EXPECT_EQ(listed, tasks(call(0, R"({"op":"frame","session":")" + id + R"("})")));
  for (int who = 0; who < 2; ++who) {
    for (int i = 0; i < kEach; ++i) {
      const std::string task = "p" + std::to_string(who) + "-" + std::to_string(i);
      EXPECT_NE(std::find(listed.begin(), listed.end(), task), listed.end()) << task;
    }
  }
}

TEST_P(SharingTest, AJoinedSessionFollowsTheBuildItsCreatorMovedItTo) {
  const std::string root = member(call(0, R"({"op":"create-volume","name":"Scores"})"), "id");
  const std::string id =
      member(call(0, R"({"op":"create-session","bundle":")" + bundle("Clicker", 1) +
                         R"(","root":")" + root + R"("})"),
             "id");
  const std::string link =
      member(call(0, R"({"op":"start-run","session":")" + id + R"("})"), "invitation");
  call(1, R"({"op":"join","invitation":")" + link + R"("})");
  EXPECT_EQ(view_texts(call(1, R"({"op":"start-run","session":")" + id + R"("})")).at(0),
            "Clicker");

  // The creator moves the session to a build that asks for personal access:
  // the joined profile reviews it before running it.
  const std::string moved =
      call(0, R"({"op":"update-session","session":")" + id + R"(","bundle":")" +
                  bundle("Clicker Plus", 2, "read") + R"("})");
  const std::string build = member(moved, "resolved_build_id");
  const std::string waiting = call(1, R"({"op":"frame","session":")" + id + R"("})");
  EXPECT_EQ(member(member(waiting, "update"), "kind"), "consent");
  EXPECT_EQ(member(member(waiting, "update"), "build_id"), build);
  EXPECT_EQ(view_texts(waiting).at(0), "Clicker");
  EXPECT_EQ(member(call(1, R"({"op":"check-updates","session":")" + id + R"("})"), "update"),
            member(waiting, "update"));
  EXPECT_EQ(view_texts(call(1, R"({"op":"frame","session":")" + id + R"("})")).at(0), "Clicker");

  // Reviewed there (nothing granted), the update installs, bundle and all.
  EXPECT_EQ(call(1, R"({"op":"personal-volumes","version":")" + build + R"("})"),
            R"({"version":")" + build + R"(","volumes":[],"grants":[]})");
  EXPECT_EQ(member(call(1, R"({"op":"select-personal-volumes","version":")" + build +
                               R"(","grants":[]})"),
                   "personal_volumes_selected"),
            "true");
  const std::string installed = call(1, R"({"op":"check-updates","session":")" + id + R"("})");
  EXPECT_EQ(member(installed, "update"), "null");
  EXPECT_EQ(view_texts(installed).at(0), "Clicker Plus");
  EXPECT_EQ(member(installed, "session"),
            member(call(0, R"({"op":"frame","session":")" + id + R"("})"), "session"));
}

// Two devices of one account keep one session. The one whose copy is older
// than the other's update (it joined and ran the session before) never
// puts the old build back by handing out the link, starting or checking
// for updates: it follows the update instead. A build chosen on it from
// then on does reach the other.
TEST_P(SharingTest, ADevicesOlderCopyNeverUndoesAnotherDevicesUpdate) {
  sign_in(0, "ann@example.com");
  sign_in(1, "ann@example.com");
  ASSERT_FALSE(HasFailure());
  const std::string root = member(call(0, R"({"op":"create-volume","name":"Scores"})"), "id");
  const std::string id =
      member(call(0, R"({"op":"create-session","bundle":")" + bundle("Clicker", 1) +
                         R"(","root":")" + root + R"("})"),
             "id");
  const std::string link =
      member(call(0, R"({"op":"start-run","session":")" + id + R"("})"), "invitation");
  ASSERT_EQ(member(call(1, R"({"op":"join","invitation":")" + link + R"("})"), "id"), id);
  ASSERT_EQ(view_texts(call(1, R"({"op":"start-run","session":")" + id + R"("})")).at(0),
            "Clicker");

  const auto moves = [&](int who, const char* name, std::uint8_t payload) {
    return member(call(who, R"({"op":"update-session","session":")" + id + R"(","bundle":")" +
                                bundle(name, payload) + R"("})"),
                  "resolved_build_id");
  };
  const auto build_of = [](const std::string& presentation) {
    return member(member(presentation, "session"), "resolved_build_id");
  };
  const std::string plus = moves(0, "Clicker Plus", 2);
  ASSERT_EQ(plus.size(), 64u);

  EXPECT_EQ(member(call(1, R"({"op":"invitation","session":")" + id + R"("})"), "invitation"),
            link);
  const std::string running = call(1, R"({"op":"start-run","session":")" + id + R"("})");
  EXPECT_EQ(member(member(running, "update"), "kind"), "available");
  EXPECT_EQ(member(member(running, "update"), "build_id"), plus);
  const std::string creator = call(0, R"({"op":"check-updates","session":")" + id + R"("})");
  EXPECT_EQ(build_of(creator), plus);
  EXPECT_EQ(member(creator, "update"), "null");
  EXPECT_EQ(view_texts(creator).at(0), "Clicker Plus");

  const std::string followed = call(1, R"({"op":"check-updates","session":")" + id + R"("})");
  EXPECT_EQ(view_texts(followed).at(0), "Clicker Plus");
  EXPECT_EQ(member(followed, "session"), member(creator, "session"));
  EXPECT_EQ(member(followed, "update"), "null");

  // Each device moving the session in turn, the other always follows the
  // latest, whichever copy it moved from.
  const std::string pro = moves(1, "Clicker Pro", 3);
  EXPECT_EQ(build_of(call(0, R"({"op":"check-updates","session":")" + id + R"("})")), pro);
  const std::string max = moves(0, "Clicker Max", 4);
  const std::string ultra = moves(1, "Clicker Ultra", 5);
  call(0, R"({"op":"stop","session":")" + id + R"("})");
  const std::string restarted = call(0, R"({"op":"start-run","session":")" + id + R"("})");
  EXPECT_EQ(build_of(restarted), ultra) << "not " << max;
  EXPECT_EQ(view_texts(restarted).at(0), "Clicker Ultra");
  EXPECT_EQ(build_of(call(1, R"({"op":"frame","session":")" + id + R"("})")), ultra);
}

// Forgetting a joined session leaves its creator's root in the joining
// profile's store, but never among its personal volumes: no build of its
// can be granted access to the creator's data.
TEST_P(SharingTest, AForgottenJoinedSessionsRootIsNeverPersonal) {
  const auto bundle = dir_.path() / "clicker.tnapp";
  ASSERT_TRUE(package::BundleWriter("Clicker").payload({1}).write_file(bundle.string()));
  const std::string root = member(call(0, R"({"op":"create-volume","name":"Scores"})"), "id");
  const std::string session = call(0, R"({"op":"create-session","bundle":")" + bundle.string() +
                                          R"(","root":")" + root + R"("})");
  const std::string id = member(session, "id");
  const std::string build = member(session, "resolved_build_id");
  const std::string link =
      member(call(0, R"({"op":"invitation","session":")" + id + R"("})"), "invitation");
  ASSERT_EQ(member(call(1, R"({"op":"join","invitation":")" + link + R"("})"), "id"), id);
  const std::string own = member(call(1, R"({"op":"create-volume","name":"Mine"})"), "id");
  ASSERT_EQ(member(call(1, R"({"op":"forget-session","session":")" + id + R"("})"), "forgotten"),
            id);

  EXPECT_EQ(call(1, R"({"op":"personal-volumes","version":")" + build + R"("})"),
            R"({"version":")" + build + R"(","volumes":[{"id":")" + own +
                R"(","name":"Mine"}],"grants":[]})");
  EXPECT_EQ(call(1, R"({"op":"select-personal-volumes","version":")" + build +
                        R"(","grants":[{"volume":")" + root + R"(","write":true}]})"),
            "error: volume is not one of your personal volumes");
  // The creator's session, root and all, is untouched.
  EXPECT_EQ(view_texts(call(0, R"({"op":"start-run","session":")" + id + R"("})")).at(0),
            "Clicker");
}

TEST_P(SharingTest, TheExampleIsOneListForEveryProfile) {
  const std::string link = "https://tovanel.app/s#" + std::string(kExampleCode);
  const std::string id = member(call(0, R"({"op":"join","invitation":")" + link + R"("})"), "id");
  call(0, R"({"op":"start-run","session":")" + id + R"("})");
  add_task(0, id, "say hello");

  const std::string preview =
      call(1, R"({"op":"preview-invitation","invitation":")" + link + R"("})");
  EXPECT_EQ(member(member(preview, "received"), "root_name"), std::string(kExampleName));
  EXPECT_EQ(call(1, R"({"op":"start-join","session":")" + id + R"("})"),
            R"({"transfer":{"kind":"complete","session":")" + id + R"("}})");
  EXPECT_EQ(tasks(call(1, R"({"op":"start-run","session":")" + id + R"("})")),
            std::vector<std::string>{"say hello"});
}

TEST_P(SharingTest, AnAppThatIsNotBuiltInTravelsWithItsSession) {
  const auto bundle = dir_.path() / "clicker.tnapp";
  ASSERT_TRUE(package::BundleWriter("Clicker").payload({1, 2, 3}).write_file(bundle.string()));
  const std::string root = member(call(0, R"({"op":"create-volume","name":"Scores"})"), "id");
  const std::string session = call(0, R"({"op":"create-session","bundle":")" + bundle.string() +
                                          R"(","root":")" + root + R"("})");
  const std::string id = member(session, "id");
  const std::string link =
      member(call(0, R"({"op":"invitation","session":")" + id + R"("})"), "invitation");
  fs::remove(bundle);

  EXPECT_EQ(member(call(1, R"({"op":"join","invitation":")" + link + R"("})"), "resolved_build_id"),
            member(session, "resolved_build_id"));
  const std::string frame = call(1, R"({"op":"start-run","session":")" + id + R"("})");
  EXPECT_EQ(view_texts(frame).at(0), "Clicker");
  // The bundle is in the joining profile's own builds now (the desktop
  // reads its name and icon there).
  EXPECT_TRUE(fs::exists(profiles_[1] / "builds" / member(session, "resolved_build_id")));
}

// Importing a large bundle (copying, hashing and syncing it) holds no lock
// of the network's: while profile 0's service is stopped in the middle of
// its copy, seen by the copy's temporary file, profile 1's service still
// writes to the network. Stopping the importer there makes "meanwhile"
// certain without timing anything.
TEST_P(SharingTest, AnImportInProgressKeepsNoOtherServiceWaiting) {
  const std::string root = member(call(0, R"({"op":"create-volume","name":"Big"})"), "id");
  const fs::path builds = profiles_[0] / "builds";
  auto importing = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(builds, ec)) {
      if (entry.path().filename().string().starts_with(".import-")) return true;
    }
    return false;
  };
  bool caught = false;
  // The copy is caught in the act nearly always on the first try; another
  // bundle (another build) is imported should it finish unseen.
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    const fs::path bundle = dir_.path() / ("big" + std::to_string(attempt) + ".tnapp");
    std::vector<std::uint8_t> payload(std::size_t{64} << 20);
    std::uint32_t x = 1 + static_cast<std::uint32_t>(attempt);
    for (auto& byte : payload) {
      x = x * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    ASSERT_TRUE(
        package::BundleWriter("Big").payload(std::move(payload)).write_file(bundle.string()));
    auto created = std::async(std::launch::async, [&] {
      return call(0, R"({"op":"create-session","bundle":")" + bundle.string() + R"(","root":")" +
                         root + R"("})");
    });
    while (created.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (!importing()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      services_[0]->signal(SIGSTOP);
      // Still there once stopped: the copy is under way, frozen.
      caught = importing();
      if (caught) {
        EXPECT_EQ(call(1, R"({"op":"request-code","email":"meanwhile@example.com"})"),
                  R"({"code_sent":true})");
      }
      services_[0]->signal(SIGCONT);
      break;
    }
    const std::string session = created.get();
    EXPECT_EQ(member(session, "resolved_build_id").size(), 64u) << session;
  }
  EXPECT_TRUE(caught) << "the import was never seen under way";
}

INSTANTIATE_TEST_SUITE_P(Backends, SharingTest, kBothBackends, backend_name);

}  // namespace
}  // namespace tovanel::service::testing
