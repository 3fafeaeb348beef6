// The network behind its interface, one table of cases run against both
// places it can live (an embedded SQLite directory, a PostgreSQL database):
// two services' connections hear of each other's commits through the wake
// descriptor and the change log, app-state writes from two of them are all
// kept, a fresh network opened by several at once is migrated once, shared
// builds travel between profiles' build stores, and (PostgreSQL) a lost
// connection fails one request and is made again for the next.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <future>
#include <thread>

#include "network_backend.h"
#include "node/ipc/socket.h"
#include "package/bundle_writer.h"
#include "service/network/network.h"
#include "service/network/open_network.h"
#include "service/network/postgresql/postgres_connection.h"
#include "service/network/postgresql/postgres_schema.h"
#include "service/network/postgresql/postgres_wake.h"
#include "service/network/sqlite/network_schema.h"
#include "service/server/event_loop.h"
#include "service/server/service.h"
#include "service/server/service_socket.h"
#include "service/store/build_store.h"
#include "service/store/database.h"
#include "service_process.h"

namespace tovanel::service::testing {
namespace {

using tovanel::testing::PostgresCluster;

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

store::Id id_of(std::uint8_t n) {
  store::Id::Bytes b{};
  b[15] = n;
  return store::Id::from_bytes(b);
}

// One superuser statement on the test's PostgreSQL database.
void admin(const std::string& sql) {
  auto* cluster = PostgresCluster::shared();
  ASSERT_NE(cluster, nullptr);
  PGconn* conn = PQconnectdb(cluster->admin_uri(cluster->last_database()).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(r);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(conn);
}

// Drops every connection of the services' role and waits until they are
// gone.
void drop_service_connections() {
  admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'tovanel'");
  auto* cluster = PostgresCluster::shared();
  PGconn* conn = PQconnectdb(cluster->admin_uri(cluster->last_database()).c_str());
  for (int i = 0; i < 100; ++i) {
    PGresult* r = PQexec(conn, "SELECT count(*) FROM pg_stat_activity WHERE usename = 'tovanel'");
    const bool gone =
        PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "0";
    PQclear(r);
    if (gone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  PQfinish(conn);
}

SharedSession session_record(const std::string& id) {
  SharedSession s;
  s.record.id = id;
  s.record.selector = store::BuildSelector::exact(std::string(64, 'b'));
  s.record.resolved_build_id = std::string(64, 'b');
  s.record.root_volume = id_of(1);
  s.record.session_volume = id_of(2);
  s.record.creator = id_of(3);
  s.build_name = "Counter";
  s.root_name = "Home";
  return s;
}

class NetworkBackends : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    location_ = network_location(GetParam(), dir_.path());
    ASSERT_FALSE(location_.empty());
  }

  [[nodiscard]] std::unique_ptr<Network> open() const {
    auto n = open_network(location_);
    EXPECT_TRUE(n) << n.error();
    return n ? std::move(*n) : nullptr;
  }

  TempDir dir_;
  std::string location_;
};

TEST_P(NetworkBackends, CommitsReachTheOtherServiceInOrderButNeverTheWriter) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  static_cast<void>(b->drain_wakes());

  AccountRecord account{id_of(7), "ada@example.com", std::nullopt, std::nullopt, 1};
  {
    auto tx = a->begin_write();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(a->accounts().create_account(account));
    ASSERT_TRUE(a->accounts().set_display_name(account.id, "Ada"));
    EXPECT_TRUE((*tx)->wrote());
    ASSERT_TRUE((*tx)->commit());
  }
  ASSERT_TRUE(readable_within(b->wake_fd(), 5000));
  EXPECT_TRUE(b->drain_wakes());

  auto seen = b->foreign_changes();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_FALSE(seen->empty());
  for (const auto& change : *seen) {
    EXPECT_EQ(change.scope, ChangeScope::Account);
    EXPECT_EQ(change.key, account.id.to_string());
  }
  for (std::size_t i = 1; i < seen->size(); ++i) EXPECT_LT((*seen)[i - 1].seq, (*seen)[i].seq);
  EXPECT_TRUE(b->foreign_changes()->empty());
  EXPECT_TRUE(a->foreign_changes()->empty());
  EXPECT_EQ(b->accounts().account(account.id)->value().display_name, "Ada");

  // A write that is rolled back is neither seen nor kept.
  {
    auto tx = a->begin_write();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(a->accounts().set_display_name(account.id, "lost"));
  }
  EXPECT_TRUE(b->foreign_changes()->empty());
  EXPECT_EQ(b->accounts().account(account.id)->value().display_name, "Ada");
}

// A read of the change log that fails partway (here: a damaged entry in its
// second batch) marks nothing read, so once the entry is repaired the reader
// still gets every entry, the first batch's included.
TEST_P(NetworkBackends, AChangeLogReadThatFailsPartwayMarksNothingRead) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  AccountRecord account{id_of(7), "ada@example.com", std::nullopt, std::nullopt, 1};
  constexpr int kWrites = 600;  // more than one read batch
  {
    auto tx = a->begin_write();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(a->accounts().create_account(account));
    for (int i = 1; i < kWrites; ++i) {
      ASSERT_TRUE(a->accounts().set_display_name(account.id, "Ada " + std::to_string(i)));
    }
    ASSERT_TRUE((*tx)->commit());
  }
  // The entry 20 before the last lies in the second read batch.
  const std::string which = " WHERE seq = (SELECT max(seq) - 20 FROM changes)";
  const bool sqlite = GetParam() == Backend::Sqlite;
  auto run = [&](const std::string& sql) {
    if (sqlite) {
      auto db = Database::open(fs::path(location_) / "network.sqlite3");
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("PRAGMA ignore_check_constraints=ON;"));
      ASSERT_TRUE(db->exec((sql + ";").c_str()));
    } else {
      admin(sql);
    }
  };
  if (!sqlite) run("ALTER TABLE changes DROP CONSTRAINT changes_origin_check");
  run(std::string("UPDATE changes SET origin = ") + (sqlite ? "x'00'" : "'\\x00'") + which);

