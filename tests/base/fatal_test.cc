#include "base/fatal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tovanel::base {
namespace {

TEST(Fatal, WritesOneLineToStandardErrorAndAborts) {
  EXPECT_EXIT(fatal("text edit revision exhausted"), ::testing::KilledBySignal(SIGABRT),
              "^text edit revision exhausted\n$");
  // From a thread other than the main one too.
  EXPECT_EXIT(std::thread([] { fatal("worker stop"); }).join(), ::testing::KilledBySignal(SIGABRT),
              "^worker stop\n$");
}

}  // namespace
}  // namespace tovanel::base
