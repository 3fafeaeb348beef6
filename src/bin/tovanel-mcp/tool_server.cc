#include "bin/tovanel-mcp/tool_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "bin/tovanel-mcp/line_framing.h"
#include "bin/tovanel-mcp/message.h"
#include "bin/tovanel-mcp/reply.h"
#include "bin/tovanel-mcp/tool_descriptor.h"
#include "json/document.h"
#include "node/ipc/error.h"
#include "trace/src/trace.h"

namespace tovanel::mcp {

namespace {

enum class Method : unsigned char { Initialize, ToolsList, ToolsCall };

constexpr std::pair<std::string_view, Method> kMethods[] = {
    {"initialize", Method::Initialize},
    {"tools/list", Method::ToolsList},
    {"tools/call", Method::ToolsCall},
};

std::optional<Method> method_of(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  for (const auto& [text, method] : kMethods) {
    if (*name == text) return method;
  }
  return std::nullopt;
}

// A reply buffer that grew for one huge reply is not kept for the rest of
// the run: the next reply starts small again.
constexpr std::size_t kReplyStart = 128;
constexpr std::size_t kReplyKeep = 64 * 1024;

void fatal(std::string_view prefix, std::string_view message) {
  std::string text;
  text.reserve(prefix.size() + message.size() + 1);
  text.append(prefix).append(message).push_back('\n');
  // Nothing more can be done if standard error is gone too.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

ToolServer::ToolServer(int input, int output)
    : ToolServer(input, output,
                 [this](std::string_view arguments) { return runner_.call(arguments); }) {}

ToolServer::ToolServer(int input, int output, ToolCaller caller)
    : reader_(input), output_(output), caller_(std::move(caller)) {
  line_.reserve(kLineLimit);
  reply_.reserve(kReplyStart);
}

bool ToolServer::handle(std::string_view line, std::string& reply) {
  reply.clear();
  std::optional<json::Document> doc;
  std::optional<Message> message;
  {
    trace::Span span("mcp.envelope_decode");
    auto parsed = json::Document::parse(line);
    if (!parsed) return false;
    doc.emplace(std::move(*parsed));
    message = decode_message(*doc);
    if (!message) return false;
  }

  std::optional<Call> call;
  const std::optional<Method> method = method_of(message->method);
  if (method == Method::ToolsCall) {
    call = decode_call(*doc, message->params);
    if (call && call->name != kToolName) call.reset();
  }

  if (method == Method::Initialize || method == Method::ToolsList) {
    trace::Span span("mcp.reply_encode");
    append_reply(reply, message->id, ReplyKind::Result,
                 method == Method::Initialize ? initialize_result() : tools_list_result());
    return true;
  }
  if (!call) {
    trace::Span span("mcp.reply_encode");
    append_reply(reply, message->id, ReplyKind::Error, kMethodNotFound);
    return true;
  }

  const ToolResult result = caller_(call->arguments);
  // The result is encoded straight into the reply, after its short prefix:
  // a reply can be megabytes of escaped text, not worth a second copy.
  begin_reply(reply, message->id, ReplyKind::Result);
  {
    trace::Span span("mcp.result_encode");
    append_tool_result(reply, result);
  }
  trace::Span span("mcp.reply_encode");
  finish_reply(reply);
  return true;
}

tl::expected<void, std::string> ToolServer::write_line(std::string& reply) {
  reply.push_back('\n');
  std::string_view left = reply;
  while (!left.empty()) {
    ssize_t n = ::write(output_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(node::ipc::Error::system(errno).message());
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

int ToolServer::run() {
  for (;;) {
    trace::checkpoint("mcp.ready");
    auto status = reader_.read_line(line_, kLineLimit);
    if (!status) {
      fatal("MCP input: ", status.error());
      return 1;
    }
    if (*status == LineStatus::EndOfInput) return 0;

    const std::string_view framed = strip_line_end(line_);
    if (framed.size() > kMaxMessage) {
      fatal("MCP input: ", kTooLong);
      return 1;
    }
    if (auto bad = utf8_error(framed)) {
      fatal("MCP input is not UTF-8: ", *bad);
      return 1;
    }

    trace::Span exchange("mcp.exchange");
    if (!handle(framed, reply_)) continue;
    if (auto written = write_line(reply_); !written) {
      // The agent stopped reading: every later reply would be lost too, and
      // carrying on would make the agent's requests look answered.
      fatal("MCP output: ", written.error());
      return 1;
    }
    if (reply_.capacity() > kReplyKeep) {
      reply_ = std::string();
      reply_.reserve(kReplyStart);
    }
  }
}

}  // namespace tovanel::mcp