  auto failed = b->foreign_changes();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("change log"), std::string::npos) << failed.error();

  run("UPDATE changes SET origin = (SELECT origin FROM changes WHERE seq = "
      "(SELECT max(seq) FROM changes))" +
      which);
  auto seen = b->foreign_changes();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_GE(seen->size(), static_cast<std::size_t>(kWrites));
  for (const auto& change : *seen) EXPECT_EQ(change.scope, ChangeScope::Account);
  EXPECT_TRUE(b->foreign_changes()->empty());
}

// Each writer reads the state, adds one and writes it back, as an app input
// does; with two services at it, every increment must survive.
TEST_P(NetworkBackends, AppStateWritesFromTwoServicesAreAllKept) {
  const std::string id(64, 'e');
  {
    auto n = open();
    ASSERT_TRUE(n);
    auto tx = n->begin_write();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(n->sessions().add(session_record(id), "0"));
    ASSERT_TRUE((*tx)->commit());
  }
  constexpr int kEach = 60;
  std::array<std::string, 2> errors;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      auto n = open_network(location_);
      if (!n) {
        errors[w] = n.error();
        return;
      }
      for (int i = 0; i < kEach; ++i) {
        auto tx = (*n)->begin_write();
        if (!tx) {
          errors[w] = tx.error();
          return;
        }
        auto state = (*n)->sessions().state(id);
        if (!state || !*state) {
          errors[w] = "no state";
          return;
        }
        const int value = std::stoi(**state);
        if (auto r = (*n)->sessions().set_state(id, std::to_string(value + 1)); !r) {
          errors[w] = r.error();
          return;
        }
        if (auto r = (*tx)->commit(); !r) {
          errors[w] = r.error();
          return;
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  auto n = open();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->sessions().state(id)->value_or(""), std::to_string(2 * kEach));
}

// An update is taken only from a copy of the record's latest revision: one
// made before another update would undo it, and changes nothing.
TEST_P(NetworkBackends, AnUpdateFromACopyOfAnOlderRevisionChangesNothing) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  const std::string id(64, 'c');
  const SharedSession first = session_record(id);
  SharedSession moved = first;
  moved.record.selector = store::BuildSelector::exact(std::string(64, 'd'));
  moved.record.resolved_build_id = std::string(64, 'd');
  moved.build_name = "Counter 2";
  const auto update = [&](const SharedSession& s, std::int64_t from) {
    auto tx = a->begin_write();
    EXPECT_TRUE(tx) << tx.error();
    if (!tx) return std::make_pair(RecordUpdate::Stale, false);
    auto updated = a->sessions().update(s, from);
    EXPECT_TRUE(updated) << updated.error();
    const bool wrote = (*tx)->wrote();
    EXPECT_TRUE((*tx)->commit());
    return std::make_pair(updated.value_or(RecordUpdate::Stale), wrote);
  };
  const auto stored = [&] {
    auto s = b->sessions().session(id);
    EXPECT_TRUE(s && *s);
    return s && *s ? std::make_pair((*s)->record.resolved_build_id, (*s)->revision)
                   : std::make_pair(std::string(), std::int64_t{0});
  };
  {
    auto tx = a->begin_write();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(a->sessions().add(first, "{}"));
    ASSERT_TRUE((*tx)->commit());
  }
  EXPECT_EQ(stored(), std::make_pair(first.record.resolved_build_id, std::int64_t{1}));
  EXPECT_EQ(update(moved, 1), std::make_pair(RecordUpdate::Applied, true));
  EXPECT_EQ(stored(), std::make_pair(moved.record.resolved_build_id, std::int64_t{2}));
  // The copy of revision 1 comes back: refused, and nothing written (so
  // nobody is woken for it).
  EXPECT_EQ(update(first, 1), std::make_pair(RecordUpdate::Stale, false));
  EXPECT_EQ(update(first, 3), std::make_pair(RecordUpdate::Stale, false));
  EXPECT_EQ(stored(), std::make_pair(moved.record.resolved_build_id, std::int64_t{2}));
  EXPECT_EQ(b->sessions().state(id)->value_or(""), "{}");
  // From the latest revision, the same record moves back.
  EXPECT_EQ(update(first, 2), std::make_pair(RecordUpdate::Applied, true));
  EXPECT_EQ(stored(), std::make_pair(first.record.resolved_build_id, std::int64_t{3}));
  EXPECT_EQ(update(session_record(std::string(64, '9')), 1),
            std::make_pair(RecordUpdate::Stale, false));
}

