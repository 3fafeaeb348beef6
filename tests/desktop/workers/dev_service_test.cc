// The worker against the development service: real replies, real change
// waits, a real service killed and started again.
#include <gtest/gtest.h>

#include "worker_fixture.h"

namespace tovanel::desktop {
namespace {

class DevServiceTest : public testing_support::WorkerTest {
 protected:
  std::filesystem::path service_source() const override { return TOVANEL_DEV_SERVICE; }

  static bool is_status(const WorkerResponse& r) {
    return r.result && r.result->root().find("sessions") != nullptr;
  }
};

TEST_F(DevServiceTest, RefreshesOnChangesAndRestartsAfterAKill) {
  start_worker_now();
  auto first = await(is_status);
  EXPECT_TRUE(first.result->root().find("sessions")->is_array());

  // A change made behind the worker's back reaches the UI by a refresh.
  auto created = node::ipc::call(profile_, node::CreateVolume{"Notes"});
  ASSERT_TRUE(created.has_value()) << created.error().message();
  auto refreshed = await([](const WorkerResponse& r) {
    if (!is_status(r)) return false;
    const auto* volumes = r.result->root().find("volumes");
    return volumes != nullptr && volumes->is_array() && !volumes->items().empty();
  });
  EXPECT_FALSE(refreshed.session.has_value());

  kill_services();
  auto stopped = await([](const WorkerResponse& r) { return r.service_stopped; });
  EXPECT_EQ(stopped.result.error(),
            "Local service stopped. Activate a control to reconnect. Your draft is retained.");

  ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  auto again = await(is_status);
  EXPECT_TRUE(again.result.has_value());
  EXPECT_EQ(launches().size(), 2u);
}

}  // namespace
}  // namespace tovanel::desktop
