// The shared network store: its change log between two connections (as two
// services hold them), the wake file watch, and concurrent first opens.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "service/network/sqlite/network_schema.h"
#include "service/network/sqlite/sqlite_network.h"
#include "service/store/schema_migration.h"
#include "service/store/transaction.h"
#include "service_process.h"

namespace tovanel::service::testing {
namespace {

// True only when poll reports one ready descriptor within ms milliseconds. A timeout returns 0 and
// a poll error returns -1, and both read as false, so callers cannot tell them apart.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Notes the change inside a transaction, commits, and only then announces, so a woken connection
// finds the entry already committed. Any failure returns early with tx never committed, the same
// path the rolled-back case below relies on.
Result<void> commit_note(SqliteNetwork& n, ChangeScope scope, std::string_view key) {
  auto tx = Transaction::begin(n.db());
  if (!tx) return tl::unexpected(tx.error());
  if (auto r = n.change_log().note(scope, key); !r) return r;
  if (auto r = tx->commit(); !r) return r;
  n.announce();
  return {};
}

TEST(Network, AnotherConnectionHearsOfCommittedChangesButNotItsOwn) {
  TempDir dir;
  auto a = SqliteNetwork::open(dir.path() / "n");
  auto b = SqliteNetwork::open(dir.path() / "n");
  ASSERT_TRUE(a && b);
  // Nothing has been written yet, so a fresh connection has no wake to drain.
  EXPECT_FALSE((*b)->drain_wakes());

  ASSERT_TRUE(commit_note(**a, ChangeScope::Device, "d1"));
  ASSERT_TRUE(commit_note(**a, ChangeScope::Account, "a1"));
  // Both commits may fold into one wake. The test only needs the descriptor to become readable
  // within two seconds before draining it.
  ASSERT_TRUE(readable_within((*b)->wake_fd(), 2000));
  EXPECT_TRUE((*b)->drain_wakes());

  // Entries arrive in commit order: the Device note comes before the Account note.
  auto seen = (*b)->foreign_changes();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0].scope, ChangeScope::Device);
  EXPECT_EQ((*seen)[0].key, "d1");
  EXPECT_EQ((*seen)[1].scope, ChangeScope::Account);
  // Read once; the writer never hears of its own entries.
  EXPECT_TRUE((*b)->foreign_changes()->empty());
  EXPECT_TRUE((*a)->foreign_changes()->empty());

  // A rolled-back note is never seen.
  {
    // tx leaves this scope without a commit, and the note goes with it.
    auto tx = Transaction::begin((*a)->db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*a)->change_log().note(ChangeScope::Device, "lost"));
  }
  EXPECT_TRUE((*b)->foreign_changes()->empty());
}

TEST(Network, EntriesPrunedUnreadCountAsAChangeOfUnknownScope) {
  TempDir dir;
  auto a = SqliteNetwork::open(dir.path() / "n");
  auto b = SqliteNetwork::open(dir.path() / "n");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(commit_note(**a, ChangeScope::Device, "first"));
  // b reads the first entry here, so only what follows it is unread.
  ASSERT_EQ((*b)->foreign_changes()->size(), 1u);
  {
    auto tx = Transaction::begin((*a)->db());
    ASSERT_TRUE(tx);
    // kChangesKept + 5 notes in one commit push entries that b never read out of the log. b then
    // gets one entry with no scope standing for them, followed by the kChangesKept that remain,
    // which makes kChangesKept + 1.
    for (std::int64_t i = 0; i < Network::kChangesKept + 5; ++i) {
      ASSERT_TRUE((*a)->change_log().note(ChangeScope::Device, "x"));
    }
    ASSERT_TRUE(tx->commit());
  }
  auto seen = (*b)->foreign_changes();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_FALSE(seen->empty());
  EXPECT_FALSE(seen->front().scope.has_value());
  EXPECT_EQ(seen->size(), static_cast<std::size_t>(Network::kChangesKept) + 1);
}

TEST(Network, ServicesOpeningAFreshNetworkTogetherMigrateItOnce) {
  TempDir dir;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  // Four threads race to open the same absent file. Each writes only its own slot of errors, so
  // they need no lock.
  for (std::size_t i = 0; i < errors.size(); ++i) {
    threads.emplace_back([&, i] {
      auto n = SqliteNetwork::open(dir.path() / "n");
      if (!n) errors[i] = n.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto n = SqliteNetwork::open(dir.path() / "n");
  ASSERT_TRUE(n);
  // A second migration or a half-applied one would show here as a different version, or above as
  // an error.
  EXPECT_EQ(SchemaMigration::version((*n)->db()).value_or(-1), NetworkSchema::current_version());
}

TEST(Network, RefusesAFileFromANewerService) {
  TempDir dir;
  {
    auto n = SqliteNetwork::open(dir.path() / "n");
    ASSERT_TRUE(n);
    // A user_version the service does not know marks the file as written by a newer service. The
    // reopen must refuse it rather than migrate it.
    ASSERT_TRUE((*n)->db().exec("PRAGMA user_version=999;"));
  }
  auto refused = SqliteNetwork::open(dir.path() / "n");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("newer tovanel-service"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tovanel::service::testing