// A network made before records had revisions keeps its sessions: each
// record counts as revision 1.
TEST_P(NetworkBackends, ANetworkFromBeforeRevisionsKeepsItsSessions) {
  constexpr std::string_view kRevisions = "shared sessions' revisions";
  const std::string id(64, 'a');
  const std::string hex16 = "000000000000000000000000000000";
  // Every column but the revision, with the backend's literal for bytes.
  const auto insert = [&](const auto& blob) {
    return "INSERT INTO shared_sessions(id, selector_kind, selector_id, build, build_name, root, "
           "root_name, session_volume, creator, authority, state) VALUES('" +
           id + "', 0, '" + std::string(64, 'b') + "', '" + std::string(64, 'b') +
           "', 'Counter', " + blob("01") + ", 'Home', " + blob("02") + ", " + blob("03") +
           ", 0, '7')";
  };
  if (GetParam() == Backend::Sqlite) {
    fs::create_directories(location_);
    auto db = Database::open(fs::path(location_) / "network.sqlite3");
    ASSERT_TRUE(db) << db.error();
    int version = 0;
    for (const auto& step : NetworkSchema::steps()) {
      if (step.what == kRevisions) break;
      ASSERT_TRUE(db->exec(step.sql));
      ++version;
    }
    ASSERT_LT(version, NetworkSchema::current_version());
    const std::string bump = "PRAGMA user_version=" + std::to_string(version) + ";";
    ASSERT_TRUE(db->exec(bump.c_str()));
    const std::string row = insert([&](const char* n) { return "X'" + hex16 + n + "'"; });
    ASSERT_TRUE(db->exec(row.c_str()));
  } else {
    auto db = PostgresConnection::open(location_);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->exec("CREATE TABLE schema_version(version bigint NOT NULL)"));
    std::int64_t version = 0;
    for (const auto& step : PostgresSchema::steps()) {
      if (step.what == kRevisions) break;
      ASSERT_TRUE((*db)->script(step.sql));
      ++version;
    }
    ASSERT_LT(version, PostgresSchema::current_version());
    ASSERT_TRUE((*db)->exec("INSERT INTO schema_version(version) VALUES($1)",
                            PostgresParams().integer(version)));
    ASSERT_TRUE(
        (*db)->exec(insert([&](const char* n) { return "'\\x" + hex16 + n + "'::bytea"; })));
  }

  auto n = open();
  ASSERT_TRUE(n);
  auto kept = n->sessions().session(id);
  ASSERT_TRUE(kept && *kept) << (kept ? "none" : kept.error());
  EXPECT_EQ((*kept)->revision, 1);
  EXPECT_EQ((*kept)->root_name, "Home");
  EXPECT_EQ(n->sessions().state(id)->value_or(""), "7");
  auto tx = n->begin_write();
  ASSERT_TRUE(tx);
  SharedSession moved = **kept;
  moved.build_name = "Counter 2";
  EXPECT_EQ(n->sessions().update(moved, 1).value_or(RecordUpdate::Stale), RecordUpdate::Applied);
  ASSERT_TRUE((*tx)->commit());
  EXPECT_EQ(n->sessions().session(id)->value_or(SharedSession{}).revision, 2);
}

