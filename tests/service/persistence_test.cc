// Durability: what the service acknowledged survives a restart, a SIGKILL in
// the middle of a burst of writes, and an older database schema.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "package/bundle_writer.h"
#include "service/server/service.h"
#include "service/store/database.h"
#include "service/store/schema_migration.h"
#include "service_process.h"
#include "view_texts.h"

namespace tovanel::service::testing {
namespace {

using namespace std::chrono_literals;

// Unwraps a call result; on error it records a non-fatal failure and returns a document parsed
// from "null", so the test keeps running and its later checks fail instead of the test aborting
// here.
json::Document must(node::ipc::Result<json::Document> r) {
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return *json::Document::parse("null");
  }
  return std::move(*r);
}

// Yields an empty string when the member is absent; unlike text_of_value below, it does not check
// that the member is a string before reading it.
std::string text_of(const json::Document& doc, const char* member) {
  const json::Value* v = doc.root().find(member);
  return v != nullptr ? std::string(v->string()) : std::string();
}

std::string text_of_value(const json::Value& object, const char* member) {
  const json::Value* v = object.find(member);
  return v != nullptr && v->is_string() ? std::string(v->string()) : std::string();
}

// Each test gets the fixture's fresh temporary profile with a service already started and ready;
// start() can be called again to respawn the service on the same profile.
class PersistenceTest : public ServiceTest {};

TEST_F(PersistenceTest, PublishedAppAndItsStateSurviveARestart) {
  auto volume = must(node::ipc::call(profile_, node::CreateVolume{"Team"}));
  auto root = *store::Id::parse(text_of(volume, "id"));
  auto deployment = must(node::ipc::call(profile_, node::CreateDeployment{root, "Counter"}));
  auto deployment_id = *store::Id::parse(text_of(deployment, "id"));
  const auto bundle = dir_.path() / "counter.tnapp";
  ASSERT_TRUE(package::BundleWriter("Counter").payload({1, 2, 3}).write_file(bundle.string()));
  must(node::ipc::call(profile_, node::PublishDeployment{bundle.string(), deployment_id, "first"}));
  auto session = must(node::ipc::call(profile_, node::CreateDeploymentSession{deployment_id}));
  const std::string id = text_of(session, "id");
  must(node::ipc::call(profile_, node::StartRun{id}));
  // The clicked frame must show "Count: 1" before the restart; otherwise the later check could
  // pass on state that was never written.
  auto clicked = must(node::ipc::call(profile_, node::Input{id, 2, 1, {}}));
  EXPECT_TRUE(has_text(view_texts(json::encode(clicked.root())), "Count: 1"));

  // SIGTERM lets the service shut down normally; start() then resets the old process and spawns a
  // new one on the same profile, waiting for its readiness line.
  service_->signal(SIGTERM);
  ASSERT_TRUE(service_->wait());
  start();

  // No StartRun after the restart: the frame must come from the persisted session and run state
  // alone.
  auto frame = must(node::ipc::call(profile_, node::Frame{id}));
  auto texts = view_texts(json::encode(frame.root()));
  EXPECT_TRUE(has_text(texts, "Counter"));
  EXPECT_TRUE(has_text(texts, "Count: 1"));
  const std::string status = call(node::Status{});
  EXPECT_NE(status.find(id), std::string::npos);
  EXPECT_NE(status.find(R"({"id":")" + root.to_string() + R"(","name":"Team"})"),
            std::string::npos);
  EXPECT_NE(call(node::ListDeployments{}).find("\"notes\":\"first\""), std::string::npos);
}

TEST_F(PersistenceTest, AReviewOfPersonalAccessSurvivesAKillAndLetsTheWaitingUpdateThrough) {
  auto root =
      *store::Id::parse(text_of(must(node::ipc::call(profile_, node::CreateVolume{"Team"})), "id"));
  auto docs =
      *store::Id::parse(text_of(must(node::ipc::call(profile_, node::CreateVolume{"Docs"})), "id"));
  auto deployment = *store::Id::parse(
      text_of(must(node::ipc::call(profile_, node::CreateDeployment{root, "Notes"})), "id"));
  // Each payload value gives its own bundle file and so its own build; a non-null access string
  // adds a personal-access resource. The lambda returns the new build's build_id.
  const auto publish = [&](std::uint8_t payload, const char* access) {
    const auto bundle = dir_.path() / ("notes" + std::to_string(payload) + ".tnapp");
    package::BundleWriter writer("Notes");
    writer.payload({payload});
    if (access != nullptr)
      writer.resource("personal-access", {access, access + std::strlen(access)});
    EXPECT_TRUE(writer.write_file(bundle.string()));
    return text_of(
        must(node::ipc::call(profile_, node::PublishDeployment{bundle.string(), deployment, ""})),
        "build_id");
  };
  // The first build asks for no personal access, so the session can start on it with nothing to
  // review.
  publish(1, nullptr);
  const std::string id =
      text_of(must(node::ipc::call(profile_, node::CreateDeploymentSession{deployment})), "id");
  must(node::ipc::call(profile_, node::StartRun{id}));
  // The second build asks for read access, so the running session gets a consent update instead of
  // installing it.
  const std::string wanting = publish(2, "read");

  auto frame = must(node::ipc::call(profile_, node::Frame{id}));
  const json::Value* update = frame.root().find("update");
  ASSERT_TRUE(update != nullptr && update->is_object()) << json::encode(frame.root());
  EXPECT_EQ(text_of_value(*update, "kind"), "consent");
  EXPECT_EQ(text_of_value(*update, "build_id"), wanting);

  // The review the desktop saves, acknowledged, then the service killed.
  const std::string selected =
      call(node::SelectPersonalVolumes{wanting, {store::PersonalVolumeGrant{docs, false}}});
  EXPECT_EQ(selected, R"({"personal_volumes_selected":true,"version":")" + wanting + R"("})");
  // SIGKILL gives the service no chance to flush or shut down, so the saved selection must already
  // be durable when the reply was sent.
  service_->signal(SIGKILL);
  ASSERT_TRUE(service_->wait());
  start();

  EXPECT_EQ(call(node::PersonalVolumes{wanting}), R"({"version":")" + wanting +
                                                      R"(","volumes":[{"id":")" + docs.to_string() +
                                                      R"(","name":"Docs"}],"grants":[{"volume":")" +
                                                      docs.to_string() + R"(","write":false}]})");
  // With the consent recorded, checking for updates installs the waiting build: no update is left,
  // and the session resolves to it.
  auto updated = must(node::ipc::call(profile_, node::CheckUpdates{id}));
  EXPECT_TRUE(updated.root().find("update")->is_null());
  EXPECT_EQ(text_of_value(*updated.root().find("session"), "resolved_build_id"), wanting);
  // A build after it asks again.
  const std::string next = publish(3, "write");
  EXPECT_EQ(
      text_of_value(*must(node::ipc::call(profile_, node::CheckUpdates{id})).root().find("update"),
                    "build_id"),
      next);
  EXPECT_NE(call(node::PersonalVolumes{next}).find(R"("grants":[])"), std::string::npos);
}

