// tovanel-mcp: the agent tool server. An agent starts it as a child process
// and talks JSON-RPC over its standard input and output; see ToolServer.
#include <signal.h>
#include <unistd.h>

#include "bin/tovanel-mcp/tool_server.h"

int main() {
  // A vanished agent must show up as a failed write, not kill the server
  // half-way through a reply. The service launcher resets every signal to
  // its default in the child, so the service is not affected.
  ::signal(SIGPIPE, SIG_IGN);
  tovanel::mcp::ToolServer server(STDIN_FILENO, STDOUT_FILENO);
  return server.run();
}