TEST_P(NetworkBackends, AFreshNetworkOpenedByFourServicesAtOnceIsMigratedOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    threads.emplace_back([&, i] {
      auto n = open_network(location_);
      if (!n) errors[i] = n.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto n = open();
  ASSERT_TRUE(n);
  auto tx = n->begin_write();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(n->sessions().add(session_record(std::string(64, 'f')), "{}"));
  EXPECT_TRUE((*tx)->commit());
}

// Bundles shared by one profile are fetched, verified, by another; one large
// enough to span several of the database's chunks.
TEST_P(NetworkBackends, SharedBuildsTravelBetweenProfiles) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  fs::create_directories(dir_.path() / "pa");
  fs::create_directories(dir_.path() / "pb");
  auto mine = BuildStore::open(dir_.path() / "pa");
  auto theirs = BuildStore::open(dir_.path() / "pb");
  ASSERT_TRUE(mine && theirs);

  std::vector<std::uint8_t> payload(std::size_t{3} << 20);
  std::uint32_t x = 12345;
  for (auto& byte : payload) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  const auto source = dir_.path() / "big.tnapp";
  ASSERT_TRUE(package::BundleWriter("Big")
                  .payload(payload)
                  .resource("personal-access", {'r', 'e', 'a', 'd'})
                  .write_file(source.string()));
  auto imported = mine->import_file(source.string());
  ASSERT_TRUE(imported) << imported.error();

  EXPECT_FALSE(b->builds().has(imported->id).value_or(true));
  ASSERT_TRUE(a->builds().put(imported->id, mine->path_of(imported->id)));
  // Sharing again (another session on the same build) changes nothing.
  ASSERT_TRUE(a->builds().put(imported->id, mine->path_of(imported->id)));
  EXPECT_TRUE(b->builds().has(imported->id).value_or(false));
  EXPECT_EQ(b->builds().personal_access(imported->id).value_or(package::PersonalAccess::none),
            package::PersonalAccess::read);

  auto fetched = b->builds().copy_into(imported->id, *theirs);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->id, imported->id);
  EXPECT_EQ(fetched->name, "Big");
  EXPECT_EQ(fs::file_size(theirs->path_of(imported->id)), fs::file_size(source));

  const std::string unknown(64, '0');
  EXPECT_FALSE(b->builds().has(unknown).value_or(true));
  EXPECT_FALSE(b->builds().has("not a build").value_or(true));
  auto missing = b->builds().copy_into(unknown, *theirs);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the app of this session is not available on this device");
}

TEST_P(NetworkBackends, RefusesANetworkWrittenByANewerService) {
  {
    auto n = open();
    ASSERT_TRUE(n);
  }
  if (GetParam() == Backend::Sqlite) {
    auto db = Database::open(fs::path(location_) / "network.sqlite3");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA user_version=999;"));
  } else {
    admin("UPDATE schema_version SET version = 999");
  }
  auto refused = open_network(location_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("newer tovanel-service"), std::string::npos) << refused.error();
}

