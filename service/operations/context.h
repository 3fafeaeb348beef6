// Everything a request handler works with. Owned by the service and handed
// to handlers by reference; handlers run on the event loop's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "service/account/device_identity.h"
#include "service/apps/app_runtime.h"
#include "service/network/network.h"
#include "service/operations/staged_work.h"
#include "service/store/build_store.h"
#include "service/store/change_clock.h"
#include "service/store/database.h"
#include "store/id.h"

namespace tovanel::service {

// The wall clock in whole Unix seconds.
[[nodiscard]] std::int64_t unix_now();

struct Context {
  Database& db;
  ChangeClock& clock;
  const BuildStore& builds;
  const AppRuntime& apps;
  // The account this profile acts as: the creator and owner of what it
  // makes. Once the profile signs in, the network account's id.
  store::Id account;
  // The store shared with the other profiles' services. Operations routed
  // as network writes run inside a network transaction too.
  Network& network;
  // This profile as a device of the network.
  DeviceIdentity device;
  // Expiry decisions read this clock (tests move it).
  std::function<std::int64_t()> now = unix_now;
  // Work that must wait until the request's transactions have committed
  // (changing `account`, say); dropped, not run, when they roll back.
  std::vector<std::function<void()>> after_commit;
  // Set by a handler whose failure must still keep what it wrote (a wrong
  // sign-in code counts as an attempt); reset before every request.
  bool commit_failure = false;
  // The request's slow work, done before its transactions (see StagedWork).
  StagedWork staged;
};

}  // namespace tovanel::service