TEST_F(PersistenceTest, EveryAcknowledgedWriteSurvivesSigkillDuringABurst) {
  auto volume = must(node::ipc::call(profile_, node::CreateVolume{"Burst"}));
  const auto vol = *store::Id::parse(text_of(volume, "id"));
  // All writes go to one log in the volume, so reading it back gives them in the order they were
  // appended.
  const store::Id log = store::Id::from_bytes({1});

  // The kill lands while the burst is still writing, once enough writes
  // were acknowledged to prove something.
  constexpr std::size_t kBeforeKill = 50;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable progressed;
  std::vector<std::uint32_t> acknowledged;
  std::thread writer([&] {
    for (std::uint32_t i = 0; !stop; ++i) {
      // Each counter value is sent as two bytes, low byte first; for example i = 300 becomes {44,
      // 1}, and reading back gives 44 | (1 << 8) = 300.
      node::Bytes blob{static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)};
      auto r = node::ipc::call(profile_, node::BloblogPut{vol, log, {blob}});
      // Once the service is killed the calls fail, which ends the loop; only writes that got an
      // "appended" reply count as acknowledged.
      if (!r || r->root().find("appended") == nullptr) break;  // the service is gone
      std::lock_guard lock(mutex);
      acknowledged.push_back(i);
      progressed.notify_all();
    }
    // Setting stop under the lock and notifying wakes the main thread even when the burst ended
    // before reaching kBeforeKill.
    std::lock_guard lock(mutex);
    stop = true;
    progressed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // The kill waits for at least kBeforeKill acknowledgments, or for the writer to stop early,
    // which the assertion below then reports.
    progressed.wait(lock, [&] { return acknowledged.size() >= kBeforeKill || stop; });
  }
  service_->signal(SIGKILL);
  // The exit status is ignored; the process only has to be reaped before start() reuses the
  // profile.
  static_cast<void>(service_->wait());
  stop = true;
  writer.join();
  ASSERT_GE(acknowledged.size(), kBeforeKill) << "the burst stopped before the kill";

  start();
  std::vector<std::uint32_t> stored;
  std::optional<store::Cursor> cursor;
  // Reads the log page by page, passing each page's cursor into the next request, until a page
  // comes back with no blobs.
  for (;;) {
    auto page = must(node::ipc::call(profile_, node::BloblogGet{vol, log, cursor}));
    const auto* blobs = page.root().find("blobs");
    ASSERT_NE(blobs, nullptr);
    if (blobs->items().empty()) break;
    for (const auto& b : blobs->items()) {
      stored.push_back(
          static_cast<std::uint32_t>(*b.items()[0].to_u64() | (*b.items()[1].to_u64() << 8)));
    }
    auto next = store::Cursor::parse(text_of(page, "cursor"));
    ASSERT_TRUE(next);
    cursor = *next;
  }
  // Every acknowledged write is there, in order; at most the one in flight
  // when the kill came may also have committed.
  ASSERT_GE(stored.size(), acknowledged.size());
  // One writer thread has at most one call in flight, so at most one write may have committed
  // without its acknowledgment arriving.
  EXPECT_LE(stored.size(), acknowledged.size() + 1);
  for (std::size_t i = 0; i < acknowledged.size(); ++i) EXPECT_EQ(stored[i], acknowledged[i]);
}