// A commit whose wake never arrives (written here straight into the change
// log, as by a service whose wake was lost) is still noticed: the service's
// slow poll of the change log wakes a change waiter. The service runs in
// this process with a short poll so that the test does not wait long.
TEST_P(NetworkBackends, AChangeWhoseWakeWasLostIsNoticedByThePoll) {
  const fs::path profile = dir_.path() / "p";
  fs::create_directory(profile);
  auto svc = Service::open(profile, location_);
  ASSERT_TRUE(svc) << svc.error();
  auto socket = ServiceSocket::listen(profile);
  ASSERT_TRUE(socket) << socket.error();
  // The loop takes its stop signal through a signal descriptor, so its
  // thread starts with the signal blocked.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  auto loop = EventLoop::create(*socket, (*svc)->dispatcher(), (*svc)->clock(), ::geteuid(),
                                &(*svc)->network(), std::chrono::milliseconds(50));
  ASSERT_TRUE(loop) << loop.error();
  std::thread runner([&] { static_cast<void>(loop->run()); });

  auto call = [&](const std::string& request) -> std::string {
    auto decoded = node::decode_request(request);
    if (!decoded) return "decode error";
    auto reply = node::ipc::call(profile, *decoded);
    if (!reply) return "error: " + reply.error().message();
    return json::encode(reply->root());
  };
  const std::string token = call(R"({"op":"wait-changes","after":null})");
  ASSERT_EQ(token.find("error"), std::string::npos) << token;
  auto waiter = std::async(std::launch::async,
                           [&] { return call(R"({"op":"wait-changes","after":)" + token + "}"); });

  // An entry of a scope this service does not know concerns it; nobody
  // announces it.
  if (GetParam() == Backend::Sqlite) {
    auto db = Database::open(fs::path(location_) / "network.sqlite3");
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("INSERT INTO changes(origin, scope, key) VALUES(randomblob(16), 'unheard', '');"));
  } else {
    admin(
        "INSERT INTO changes(seq, origin, scope, key) SELECT coalesce(max(seq), 0) + 1, "
        "'\\x000102030405060708090a0b0c0d0e0f', 'unheard', '' FROM changes");
  }

  // Bounds a hang only; the poll answers far sooner.
  const bool answered = waiter.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the change was never noticed";
  ::pthread_kill(runner.native_handle(), SIGTERM);
  runner.join();
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
  if (!answered) return;
  const std::string after = waiter.get();
  EXPECT_EQ(after.find("error"), std::string::npos) << after;
  EXPECT_NE(after, token);
}

INSTANTIATE_TEST_SUITE_P(Backends, NetworkBackends, kBothBackends, backend_name);

// The server drops every connection of the services' role (a restart, a
// failover, an administrator): the request that needed the connection
// fails with a clear text, the next one connects again, and wake-ups resume.
TEST(PostgresNetwork, ALostConnectionFailsOneRequestAndIsMadeAgainForTheNext) {
  TempDir dir;
  const std::string location = network_location(Backend::Postgres, dir.path());
  ASSERT_FALSE(location.empty());
  auto a = open_network(location);
  auto b = open_network(location);
  ASSERT_TRUE(a && b);
  AccountRecord account{id_of(9), "lin@example.com", std::nullopt, std::nullopt, 1};

  drop_service_connections();
  // A write transaction begun on the dead connection either fails to begin
  // or fails at its first statement; nothing half-done is committed.
  {
    auto tx = (*a)->begin_write();
    if (tx) {
      auto r = (*a)->accounts().create_account(account);
      if (r) r = (*tx)->commit();
      if (!r) {
        EXPECT_NE(r.error().find("connection was lost"), std::string::npos) << r.error();
      }
    } else {
      EXPECT_NE(tx.error().find("connection was lost"), std::string::npos) << tx.error();
    }
  }
  // The next request connects again.
  {
    auto tx = (*a)->begin_write();
    ASSERT_TRUE(tx) << tx.error();
    auto known = (*a)->accounts().account(account.id);
    ASSERT_TRUE(known) << known.error();
    if (!*known) {
      ASSERT_TRUE((*a)->accounts().create_account(account));
    }
    ASSERT_TRUE((*a)->accounts().set_display_name(account.id, "Lin"));
    ASSERT_TRUE((*tx)->commit());
  }
  // The other service's wake connection went too: it says "look again",
  // listens again, and hears the next commit.
  ASSERT_TRUE(readable_within((*b)->wake_fd(), 5000));
  EXPECT_TRUE((*b)->drain_wakes());
  auto caught_up = (*b)->foreign_changes();
  ASSERT_TRUE(caught_up) << caught_up.error();
  EXPECT_FALSE(caught_up->empty());
  {
    auto tx = (*a)->begin_write();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE((*a)->accounts().set_display_name(account.id, "Lin 2"));
    ASSERT_TRUE((*tx)->commit());
  }
  bool heard = false;
  for (int i = 0; i < 50 && !heard; ++i) {
    if (readable_within((*b)->wake_fd(), 100)) heard = (*b)->drain_wakes();
  }
  EXPECT_TRUE(heard);
  auto changes = (*b)->foreign_changes();
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_FALSE(changes->empty());
}

