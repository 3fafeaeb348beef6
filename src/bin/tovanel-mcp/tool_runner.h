// Runs tool calls against the local service of the user's profile.
//
// Each call decodes its arguments as a request, makes sure the service runs
// (starting the "tovanel-service" beside this executable when none answers)
// and sends the request on a connection of its own.
//
// Kept between calls:
// - the handle of the service this runner launched last, so that the
//   process can be collected once it exits instead of lingering as a zombie
//   (handles are never waited for nor signalled otherwise: a launched
//   service outlives the runner);
// - the service that the last full check found ready (KnownService): while
//   that very process answers, runs the installed build and the installed
//   file is unchanged, a call is checked on its own connection and needs no
//   handshake of its own; anything else gets the full check again;
// - this program's installation directory, while its file stays where it
//   is.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bin/tovanel-mcp/own_installation.h"
#include "bin/tovanel-mcp/tool_result.h"
#include "node/known_service.h"
#include "node/launched_service.h"

namespace tovanel::mcp {

class ToolRunner {
 public:
  // Runs one call. `arguments` is the exact JSON text of the call's
  // arguments ("null" when it had none). Every failure is a failed result:
  // argument decoding (no service is contacted then), collecting the
  // launched service, the installation directory, the service's start and
  // the exchange itself.
  [[nodiscard]] ToolResult call(std::string_view arguments);

  // The launched service still held, if any (for tests and diagnostics).
  [[nodiscard]] const std::optional<node::LaunchedService>& launched() const { return launched_; }
  // The service remembered between calls (for tests and diagnostics).
  [[nodiscard]] const node::KnownService& known() const { return known_; }

 private:
  // Forgets the launched service once it has exited, collecting its status.
  [[nodiscard]] tl::expected<void, std::string> collect_launched();
  // Makes `child` the launched service. The one it replaces is collected now
  // if it has exited (a replaced service of another build was just stopped
  // and waited for, so it usually has), else kept in `earlier_`.
  void replace_launched(node::LaunchedService child);

  std::optional<node::LaunchedService> launched_;
  // Replaced children that were still running; collected on later calls so
  // that none of them stays behind as a zombie.
  std::vector<node::LaunchedService> earlier_;
  node::KnownService known_;
  OwnInstallation installation_;
};

}  // namespace tovanel::mcp