// A plain test with its own directory: it builds a version-1 database directly, then opens the
// service in-process on that profile.
TEST(SchemaMigrationTest, OlderFilesAreMigratedAndNewerOnesRefused) {
  TempDir dir;
  const auto profile = dir.path() / "p";
  fs::create_directories(profile);
  {
    auto db = Database::open(profile / std::string(kDatabaseName));
    ASSERT_TRUE(db) << db.error();
    // Creates the tables at schema version 1, then inserts an account and a volume to check that
    // migration keeps existing rows.
    ASSERT_TRUE(SchemaMigration::apply(*db, 1));
    ASSERT_TRUE(
        db->exec("INSERT INTO accounts VALUES(x'00000000000000000000000000000001', 'a@b');"
                 "INSERT INTO meta VALUES('account', '00000000000000000000000000000001');"
                 "INSERT INTO volumes VALUES(x'000000000000000000000000000000aa', 'Kept', "
                 "x'00000000000000000000000000000001', 0, 1);"));
  }
  {
    auto svc = Service::open(profile, dir.path() / "n");
    ASSERT_TRUE(svc) << svc.error();
    auto version = SchemaMigration::version((*svc)->context().db);
    EXPECT_EQ(version.value_or(0), SchemaMigration::kCurrentVersion);
    auto status = (*svc)->dispatcher().handle_payload(R"({"op":"status"})");
    // The volume inserted under the old schema must still be listed after the upgrade.
    EXPECT_NE(std::get<Outcome>(status.step)->find("\"name\":\"Kept\""), std::string::npos);
    // Stamps the file with user_version 99 before the service closes; the next open must then
    // refuse it.
    ASSERT_TRUE((*svc)->context().db.exec("PRAGMA user_version=99;"));
  }
  auto refused = Service::open(profile, dir.path() / "n");
  ASSERT_FALSE(refused);
  // The refusal message has to say a newer tovanel-service is needed, not just that the open
  // failed.
  EXPECT_NE(refused.error().find("newer tovanel-service"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tovanel::service::testing
