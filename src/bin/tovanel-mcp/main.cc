// tovanel-mcp: the agent tool server. An agent starts it as a child process
// and talks JSON-RPC over its standard input and output; see ToolServer.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "bin/tovanel-mcp/tool_server.h"

namespace {

constexpr tovanel::base::ProgramUsage kUsage{
    .name = "tovanel-mcp",
    .operands = {},
    .description =
        "The Tovanel agent tool server: JSON-RPC 2.0 messages, one per line, on standard\n"
        "input and output, offering one tool, \"tovanel\", whose argument is any request of\n"
        "the local service's vocabulary. It starts tovanel-service from its own directory\n"
        "when none answers for the profile.\n"
        "\n"
        "Environment: TOVANEL_PROFILE names the profile directory; TOVANEL_TRACE_DIR\n"
        "records a trace of every exchange there.",
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  if (auto status = tovanel::base::answer_command_line(argc, argv, kUsage, operands))
    return *status;
  // A vanished agent must show up as a failed write, not kill the server
  // half-way through a reply. The service launcher resets every signal to
  // its default in the child, so the service is not affected.
  ::signal(SIGPIPE, SIG_IGN);
  tovanel::mcp::ToolServer server(STDIN_FILENO, STDOUT_FILENO);
  return server.run();
}
