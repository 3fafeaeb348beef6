#include "bin/tovanel-mcp/tool_runner.h"

#include "bin/tovanel-mcp/tool_arguments.h"
#include "node/ipc/transport.h"
#include "node/profile.h"
#include "node/service_start.h"
#include "trace/src/trace.h"

namespace tovanel::mcp {

tl::expected<void, std::string> ToolRunner::collect_launched() {
  // Earlier children only need reaping; a failed query of one of them is of
  // no concern to this call.
  std::erase_if(earlier_, [](node::LaunchedService& child) {
    auto exited = child.try_wait();
    return !exited || exited->has_value();
  });
  if (!launched_) return {};
  auto exited = launched_->try_wait();
  // The handle is kept when the query fails: the child may still be ours to
  // collect on a later call.
  if (!exited) return tl::unexpected(exited.error().message());
  if (*exited) launched_.reset();
  return {};
}

void ToolRunner::replace_launched(node::LaunchedService child) {
  if (launched_) {
    auto exited = launched_->try_wait();
    if (exited && !exited->has_value()) earlier_.push_back(std::move(*launched_));
  }
  launched_.emplace(std::move(child));
}

ToolResult ToolRunner::call(std::string_view arguments) {
  auto request = decode_arguments(arguments);
  if (!request) return ToolResult::failure(std::move(request.error()));

  if (auto collected = collect_launched(); !collected) {
    return ToolResult::failure(std::move(collected.error()));
  }

  const std::filesystem::path profile = node::profile_path();
  auto service = installation_.service_executable();
  if (!service) return ToolResult::failure(std::move(service.error()));
  const std::filesystem::path& executable = *service;

  auto reply = [&]() -> node::ipc::Result<json::Document> {
    // A change wait has a connection protocol of its own; it waits far
    // longer than any check takes, so it always gets the full one.
    if (!std::holds_alternative<node::WaitChanges>(*request)) {
      if (auto socket = known_.connect(profile, executable)) {
        // The connection's peer was just checked, its account included.
        trace::Span span("ipc.call");
        return node::ipc::exchange(socket->get(), *request);
      }
    }
    auto ensured = node::service_start::ensure(profile, executable);
    // A child that failed to become ready is kept too, to be collected later.
    if (ensured.launched) replace_launched(std::move(*ensured.launched));
    if (!ensured.outcome) return tl::unexpected(std::move(ensured.outcome.error()));
    if (ensured.ready) known_.remember(profile, executable, std::move(*ensured.ready));
    return node::ipc::call(profile, *request);
  }();
  if (!reply) return ToolResult::failure(reply.error().message());
  // The reply has just been parsed whole, so its own text is valid JSON:
  // passing it on spares encoding the tree again, which costs in proportion
  // to the reply.
  return ToolResult::success(std::string(reply->raw(reply->root())));
}

}  // namespace tovanel::mcp
