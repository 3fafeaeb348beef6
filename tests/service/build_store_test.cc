// The profile's build store shared by several writers: a store opened while
// another process imports keeps that import's temporary file, and only a
// file whose writer is gone is swept.
#include "service/store/build_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "node/ipc/unique_fd.h"
#include "package/bundle_writer.h"
#include "service_process.h"

namespace tovanel::service::testing {
namespace {

TEST(BuildStore, OpeningSweepsOnlyTemporaryFilesWhoseWriterIsGone) {
  TempDir dir;
  ASSERT_TRUE(BuildStore::open(dir.path()));
  const fs::path builds = dir.path() / "builds";
  const fs::path live = builds / ".import-0123456789abcdef";
  const fs::path dead = builds / ".import-fedcba9876543210";
  // A writer holds its file locked; a crashed one held it until it died.
  node::ipc::UniqueFd writer(::open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  node::ipc::UniqueFd(::open(dead.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));

  ASSERT_TRUE(BuildStore::open(dir.path()));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_FALSE(fs::exists(dead));

  writer = node::ipc::UniqueFd();
  ASSERT_TRUE(BuildStore::open(dir.path()));
  EXPECT_FALSE(fs::exists(live));
}

// As two services of one network do with its shared store: one imports
// large bundles while the other keeps opening the store.
TEST(BuildStore, ImportsSurviveAnotherWriterOpeningTheStore) {
  TempDir dir;
  const fs::path bundle = dir.path() / "big.tnapp";
  ASSERT_TRUE(package::BundleWriter("Big")
                  .payload(std::vector<std::uint8_t>(24u << 20, 0x5a))
                  .write_file(bundle.string()));
  auto store = BuildStore::open(dir.path());
  ASSERT_TRUE(store);
  std::atomic<bool> done = false;
  std::thread opener([&] {
    while (!done) EXPECT_TRUE(BuildStore::open(dir.path()));
  });
  for (int i = 0; i < 4; ++i) {
    auto imported = store->import_file(bundle.string());
    EXPECT_TRUE(imported) << imported.error();
  }
  done = true;
  opener.join();
}

}  // namespace
}  // namespace tovanel::service::testing