// The same through a running service: the request that meets the dropped
// connection fails with a clear text (or succeeds on a new one), the
// service keeps running, and the next request works.
TEST(PostgresNetwork, AServiceOutlivesItsLostConnection) {
  TempDir dir;
  const std::string location = network_location(Backend::Postgres, dir.path());
  ASSERT_FALSE(location.empty());
  const fs::path profile = dir.path() / "p";
  ServiceProcess service(profile, dir.path() / "p.log", location);
  ASSERT_TRUE(service.wait_ready());
  auto request_code = [&] {
    auto reply = node::ipc::call(profile, node::RequestCode{"kim@example.com"});
    if (!reply) return "error: " + reply.error().message();
    return json::encode(reply->root());
  };
  ASSERT_EQ(request_code(), R"({"code_sent":true})");

  drop_service_connections();
  const std::string first = request_code();
  if (first != R"({"code_sent":true})") {
    EXPECT_NE(first.find("the network database connection was lost"), std::string::npos) << first;
  }
  EXPECT_EQ(request_code(), R"({"code_sent":true})");
  EXPECT_TRUE(node::ipc::call(profile, node::LocalProtocol{}));
  EXPECT_EQ(::kill(service.pid(), 0), 0);
}

// A server that takes the connection and never answers: each step of a
// connection made without waiting returns at once, asking for the socket to
// become readable, and a server that goes away fails the attempt.
TEST(PostgresConnection, ConnectingStepByStepNeverWaitsForTheServer) {
  TempDir dir;
  const auto path = dir.path() / ".s.PGSQL.5432";
  auto address = node::ipc::socket_address(path);
  ASSERT_TRUE(address);
  auto silent = node::ipc::open_stream_socket(node::ipc::Blocking::NonBlocking);
  ASSERT_TRUE(silent);
  ASSERT_EQ(::bind(silent->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address),
            0);
  ASSERT_EQ(::listen(silent->get(), 4), 0);

  auto conn =
      PostgresConnection::unconnected("postgresql://tovanel@/x?host=" + dir.path().string());
  using Wait = PostgresConnection::ConnectWait;
  auto wait = conn->start_connect();
  ASSERT_TRUE(wait) << wait.error();
  EXPECT_EQ(*wait, Wait::Writable);
  for (int step = 0; step < 4; ++step) {
    wait = conn->continue_connect();
    ASSERT_TRUE(wait) << wait.error();
    ASSERT_NE(*wait, Wait::Connected);
  }
  EXPECT_EQ(*wait, Wait::Readable) << "the startup message is out; the server's answer is awaited";
  EXPECT_TRUE(conn->lost());

  silent->reset();
  wait = conn->continue_connect();
  ASSERT_FALSE(wait);
  EXPECT_TRUE(wait.error().starts_with("cannot connect to the network database: ")) << wait.error();
}

// The wake connection, dropped by the server, is made again in steps that
// each return to the event loop: "look again" when it is lost, nothing while
// it connects, "look again" once it listens, and the next notification is
// heard.
TEST(PostgresNetwork, WakeUpsConnectAgainInStepsAndHearTheNextNotification) {
  TempDir dir;
  const std::string location = network_location(Backend::Postgres, dir.path());
  ASSERT_FALSE(location.empty());
  auto wake = PostgresWake::open(location, "tovanel_wake_test");
  ASSERT_TRUE(wake) << wake.error();
  const int fd = (*wake)->fd();
  admin("NOTIFY tovanel_wake_test");
  ASSERT_TRUE(readable_within(fd, 5000));
  EXPECT_TRUE((*wake)->drain());

  drop_service_connections();
  ASSERT_TRUE(readable_within(fd, 5000));
  EXPECT_TRUE((*wake)->drain()) << "a notification may have gone with the connection";
  int steps = 0;
  bool listening = false;
  // Bounds a hang only: a local server answers at once.
  for (int i = 0; i < 200 && !listening; ++i) {
    if (!readable_within(fd, 100)) continue;
    listening = (*wake)->drain();
    if (!listening) ++steps;
  }
  ASSERT_TRUE(listening);
  EXPECT_GT(steps, 0) << "connecting again took no step of its own";

  admin("NOTIFY tovanel_wake_test");
  ASSERT_TRUE(readable_within(fd, 5000));
  EXPECT_TRUE((*wake)->drain());
}

}  // namespace
}  // namespace tovanel::service::testing
