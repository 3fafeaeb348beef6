// tovanel-mcp as an agent meets it: the built program, copied into an
// installation directory beside a fake service, driven over its standard
// streams.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "bin/tovanel-mcp/tool_descriptor.h"
#include "mcp_process.h"
#include "tests/node/service_fixture.h"

namespace tovanel::mcp {
namespace {

namespace fs = std::filesystem;
using testing_support::McpProcess;

// Runs the built tovanel-mcp program end to end. Each test installs it beside a fake service,
// starts it through McpProcess with the fixture's profile, writes JSON-RPC lines and compares the
// exact reply lines, exit status and standard error. Helpers build the expected replies byte for
// byte. Readers of /proc track the service processes the server launched and whether it collected
// them. Tests cover dispatch, input limits, argument errors that never start the service, service
// start failures, reuse, and how a changed service is met after earlier calls.
const fs::path kProgram = TOVANEL_MCP_PROGRAM;

// The server names itself with the version every program reports.
const std::string kInitialized = R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
                                 R"("serverInfo":{"name":"tovanel","version":")" +
                                 std::string(base::kVersion) + R"("}})";
// -32601 is the JSON-RPC code for an unknown method, and it is the only error object these tests
// expect.
constexpr std::string_view kNotFound = R"({"code":-32601,"message":"Method not found"})";

// Replies are compared as text, so the member order jsonrpc, id, result and the final newline are
// part of what is checked. The id is spliced in raw, which is how non-string ids can be matched in
// their original form.
std::string result_line(std::string_view id, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":)" + std::string(result) +
         "}\n";
}
// Same layout as result_line, with the fixed Method not found error in place of a result.
std::string error_line(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":)" + std::string(kNotFound) +
         "}\n";
}
// A tools/call request for the tovanel tool with `arguments` spliced in as raw JSON text.
std::string call_line(std::string_view id, std::string_view arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":"tovanel","arguments":)" +
         std::string(arguments) + "}}\n";
}
// The JSON string literal of `text`.
std::string quoted(std::string_view text) {
  // Only quote and backslash are escaped, which covers the texts in these tests; none of them
  // holds a control character.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}
std::string success(std::string_view id, std::string_view text) {
  // A tool result with one text item; failure adds "isError":true in front of content.
  return result_line(id, R"({"content":[{"type":"text","text":)" + quoted(text) + "}]}");
}
std::string failure(std::string_view id, std::string_view text) {
  return result_line(id,
                     R"({"isError":true,"content":[{"type":"text","text":)" + quoted(text) + "}]}");
}

// The state letter of a process ('Z' for a zombie), or 0 when it is gone.
char process_state(pid_t pid) {
  // A missing process gives an unreadable file, hence empty text and a result of 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain ')', so the last one is searched for. The
  // state letter sits two characters after it, past the space.
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Exited children of `parent` that nobody collected.
int zombie_children(pid_t parent) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Skips entries such as self that are not process ids.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // After the closing parenthesis and space come the state and then the parent pid.
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // A process counts only when it is a zombie and its parent is the given pid.
    count += ppid == parent && state == 'Z';
  }
  return count;
}

