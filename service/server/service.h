// One running development service: its store, builds, change clock, app
// runtime and request dispatcher, opened for a profile directory.
//
// Opening brings the database to the current schema, makes sure the
// profile's account and device identity exist, opens the network shared
// with the machine's other profiles, and installs the built-in apps'
// bundles in the build store, all before the first request is served.
#pragma once

#include <filesystem>
#include <memory>

#include "service/apps/app_runtime.h"
#include "service/network/network.h"
#include "service/operations/context.h"
#include "service/server/dispatcher.h"
#include "service/store/build_store.h"
#include "service/store/change_clock.h"
#include "service/store/database.h"

namespace tovanel::service {

// The e-mail address of the profile's own account.
inline constexpr std::string_view kLocalEmail = "local@tovanel.invalid";
inline constexpr std::string_view kDatabaseName = "service.sqlite3";

class Service {
 public:
  // `network` is the network directory (node::network_path() in the
  // program; tests pass a private one).
  [[nodiscard]] static Result<std::unique_ptr<Service>> open(const std::filesystem::path& profile,
                                                             const std::filesystem::path& network);

  [[nodiscard]] Dispatcher& dispatcher() { return dispatcher_; }
  [[nodiscard]] const ChangeClock& clock() const { return clock_; }
  [[nodiscard]] Context& context() { return context_; }
  [[nodiscard]] Network& network() { return *network_; }

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

 private:
  Service(Database db, std::unique_ptr<Network> network, BuildStore builds,
          std::string example_build, std::string sketch_build, store::Id account,
          DeviceIdentity device);

  Database db_;
  std::unique_ptr<Network> network_;
  BuildStore builds_;
  ChangeClock clock_;
  AppRuntime apps_;
  Context context_;
  Dispatcher dispatcher_;
};

}  // namespace tovanel::service
