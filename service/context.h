// Everything a request handler works with. Owned by the service and handed
// to handlers by reference; handlers run on the event loop's thread only.
#pragma once

#include <filesystem>
#include <string>

#include "service/app_runtime.h"
#include "service/build_store.h"
#include "service/change_clock.h"
#include "service/database.h"
#include "store/id.h"

namespace tovanel::service {

struct Context {
  Database& db;
  ChangeClock& clock;
  const BuildStore& builds;
  const AppRuntime& apps;
  // The account this profile acts as: the creator and owner of what it
  // makes.
  store::Id account;
};

}  // namespace tovanel::service