bool eventually(const std::function<bool()>& condition) {
  // Polls up to 500 times at 10 ms, about five seconds, then checks once more.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class McpServer : public node::testing_support::ServiceFixture {
 protected:
  // The server in an installation directory of its own, with the fake
  // service beside it unless told otherwise.
  fs::path install_server(bool with_service = true) {
    // The server goes under root_/bin, and the fake service, unless left out, goes beside it as
    // tovanel-service.
    fs::path program = install(kProgram, root_ / "bin" / "tovanel-mcp");
    if (with_service)
      install(node::testing_support::kFakeBuildA, root_ / "bin" / "tovanel-service");
    return program;
  }

  std::unique_ptr<McpProcess> start(const fs::path& program,
                                    std::vector<std::string> settings = {}) {
    // The profile is appended after the caller's settings, so every process started here uses the
    // fixture's profile.
    settings.push_back("TOVANEL_PROFILE=" + profile_.string());
    auto process = std::make_unique<McpProcess>(program, settings);
    // A positive pid means the spawn succeeded; McpProcess keeps -1 otherwise.
    EXPECT_GT(process->pid(), 0);
    return process;
  }

  // Writes `input`, ends the input and returns everything written back.
  std::string exchange(std::string_view input, std::vector<std::string> settings = {}) {
    // Each exchange starts a fresh server process from program_.
    auto process = start(program_, std::move(settings));
    process->send(input);
    // finish closes the input first, so the server sees end of input only after the whole text.
    std::string output = process->finish();
    // Status and standard error are saved in the fixture for checks after the process object is
    // gone.
    last_status_ = process->exit_status();
    last_stderr_ = process->standard_error();
    return output;
  }

  void SetUp() override {
    ServiceFixture::SetUp();
    // program_ may be replaced by a test, as the symlink test does, before it calls exchange.
    program_ = install_server();
  }

  fs::path program_;
  int last_status_ = -1;
  std::string last_stderr_;
};

TEST_F(McpServer, AnswersEachMessageAsItCame) {
  struct Case {
    const char* what;
    std::string input;
    std::string output;
  };
  // Ids are echoed exactly as written, with spacing and number form kept. Unknown methods and
  // malformed tool calls get Method not found. Notifications, blank lines, and lines that are not
  // one object with a single id and method get no reply at all.
  const Case cases[] = {
      {"initialize",
       R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})"
       "\n",
       result_line("7", kInitialized)},
      {"string id",
       R"({"id":"a-1","method":"initialize"})"
       "\n",
       result_line(R"("a-1")", kInitialized)},
      {"null id",
       R"({"id":null,"method":"initialize"})"
       "\n",
       result_line("null", kInitialized)},
      {"object id keeps its spacing",
       R"({"id": { "k" : [1, 2] } ,"method":"initialize"})"
       "\n",
       result_line(R"({ "k" : [1, 2] })", kInitialized)},
      {"number id keeps its form",
       R"({"id":1.50e0,"method":"initialize"})"
       "\n",
       result_line("1.50e0", kInitialized)},
      {"tools/list, cursor ignored",
       R"({"id":2,"method":"tools/list","params":{"cursor":"x"}})"
       "\n",
       result_line("2", tools_list_result())},
      {"escaped method name",
       R"({"id":3,"method":"tools\/list"})"
       "\n",
       result_line("3", tools_list_result())},
      {"\\r\\n line end",
       R"({"id":4,"method":"initialize"})"
       "\r\n",
       result_line("4", kInitialized)},
      {"last line without \\n", R"({"id":5,"method":"initialize"})",
       result_line("5", kInitialized)},
      {"unknown members ignored",
       R"({"x":[],"id":6,"method":"initialize","jsonrpc":1})"
       "\n",
       result_line("6", kInitialized)},
      {"ping",
       R"({"id":8,"method":"ping"})"
       "\n",
       error_line("8")},
      {"resources/list",
       R"({"id":9,"method":"resources/list"})"
       "\n",
       error_line("9")},
      {"method case matters",
       R"({"id":10,"method":"Initialize"})"
       "\n",
       error_line("10")},
      {"no method",
       R"({"id":11})"
       "\n",
       error_line("11")},
      {"method not a string",
       R"({"id":12,"method":5})"
       "\n",
       error_line("12")},
      {"another tool",
       R"({"id":13,"method":"tools/call","params":{"name":"other"}})"
       "\n",
       error_line("13")},
      {"tools/call without params",
       R"({"id":14,"method":"tools/call"})"
       "\n",
       error_line("14")},
      {"params not an object",
       R"({"id":15,"method":"tools/call","params":["tovanel"]})"
       "\n",
       error_line("15")},
      {"name given twice",
       R"({"id":16,"method":"tools/call","params":{"name":"tovanel","name":"tovanel"}})"
       "\n",
       error_line("16")},
      {"notification",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n",
       ""},
      {"empty line", "\n", ""},
      {"blank line", " \t \r\n", ""},
      {"invalid JSON", "{\"id\":1,\n", ""},
      {"not an object", "[{\"id\":1,\"method\":\"initialize\"}]\n", ""},
      {"id given twice",
       R"({"id":1,"id":2,"method":"initialize"})"
       "\n",
       ""},
      {"method given twice",
       R"({"id":1,"method":"initialize","method":"initialize"})"
       "\n",
       ""},
      {"trailing text",
       R"({"id":1,"method":"initialize"} x)"
       "\n",
       ""},
      {"two messages on a line",
       R"({"id":1,"method":"initialize"}{"id":2})"
       "\n",
       ""},
  };
  for (const Case& c : cases) {
    // Every case, including the dropped lines, must end with status 0 and empty standard error.
    EXPECT_EQ(exchange(c.input), c.output) << c.what;
    EXPECT_EQ(last_status_, 0) << c.what;
    EXPECT_EQ(last_stderr_, "") << c.what;
  }
}

