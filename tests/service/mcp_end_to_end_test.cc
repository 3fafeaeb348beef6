// An agent's session through tovanel-mcp against the development service:
// the tool server launches the service itself, and every step is a tool
// call on its standard input.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include "node/ipc/change_wait.h"
#include "node/ipc/socket.h"
#include "package/bundle_writer.h"
#include "service_process.h"
#include "view_texts.h"

namespace tovanel::service::testing {
namespace {

// The tool server's executable comes from the TOVANEL_MCP_BINARY macro, so the test runs whichever
// binary the build names there.
inline const fs::path kMcpBinary = TOVANEL_MCP_BINARY;

// Runs the tool server as a child process. Requests go down one pipe to its standard input, and
// replies come back up another from its standard output, one JSON line each way. Its standard
// error is appended to a log file.
class ToolServer {
 public:
  ToolServer(const fs::path& profile, const fs::path& log) {
    int in[2];
    int out[2];
    // If either pipe fails, the constructor returns with every descriptor still -1, so each later
    // call fails at its write with "<write>".
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so only descriptors 0 and 1 of these pipes survive
    // into the tool server.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> env_text;
    // Every inherited TOVANEL_ variable is dropped, so only the two set below reach the tool
    // server. That points it at this test's profile, and at a network path made of the profile
    // path plus "-network".
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("TOVANEL_")) env_text.emplace_back(*e);
    }
    env_text.push_back("TOVANEL_PROFILE=" + profile.string());
    env_text.push_back("TOVANEL_NETWORK=" + profile.string() + "-network");
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = kMcpBinary.string();
    char* argv[] = {program.data(), nullptr};
    // On a failed spawn pid_ stays -1, so finish closes the input without waiting for any process.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent has already closed its copies of the child's pipe ends. Closing to_ is therefore
    // what gives the server end of input.
    to_ = in[1];
    from_ = out[0];
  }
  // finish runs first, so the server gets end of input and is reaped before its output pipe is
  // closed.
  ~ToolServer() {
    finish();
    if (from_ >= 0) ::close(from_);
  }

  // One tool call; the tool result's text, prefixed "error: " for a failed
  // result.
  std::string call(const std::string& arguments) {
    // Each call gets the next id, starting at 1. The arguments text is spliced in as-is, so
    // callers pass a JSON object.
    const std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_) +
                             R"(,"method":"tools/call","params":{"name":"tovanel","arguments":)" +
                             arguments + "}}\n";
    // A short write counts as a failure, the same as an error does.
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "<write>";
    std::string reply;
    char c = 0;
    // Reads one byte at a time up to the newline, so no bytes of a later reply are consumed. Each
    // byte may wait up to 20 seconds; a time-out, end of file or read error gives "<no reply>".
    while (true) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0 || ::read(from_, &c, 1) != 1) return "<no reply>";
      if (c == '\n') break;
      reply += c;
    }
    auto doc = json::Document::parse(reply);
    if (!doc) return "<not json>";
    const json::Value* result = doc->root().find("result");
    if (result == nullptr) return "<no result>";
    const json::Value* error = result->find("isError");
    // Takes the text of the first content item of the result.
    std::string text(result->find("content")->items()[0].find("text")->string());
    return (error != nullptr && error->boolean()) ? "error: " + text : text;
  }

  // Ends the server's input and collects it.
  void finish() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    // Resetting pid_ after the wait makes a second finish, such as the one in the destructor after
    // an explicit call, do nothing.
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int id_ = 0;
};

// Returns a string member as plain text and any other member as its JSON, so a number 5 comes back
// as "5". The placeholder texts make a failed assertion show what actually came back.
std::string member(const std::string& reply, const char* name) {
  auto doc = json::Document::parse(reply);
  if (!doc) return "<not json: " + reply + ">";
  const json::Value* v = doc->root().find(name);
  if (v == nullptr) return "<missing>";
  return v->is_string() ? std::string(v->string()) : json::encode(*v);
}

class McpEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service the tool server launches outlives it; as subreaper this
    // test collects it instead of leaving it to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    profile_ = dir_.path() / "p";
  }
  void TearDown() override {
    // Stop the launched service: the peer of its socket names it.
    auto s = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
    auto address = node::ipc::socket_address(node::ipc::endpoint_path(profile_));
    // SO_PEERCRED on a connection to the listening socket names the service's process. The check
    // pid > 1 skips an unknown peer and init. waitpid can collect the service because, as
    // subreaper, this process became its parent.
    if (s && address && node::ipc::connect_socket(s->get(), *address)) {
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(s->get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 1) {
        ::kill(cred.pid, SIGTERM);
        int status = 0;
        ::waitpid(cred.pid, &status, 0);
      }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  TempDir dir_;
  fs::path profile_;
};

// Volume, deployment, publish, session and run are all created through the tool server. The "+1"
// button is then clicked, and a separate watcher must wake on that change.
TEST_F(McpEndToEndTest, AgentPublishesRunsAndClicksThroughTheToolServer) {
  ToolServer mcp(profile_, dir_.path() / "mcp.log");
  const std::string root = member(mcp.call(R"({"op":"create-volume","name":"Team"})"), "id");
  // Ids are checked by length only.
  ASSERT_EQ(root.size(), 32u) << root;
  const std::string deployment = member(
      mcp.call(R"({"op":"create-deployment","root":")" + root + R"(","label":"Counter"})"), "id");
  ASSERT_EQ(deployment.size(), 32u);
  const auto bundle = dir_.path() / "counter.tnapp";
  ASSERT_TRUE(package::BundleWriter("Counter").payload({1, 2, 3}).write_file(bundle.string()));
  const std::string published =
      mcp.call(R"({"op":"publish-deployment","bundle":")" + bundle.string() +
               R"(","deployment":")" + deployment + R"(","notes":"v1"})");
  ASSERT_EQ(member(published, "build_id").size(), 64u) << published;

  const std::string session = member(
      mcp.call(R"({"op":"create-deployment-session","deployment":")" + deployment + R"("})"), "id");
  ASSERT_EQ(session.size(), 64u) << session;
  const std::string started = mcp.call(R"({"op":"start-run","session":")" + session + R"("})");
  EXPECT_EQ(member(started, "availability"), "running");

  const std::string frame = mcp.call(R"({"op":"frame","session":")" + session + R"("})");
  auto items = view_items(frame);
  // The button is found by kind and text, and its id becomes the input's target below.
  auto plus = std::find_if(items.begin(), items.end(), [](const ViewItem& i) {
    return i.kind == ViewItem::Kind::Button && i.text == "+1";
  });
  ASSERT_NE(plus, items.end()) << frame;
  EXPECT_TRUE(has_text(view_texts(frame), "Count: 0"));

  // With after set to null, wait-changes answers at once with the current token.
  const std::string token = mcp.call(R"({"op":"wait-changes","after":null})");
  auto before = json::from_json<node::ChangeToken>(token);
  ASSERT_TRUE(before) << token;
  // A watcher beside the agent, waiting on the current token.
  auto watcher = node::ipc::ChangeWait::connect(profile_, *before);
  ASSERT_TRUE(watcher);

  const std::string clicked =
      mcp.call(R"({"op":"input","session":")" + session + R"(","kind":2,"target":)" +
               std::to_string(plus->id) + R"(,"data":[]})");
  EXPECT_TRUE(has_text(view_texts(clicked), "Count: 1")) << clicked;
  auto woke = std::move(*watcher).receive();
  ASSERT_TRUE(woke);
  EXPECT_GT(woke->sequence, before->sequence);
  // Waiting after the old token returns at once, with the very token the watcher was woken with.
  auto after = json::from_json<node::ChangeToken>(
      mcp.call(R"({"op":"wait-changes","after":)" + token + "}"));
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *woke);
  EXPECT_TRUE(has_text(view_texts(mcp.call(R"({"op":"frame","session":")" + session + R"("})")),
                       "Count: 1"));
  EXPECT_NE(mcp.call(R"({"op":"logs","session":")" + session + R"(","after":null})")
                .find("clicked +1: count 1"),
            std::string::npos);
  EXPECT_EQ(mcp.call(R"({"op":"usage","volume":")" + root + R"("})"),
            "error: usage is not available in the development service");
  // An explicit finish lets the tool server exit before TearDown stops the service it launched.
  mcp.finish();
}

}  // namespace
}  // namespace tovanel::service::testing