TEST_F(McpServer, AnswersPipelinedLinesInOrderAndCarriesOnAfterDroppedOnes) {
  // The unparseable line and the empty line are skipped without a reply, and the replies keep the
  // order of the requests.
  EXPECT_EQ(
      exchange(R"({"id":1,"method":"tools/list"})"
               "\nnot json\n"
               R"({"id":2,"method":"ping"})"
               "\n\n"
               R"({"id":3,"method":"initialize"})"
               "\n"),
      result_line("1", tools_list_result()) + error_line("2") + result_line("3", kInitialized));
}

TEST_F(McpServer, StopsOnInputItCannotTake) {
  const std::string before = R"({"id":0,"method":"initialize"})"
                             "\n";
  const std::string after = R"({"id":9,"method":"initialize"})"
                            "\n";
  // A message of exactly `size` bytes.
  auto message = [](std::size_t size) {
    // The head is 37 bytes and the closing quote and brace add 2. For size 40 that leaves one x,
    // giving 40 bytes in all.
    std::string head = R"({"id":1,"method":"initialize","pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  struct Case {
    const char* what;
    std::string line;
    std::string stderr_text;  // empty: the line is accepted
  };
  // Exactly 4 MiB is accepted even with a carriage return before the newline. One byte more, or 5
  // MiB with no line end, ends the server with status 1. In the UTF-8 case the bad byte comes
  // right after the 35-byte prefix {"id":1,"method":"initialize","x":", hence index 35.
  const Case cases[] = {
      {"4 MiB and \\r\\n", message(4 << 20) + "\r\n", ""},
      {"4 MiB and one byte", message((4 << 20) + 1) + "\n",
       "MCP input: MCP message exceeds 4 MiB\n"},
      {"5 MiB without a line end", message(5 << 20), "MCP input: MCP message exceeds 4 MiB\n"},
      {"not UTF-8", "{\"id\":1,\"method\":\"initialize\",\"x\":\"\xC3(\"}\n",
       "MCP input is not UTF-8: invalid UTF-8 sequence of 1 byte at index 35\n"},
  };
  for (const Case& c : cases) {
    // The messages before and after each case show whether reading went on: on failure only id 0
    // is answered.
    const std::string output = exchange(before + c.line + after);
    if (c.stderr_text.empty()) {
      EXPECT_EQ(output, result_line("0", kInitialized) + result_line("1", kInitialized) +
                            result_line("9", kInitialized))
          << c.what;
      EXPECT_EQ(last_status_, 0) << c.what;
    } else {
      EXPECT_EQ(output, result_line("0", kInitialized)) << c.what;
      EXPECT_EQ(last_status_, 1) << c.what;
    }
    EXPECT_EQ(last_stderr_, c.stderr_text) << c.what;
  }
}

TEST_F(McpServer, StopsWhenItsRepliesCannotBeDelivered) {
  auto process = start(program_);
  // The output pipe is closed before anything is sent, so the server's first reply cannot be
  // written. It must report the error and exit with status 1.
  process->close_output();
  process->send(R"({"id":1,"method":"initialize"})"
                "\n");
  process->finish();
  EXPECT_EQ(process->exit_status(), 1);
  EXPECT_EQ(process->standard_error(), "MCP output: Broken pipe\n");
}

TEST_F(McpServer, ReportsArgumentsThatAreNoRequestWithoutStartingTheService) {
  struct Case {
    std::string arguments;  // the JSON text after "arguments": (empty: no member)
    std::string text;
  };
  const std::string unknown = std::string("unknown variant `cache-flush`, expected one of ") +
                              "`local-protocol`, `status`, `bloblog-put`";
  // Each argument error comes back as a tool failure carrying the parser's message, with columns
  // counted within the arguments text. For example, {"op":7} is reported at column 7. A call with
  // no arguments member is treated as null.
  const Case cases[] = {
      {"", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected internally tagged enum Request at line 1 column 3"},
      {R"({"after":null})", "missing field `op` at line 1 column 14"},
      // Positions count within the arguments, not the line.
      {R"({"op":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 7"},
      {R"({"op":"create-session","bundle":"/tmp/a.tnapp"})",
       "missing field `root` at line 1 column 47"},
      {R"({"op":"wait-changes","after":{"generation":"00112233445566778899aabbccddeeff"}})",
       "missing field `sequence` at line 1 column 78"},
      {R"({"op":"status","op":"status"})", "duplicate field `op` at line 1 column 19"},
  };
  std::string input;
  std::string expected;
  int id = 0;
  for (const Case& c : cases) {
    const std::string id_text = std::to_string(++id);
    // This case leaves out the arguments member entirely, not just its value.
    if (c.arguments.empty()) {
      input += R"({"id":)" + id_text +
               R"(,"method":"tools/call","params":{"name":"tovanel"}})"
               "\n";
    } else {
      input += call_line(id_text, c.arguments);
    }
    expected += failure(id_text, c.text);
  }
  // All cases go through one server run, and each gets its failure line in order.
  EXPECT_EQ(exchange(input), expected);

  // An unknown operation is named, with every operation listed after it.
  auto process = start(program_);
  process->send(call_line("1", R"({"op":"cache-flush"})"));
  const auto line = process->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find(unknown), std::string::npos) << *line;
  EXPECT_NE(line->find("`invitation`, `logs` at line 1 column 19\"}]}}"), std::string::npos)
      << *line;
  process->finish();
  // None of the calls above, the unknown operation included, started a service.
  EXPECT_TRUE(launches().empty());
}

TEST_F(McpServer, SendsEachCallToTheServiceAndReturnsItsReply) {
  // One server process serves every case, so the service launched for the first call is reused.
  auto process = start(program_);
  struct Case {
    std::string arguments;
    std::string reply;  // the fake echoes the operation and the request's size
  };
  // received is the byte size of the request the service got, not of the arguments given.
  // {"op":"status"} is 15 bytes. The spaced cache-budget arguments arrive as 31, so whitespace is
  // not kept.
  const Case cases[] = {
      {R"({"op":"status"})", R"({"op":"status","received":15})"},
      // Members the operation lacks are dropped; the optional cursor is sent as null.
      {R"({"op":"list-deployments","deployment":"x"})",
       R"({"op":"list-deployments","received":38})"},
      // Operations outside the description are sent too.
      {R"({ "bytes" : 5, "op" : "cache-budget" })", R"({"op":"cache-budget","received":31})"},
      {R"({"op":"wait-changes","after":null})",
       R"({"generation":"00112233445566778899aabbccddeeff","sequence":1})"},
  };
  int id = 0;
  for (const Case& c : cases) {
    const std::string id_text = std::to_string(++id);
    process->send(call_line(id_text, c.arguments));
    // read_line strips the newline, so it is added back to compare with the helper's line.
    EXPECT_EQ(process->read_line().value_or("") + "\n", success(id_text, c.reply));
  }
  EXPECT_EQ(process->finish(), "");
  EXPECT_EQ(process->exit_status(), 0);
  EXPECT_EQ(launches().size(), 1u) << "one launch serves every call";
}

TEST_F(McpServer, ReturnsServiceFailuresAsToolResults) {
  struct Case {
    std::vector<std::string> settings;
    std::string text;
  };
  const Case cases[] = {
      {{"FAKE_SERVICE_REPLY=denied"}, "denied"},
      {{"FAKE_SERVICE_READY=false"},
       "Tovanel could not start: invalid local service readiness result. Reopen the app to retry; "
       "your local data is retained."},
  };
  // Each case sets the fake's behaviour through its environment. stop_all runs afterwards so that
  // no service from one case is still running for the next.
  for (const Case& c : cases) {
    // A service that fails or answers with an error still gives a tool result marked isError, not
    // a JSON-RPC error.
    EXPECT_EQ(exchange(call_line("1", R"({"op":"status"})"), c.settings), failure("1", c.text));
    stop_all();
  }
}

TEST_F(McpServer, TriesAgainOnTheNextCallAfterTheServiceCouldNotStart) {
  const std::string text =
      "Tovanel could not start: service exited before readiness. Reopen the app to retry; your "
      "local data is retained.";
  // A start failure is not remembered: the second call launches again and fails the same way.
  EXPECT_EQ(exchange(call_line("1", R"({"op":"status"})") + call_line("2", R"({"op":"status"})"),
                     {"FAKE_SERVICE_READY=exit"}),
            failure("1", text) + failure("2", text));
  EXPECT_EQ(launches().size(), 2u);
}

TEST_F(McpServer, ReportsAMissingServiceExecutable) {
  // With the service executable gone, the call fails with the installation message instead of a
  // launch.
  fs::remove(root_ / "bin" / "tovanel-service");
  EXPECT_EQ(exchange(call_line("1", R"({"op":"status"})")),
            failure("1", "The Tovanel installation is incomplete. Reinstall Tovanel."));
}

TEST_F(McpServer, FindsTheServiceBesideTheRealFileWhenStartedThroughALink) {
  fs::create_directories(root_ / "links");
  // The link lives in another directory, so the service is found only if the server resolves the
  // link to the real file's directory.
  fs::create_symlink(program_, root_ / "links" / "agent-tools");
  program_ = root_ / "links" / "agent-tools";
  EXPECT_EQ(exchange(call_line("1", R"({"op":"status"})")),
            success("1", R"({"op":"status","received":15})"));
}

TEST_F(McpServer, CollectsAnExitedServiceOnTheNextCallAndStartsAnother) {
  auto process = start(program_);
  process->send(call_line("1", R"({"op":"status"})"));
  EXPECT_EQ(process->read_line().value_or("") + "\n",
            success("1", R"({"op":"status","received":15})"));
  ASSERT_EQ(launches().size(), 1u);
  const pid_t first = launches()[0];

  ::kill(first, SIGTERM);
  ASSERT_TRUE(eventually([&] { return process_state(first) == 'Z'; }))
      << "the exited service waits for its parent, the server";
  EXPECT_EQ(zombie_children(process->pid()), 1);

  // The next call collects the exited service, which then vanishes from /proc, and launches a
  // second one.
  process->send(call_line("2", R"({"op":"status"})"));
  EXPECT_EQ(process->read_line().value_or("") + "\n",
            success("2", R"({"op":"status","received":15})"));
  EXPECT_EQ(process_state(first), 0) << "collected";
  EXPECT_EQ(zombie_children(process->pid()), 0);
  EXPECT_EQ(launches().size(), 2u);
}

// The operations the fake services of the profile were asked for, each with
// the pid of the process that answered (FAKE_SERVICE_RECORD).
std::vector<std::pair<pid_t, std::string>> requests(const fs::path& profile) {
  std::vector<std::pair<pid_t, std::string>> out;
  // The file holds one "pid operation" pair per request, written by fakes started with
  // FAKE_SERVICE_RECORD; a missing file gives an empty list.
  std::ifstream in(profile / "fake-requests");
  pid_t pid = 0;
  std::string op;
  while (in >> pid >> op) out.emplace_back(pid, op);
  return out;
}

int handshakes(const fs::path& profile) {
  int n = 0;
  // A handshake is counted as one local-protocol request.
  for (const auto& request : requests(profile)) n += request.second == "local-protocol";
  return n;
}

// Calls after the first go to the service the server has made sure of
// without a handshake of their own; a change after such calls is still met
// as on a first call.
TEST_F(McpServer, MeetsAChangedServiceAfterCallsThatNeededNoHandshake) {
  // By rename, as an update installs: the file replaced may still be
  // running in a service that is only just going away.
  auto install_service = [&](const fs::path& build) {
    // Writing under another name first means tovanel-service switches over in a single rename.
    install(build, root_ / "bin" / "next");
    fs::rename(root_ / "bin" / "next", root_ / "bin" / "tovanel-service");
  };
  const std::string status = call_line("1", R"({"op":"status"})");
  const std::string replied = success("1", R"({"op":"status","received":15})");
  struct Case {
    const char* change;
    std::function<void(pid_t service)> apply;
    std::string reply;     // to the call after the change
    std::size_t launches;  // services started for the profile by then
  };
  // Three changes must lead to a call served by a new service process. A listener under another
  // account must instead be refused with a failure and no new launch.
  const Case cases[] = {
      {"another service took the socket",
       [&](pid_t) { start_fake(root_ / "bin" / "tovanel-service", {"FAKE_SERVICE_RECORD=1"}); },
       replied, 2},
      {"the service is gone, its socket file left behind",
       [&](pid_t service) {
         ::kill(service, SIGKILL);
         ASSERT_TRUE(eventually([&] { return process_state(service) == 'Z'; }));
       },
       replied, 2},
      {"another build installed",
       [&](pid_t) { install_service(node::testing_support::kFakeBuildB); }, replied, 2},
      {"another account's process on the socket", nullptr,
       failure("1", "local endpoint belongs to a different OS account"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Every case starts from build A, since an earlier case may have installed build B.
    install_service(node::testing_support::kFakeBuildA);
    auto process = start(program_, {"FAKE_SERVICE_RECORD=1"});
    // Three calls make sure that later calls skip the handshake before anything changes.
    for (int i = 0; i < 3; ++i) {
      process->send(status);
      ASSERT_EQ(process->read_line().value_or("") + "\n", replied);
    }
    ASSERT_EQ(launches().size(), 1u);
    const pid_t service = launches()[0];
    EXPECT_EQ(handshakes(profile_), 1) << "only the first call made sure of the service";

    std::optional<node::testing_support::ForeignListener> foreign;
    if (c.apply) {
      c.apply(service);
    } else if (::geteuid() == 0) {
      foreign.emplace(profile_);
      ASSERT_TRUE(foreign->listening());
    } else {
      process->finish();
      stop_all();
      continue;  // needs root to run a peer under another user id
    }
    process->send(status);
    EXPECT_EQ(process->read_line().value_or("") + "\n", c.reply);
    EXPECT_EQ(launches().size(), c.launches);
    if (c.reply == replied) {
      // The last recorded request must come from a process other than the first service.
      EXPECT_NE(requests(profile_).back().first, service) << "answered by the new service";
    }
    // The listener's process is a fork of this one and holds the server's
    // input open too: it goes first, so that the server sees its input end.
    foreign.reset();
    process->finish();
    stop_all();
    // Removing the record lets the next case count its handshakes from zero.
    fs::remove(profile_ / "fake-requests");
  }
}

TEST_F(McpServer, LeavesItsServiceRunningWhenTheInputEnds) {
  auto process = start(program_);
  process->send(call_line("1", R"({"op":"status"})"));
  ASSERT_TRUE(process->read_line().has_value());
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(process->finish(), "");
  EXPECT_EQ(process->exit_status(), 0);
  // After the server has exited, its service is still alive, either sleeping or running.
  const char state = process_state(launches()[0]);
  EXPECT_TRUE(state == 'S' || state == 'R') << "state " << state;
}

}  // namespace
}  // namespace tovanel::mcp
