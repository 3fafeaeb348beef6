// The operations, run in-process through the dispatcher against a real
// store in a temporary profile.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <functional>

#include "package/bundle_writer.h"
#include "runtime/input_kind.h"
#include "service/apps/shared_todo_app.h"
#include "service/apps/sketch_pad_app.h"
#include "service/network/sqlite/sqlite_network.h"
#include "service/operations/object_operations.h"
#include "service/operations/session_operations.h"
#include "service/operations/volume_operations.h"
#include "service/server/service.h"
#include "service/store/session_rows.h"
#include "service_process.h"
#include "view_texts.h"

namespace tovanel::service::testing {
namespace {

// Each test gets a Service over a profile directory in a TempDir and a network file of its own.
// Requests go through the dispatcher as JSON text, and replies come back as strings that the
// expectations compare whole or member by member.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen("p"); }

  // Replaces the service with one of a new profile `name` on a network of
  // its own.
  void reopen(const std::string& name) {
    // The old service is closed before the new one opens. Tests call this again partway through to
    // get an empty profile, as the bounds test does once per bound.
    service_.reset();
    profile_ = dir_.path() / name;
    fs::create_directories(profile_);
    // The network file sits beside the profile, named after it plus "-n". For example, profile
    // "b3" uses the directories "b3" and "b3-n", so profiles never share a network.
    auto svc = Service::open(profile_, dir_.path() / (name + "-n"));
    ASSERT_TRUE(svc) << svc.error();
    service_ = std::move(*svc);
  }

  // The reply, "error: <message>", or "hold" for a held request.
  std::string run(const std::string& request) {
    // step holds either Hold or Outcome. A held request, such as a logs read at the end, maps to
    // "hold", and a failed Outcome maps to "error: " followed by its message, which is the form
    // every expectation checks.
    auto handled = service_->dispatcher().handle_payload(request);
    if (std::holds_alternative<Hold>(handled.step)) return "hold";
    const auto& outcome = std::get<Outcome>(handled.step);
    return outcome ? *outcome : "error: " + outcome.error();
  }

  // The first column of the first row of `sql`, as text.
  std::string query(const std::string& sql) {
    // Queries the profile's own database, not the network's.
    auto st = service_->context().db.prepare(sql);
    if (!st) return "error: " + st.error();
    auto row = st->step();
    // A failing step and a statement that yields no row both give "<no row>".
    if (!row || *row != Row::Ready) return "<no row>";
    return std::string(st->text(0));
  }

  // A member of a reply object, as its JSON text (strings unquoted).
  static std::string member(const std::string& reply, const char* name) {
    auto doc = json::Document::parse(reply);
    if (!doc) return "<not json>";
    const json::Value* v = doc->root().find(name);
    if (v == nullptr) return "<missing>";
    // Strings come back without quotes, and every other value is re-encoded. So false reads
    // "false" and a blob list reads "[[1],[2,3],[]]", ready for direct comparison.
    return v->is_string() ? std::string(v->string()) : json::encode(*v);
  }

  std::string volume(const std::string& name = "Home") {
    // Creates a volume and returns only its id. A failed create gives "<missing>" or "<not json>"
    // instead.
    return member(run(R"({"op":"create-volume","name":")" + name + R"("})"), "id");
  }

  // `access`: the personal access the bundle declares, none when empty.
  std::string bundle_file(const std::string& name, std::vector<std::uint8_t> payload = {7},
                          const std::string& access = "") {
    // files_ makes each path distinct even for repeated names: two bundles named "A" are written
    // as "A0.tnapp" and "A1.tnapp".
    const auto path = dir_.path() / (name + std::to_string(files_++) + ".tnapp");
    package::BundleWriter writer(name);
    writer.payload(std::move(payload));
    // With an empty access, no resource is written at all, which is how a bundle declares no
    // personal access.
    if (!access.empty()) writer.resource("personal-access", {access.begin(), access.end()});
    EXPECT_TRUE(writer.write_file(path.string()));
    return path.string();
  }

  // dir_ is declared before service_, so the service is destroyed first and closes its files
  // before the directory is removed.
  TempDir dir_;
  fs::path profile_;
  std::unique_ptr<Service> service_;
  // Counts the bundle files written so far; it only feeds the file names.
  int files_ = 0;
};

TEST_F(OperationsTest, DeploymentsPageEnableAndDelete) {
  const std::string root = volume();
  const std::string create = R"({"op":"create-deployment","root":")" + root + R"(","label":")";
  // Label length is counted in bytes. Empty and 257 bytes are refused, and 256 bytes is accepted
  // by the first create in the loop below.
  EXPECT_EQ(run(create + R"("})"), "error: label must contain 1\u2013256 UTF-8 bytes");
  EXPECT_EQ(run(create + std::string(257, 'x') + R"("})"),
            "error: label must contain 1\u2013256 UTF-8 bytes");
  EXPECT_EQ(
      run(R"({"op":"create-deployment","root":"00000000000000000000000000000000","label":"x"})"),
      "error: volume not found");
  std::vector<std::string> ids;
  // 120 deployments are created, the first one with the longest allowed label, so it also shows
  // that the upper bound itself is accepted.
  for (int i = 0; i < 120; ++i)
    ids.push_back(member(run(create + std::string(i == 0 ? 256 : 3, 'd') + R"("})"), "id"));

  std::vector<std::string> listed;
  std::string after = "null";
  std::string first_next;
  int pages = 0;
  // pages counts the cursors followed. A null next ends the loop, so 120 deployments at 50 per
  // page stop with pages == 2.
  for (;; ++pages) {
    const std::string page = run(R"({"op":"list-deployments","after":)" + after + "}");
    auto doc = json::Document::parse(page);
    ASSERT_TRUE(doc) << page;
    for (const auto& d : doc->root().find("deployments")->items())
      listed.emplace_back(d.find("id")->string());
    const json::Value* next = doc->root().find("next");
    if (next->is_null()) break;
    after = json::encode(*next);
    // The cursor taken after the first page, which continues after ids[49].
    if (pages == 0) first_next = after;
  }
  EXPECT_EQ(pages, 2);  // three pages: 50, 50, 20
  // Listing order across pages equals creation order.
  EXPECT_EQ(listed, ids);
  EXPECT_EQ(run(R"({"op":"list-deployments","after":"nonsense"})"),
            "error: invalid deployment cursor");

  // An enabled deployment cannot be deleted; it has to be disabled first.
  EXPECT_EQ(run(R"({"op":"delete-deployment","deployment":")" + ids[0] + R"("})"),
            "error: disable the deployment before deleting it");
  EXPECT_EQ(member(run(R"({"op":"set-deployment-enabled","enabled":false,"deployment":")" + ids[0] +
                       R"("})"),
                   "enabled"),
            "false");
  EXPECT_EQ(
      member(run(R"({"op":"delete-deployment","deployment":")" + ids[0] + R"("})"), "deleted"),
      ids[0]);
  EXPECT_EQ(
      run(R"({"op":"set-deployment-enabled","enabled":true,"deployment":")" + ids[0] + R"("})"),
      "error: deployment not found");
  // A cursor taken at a deployment deleted since still continues after it.
  ASSERT_EQ(member(run(R"({"op":"set-deployment-enabled","enabled":false,"deployment":")" +
                       ids[49] + R"("})"),
                   "enabled"),
            "false");
  // ids[49] is the deployment that first_next continues after. Deleting it checks that the cursor
  // does not need its row to still exist.
  ASSERT_EQ(
      member(run(R"({"op":"delete-deployment","deployment":")" + ids[49] + R"("})"), "deleted"),
      ids[49]);
  const std::string rest = run(R"({"op":"list-deployments","after":)" + first_next + "}");
  auto doc = json::Document::parse(rest);
  ASSERT_TRUE(doc) << rest;
  // With ids[49] gone, the page still begins at ids[50], not at ids[51] and not back at ids[0].
  EXPECT_EQ(doc->root().find("deployments")->items().front().find("id")->string(), ids[50]);
}

TEST_F(OperationsTest, PublishValidatesTheBundleAndStoresItByHash) {
  const std::string deployment =
      member(run(R"({"op":"create-deployment","root":")" + volume() + R"(","label":"App"})"), "id");
  const auto publish = [&](const std::string& path) {
    return run(R"({"op":"publish-deployment","bundle":")" + path + R"(","deployment":")" +
               deployment + R"(","notes":"n"})");
  };
  EXPECT_EQ(publish("relative.tnapp"), "error: bundle path must be absolute");
  EXPECT_EQ(publish("/nonexistent/x.tnapp"),
            "error: /nonexistent/x.tnapp: No such file or directory");
  const auto garbage = dir_.path() / "garbage.tnapp";
  std::ofstream(garbage) << "definitely not a bundle";
  EXPECT_EQ(publish(garbage.string()), "error: invalid app bundle");
  const auto truncated = dir_.path() / "truncated.tnapp";
  {
    // Writes a valid bundle to memory and drops its last byte, so the declared payload size no
    // longer matches what follows.
    auto bytes = package::BundleWriter("T").payload({1, 2, 3, 4}).bytes();
    ASSERT_TRUE(bytes);
    bytes->pop_back();
    std::ofstream(truncated, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
  }
  // A truncated bundle gets its own message, separate from the general "invalid app bundle" one.
  EXPECT_EQ(publish(truncated.string()), "error: invalid app payload size");

  const std::string path = bundle_file("Good", {9, 9, 9});
  const std::string reply = publish(path);
  const std::string build = member(reply, "build_id");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char sum[SHA256_DIGEST_LENGTH];
  // The build id must be the SHA-256 of the whole bundle file, in lowercase hex with the high
  // nibble first. For example, a byte 0x3c becomes "3c".
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  std::string hex;
  for (unsigned char b : sum) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_EQ(build, hex);
  // The stored copy is named by that hash under builds in the profile and must match the source
  // byte for byte.
  std::ifstream stored(profile_ / "builds" / hex, std::ios::binary);
  std::string stored_bytes((std::istreambuf_iterator<char>(stored)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(stored_bytes, bytes);
  // Any dot-prefixed name left in builds counts as a leftover temporary file from the store.
  for (const auto& entry : fs::directory_iterator(profile_ / "builds")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "temporary file left behind";
  }
  EXPECT_EQ(member(reply, "name"), "Good");
}

TEST_F(OperationsTest, CounterAppSessionsRunTakeInputAndLog) {
  const std::string root = volume();
  const std::string deployment =
      member(run(R"({"op":"create-deployment","root":")" + root + R"(","label":"App"})"), "id");
  const std::string from_deployment =
      R"({"op":"create-deployment-session","deployment":")" + deployment + R"("})";
  // A deployment session needs a published build to resolve.
  EXPECT_EQ(run(from_deployment), "error: deployment has no published build");
  run(R"({"op":"publish-deployment","bundle":")" + bundle_file("Clicker") + R"(","deployment":")" +
      deployment + R"(","notes":""})");
  const std::string session_reply = run(from_deployment);
  const std::string id = member(session_reply, "id");
  // Session ids are 64 characters long.
  ASSERT_EQ(id.size(), 64u) << session_reply;
  EXPECT_EQ(member(session_reply, "update_authority"), "deployment");
  const std::string s = R"(","session":")" + id + R"("})";

  // Frames are refused until start-run, and the message names the op to use.
  EXPECT_EQ(run(R"({"op":"frame)" + s), "error: session is not running; start it with start-run");
  const std::string started = run(R"({"op":"start-run)" + s);
  EXPECT_EQ(member(started, "availability"), "running");
  EXPECT_EQ(member(started, "invitation").substr(0, 22), "https://tovanel.app/s#");
  auto items = view_items(started);
  ASSERT_GE(items.size(), 5u) << started;
  EXPECT_EQ(items[0].text, "Clicker");
  // items[0] is the app's name and items[2] its count line; the bundle's name "Clicker" shows as
  // the title.
  EXPECT_EQ(items[2].text, "Count: 0");

  const std::string input = R"({"op":"input","session":")" + id + R"(","data":[],)";
  // The input prefix ends in a comma, so each call only appends kind, target and the closing
  // brace. Kind 2 on control 1 adds one.
  const std::string clicked = run(input + R"("kind":2,"target":1})");
  EXPECT_EQ(view_items(clicked)[2].text, "Count: 1");
  // The three refusals cover a kind the runtime does not know, a target missing from the view, and
  // a kind the control does not take.
  EXPECT_EQ(run(input + R"("kind":99,"target":1})"), "error: unsupported input kind 99");
  EXPECT_EQ(run(input + R"("kind":2,"target":77})"), "error: control 77 is not in the app's view");
  EXPECT_EQ(run(input + R"("kind":14,"target":1})"),
            "error: control 1 does not take input kind 14");
  // Control 2 resets the count, which the log shows as "clicked Reset".
  EXPECT_EQ(view_items(run(input + R"("kind":2,"target":2})"))[2].text, "Count: 0");

  // Logs: a page with a cursor; the same cursor waits for new lines.
  const std::string logs = run(R"({"op":"logs","after":null)" + s.substr(1));
  // The logs request is built from s.substr(1), which drops the leading quote of s, so
  // `{"op":"logs","after":null` plus `,"session":"<id>"}` is valid JSON. The first line carries
  // the first 12 characters of the resolved build id.
  EXPECT_EQ(member(logs, "lines"), "[\"started Clicker (build " +
                                       member(session_reply, "resolved_build_id").substr(0, 12) +
                                       R"x()","clicked +1: count 1","clicked Reset: count 0"])x");
  const std::string cursor = member(logs, "cursor");
  const std::string wait = R"({"op":"logs","session":")" + id + R"(","after":)" + cursor + "}";
  // Reading from the last cursor with no new lines holds the request instead of answering with an
  // empty page.
  EXPECT_EQ(run(wait), "hold");
  run(input + R"("kind":2,"target":1})");
  const std::string more = run(wait);
  // Once one click is logged, the same request returns just that line.
  EXPECT_EQ(member(more, "lines"), R"(["clicked +1: count 1"])");
  EXPECT_EQ(member(more, "reset"), "false");
  // A cursor of another service start is reset, not continued.
  std::string stale = wait;
  // The cursor is an object whose "service" member is 32 characters long; 11 is the length of
  // `"service":"`. Filling it with zeros makes a cursor from another service start, which must be
  // answered with reset true rather than lines.
  stale.replace(stale.find(R"("service":")") + 11, 32, std::string(32, '0'));
  EXPECT_EQ(member(run(stale), "reset"), "true");

  // Deployment sessions follow the deployment; only development sessions
  // are updated by hand.
  EXPECT_EQ(run(R"({"op":"update-session","bundle":")" + bundle_file("New") + s),
            "error: access denied: only the creator's development session can be updated");
  // Updating a deployment session by hand is refused. After stop, input fails the same way as
  // before start-run.
  EXPECT_EQ(member(run(R"({"op":"stop)" + s), "stopped"), "true");
  EXPECT_EQ(run(input + R"("kind":2,"target":1})"),
            "error: session is not running; start it with start-run");
}

TEST_F(OperationsTest, DevelopmentSessionsUpdateAndTheListIsOrdered) {
  const std::string root = volume();
  // Two development sessions share one root. B's resolved build id is then used to start a third
  // session straight from the stored build.
  const std::string a = member(run(R"({"op":"create-session","bundle":")" + bundle_file("A") +
                                   R"(","root":")" + root + R"("})"),
                               "id");
  const std::string b_reply = run(R"({"op":"create-session","bundle":")" + bundle_file("B") +
                                  R"(","root":")" + root + R"("})");
  const std::string b = member(b_reply, "id");
  const std::string build_b = member(b_reply, "resolved_build_id");
  EXPECT_EQ(member(run(R"({"op":"create-build-session","build":")" + build_b + R"(","root":")" +
                       root + R"("})"),
                   "resolved_build_id"),
            build_b);
  // A well-formed id that was never stored is refused by name.
  EXPECT_EQ(run(R"({"op":"create-build-session","build":")" + std::string(64, 'a') +
                R"(","root":")" + root + R"("})"),
            "error: build not found on this device");

  const std::string updated = run(R"({"op":"update-session","session":")" + a + R"(","bundle":")" +
                                  bundle_file("A2") + R"("})");
  // The resolved build is compared with the session id to show the two are separate values.
  EXPECT_NE(member(updated, "resolved_build_id"), member(updated, "id"));
  // After the update, a fresh run shows the new bundle's name "A2" as its title.
  EXPECT_EQ(view_items(run(R"({"op":"start-run","session":")" + a + R"("})"))[0].text, "A2");

  // The order list is checked for duplicates and unknown ids before anything is reordered.
  EXPECT_EQ(run(R"({"op":"order-sessions","sessions":[")" + b + R"(",")" + b + R"("]})"),
            "error: a session is listed twice");
  EXPECT_EQ(run(R"({"op":"order-sessions","sessions":["nope"]})"), "error: session not found");
  run(R"({"op":"order-sessions","sessions":[")" + b + R"("]})");
  const std::string status = run(R"({"op":"status"})");
  // Ordering only b still places b ahead of a in status, compared by where each id first appears
  // in the reply.
  EXPECT_LT(status.find(b), status.find(a));
  EXPECT_EQ(member(run(R"({"op":"forget-session","session":")" + a + R"("})"), "forgotten"), a);
  EXPECT_EQ(run(R"({"op":"status"})").find(a), std::string::npos);
  // A forgotten session is gone from status and from every op.
  EXPECT_EQ(run(R"({"op":"frame","session":")" + a + R"("})"), "error: session not found");
}

// The dots a presentation's canvas shows (its marker, always last, left
// out) and where the oldest of them is.
std::string canvas_dots(const std::string& presentation) {
  // Decodes the presentation's view, expecting a Root whose child is a Column, and reports on the
  // first Canvas among the column's children.
  auto p = json::from_json<node::Presentation>(presentation);
  if (!p) return "<not a presentation>";
  auto root = runtime::decode_view(p->view);
  if (!root) return "<no view>";
  const auto* column = root->as<runtime::Root>()->child.get()->as<runtime::Column>();
  if (column == nullptr) return "<no column>";
  for (const auto& child : column->children) {
    const auto* canvas = child.as<runtime::Canvas>();
    if (canvas == nullptr) continue;
    // With the marker left out, 1001 regions mean "1000 dots from x,y", where x,y is regions[0].
    const std::size_t dots = canvas->regions.size() - 1;
    if (dots == 0) return "0 dots";
    return std::to_string(dots) + " dots from " + std::to_string(canvas->regions[0].x) + "," +
           std::to_string(canvas->regions[0].y);
  }
  return "<no canvas>";
}

// The bytes of `text` as a request's data array.
std::string data_of(const std::string& text) {
  std::string bytes = "[";
  for (unsigned char c : text) bytes += std::to_string(c) + ",";
  // The trailing comma is dropped only when there is one, so "ab" becomes "[97,98]" and an empty
  // text becomes "[]".
  if (bytes.size() > 1) bytes.pop_back();
  return bytes + "]";
}

// Each bound of what one profile holds, reached and then passed by one.
// Bounds that refuse leave everything as it was at the limit; bounds that
// trim keep the newest entries.
TEST_F(OperationsTest, EveryBoundHoldsAtItsLimitAndRefusesOrTrimsOnePast) {
  // These locals are shared with every Bound's lambdas. prepare and request set them, and a fresh
  // profile per bound starts them on new rows.
  std::string root, build, session, input;
  const std::string log = "0000000000000000000000000000000b";
  const auto put = [&](const std::string& blobs) {
    return run(R"({"op":"bloblog-put","volume":")" + root + R"(","log":")" + log + R"(","blobs":)" +
               blobs + "}");
  };
  const auto join = [&](std::string_view code) {
    // Joins by a bare code, remembers the session, and starts it so input is accepted.
    session =
        member(run(R"({"op":"join","invitation":"session:)" + std::string(code) + R"("})"), "id");
    input = R"({"op":"input","session":")" + session + R"(",)";
    run(R"({"op":"start-run","session":")" + session + R"("})");
  };
  // Reads the session's log from the start, page by page, until a read holds, which marks the end.
  const auto lines = [&] {
    std::vector<std::string> all;
    std::string after = "null";
    for (;;) {
      const std::string page =
          run(R"({"op":"logs","session":")" + session + R"(","after":)" + after + "}");
      if (page == "hold") return all;  // read to the end: the next read waits
      auto doc = json::Document::parse(page);
      // A reply that is not a page comes back as the only element, so it shows in the failed
      // comparison.
      if (!doc || doc->root().find("lines") == nullptr) return std::vector<std::string>{page};
      for (const auto& line : doc->root().find("lines")->items()) all.emplace_back(line.string());
      after = json::encode(*doc->root().find("cursor"));
    }
  };
  // Describes one bound: what to set up, how to make the count grow by one, where the limit sits,
  // how a request past it should end, and a summary of the stored state to compare at and past the
  // limit.
  struct Bound {
    const char* what;
    std::function<void()> prepare;
    // The request that makes the count `n + 1`; for a bound of one
    // request it is only asked for `n = limit - 1` and `n = limit`.
    std::function<std::string(std::size_t n)> request;
    // True when the limit applies within one request, such as blobs in one put.
    bool per_request;
    std::size_t limit;
    std::string refused;  // the reply one past the limit; empty where the oldest go
    // Summarises what the profile holds, compared with at_limit and past_limit.
    std::function<std::string()> held;
    std::string at_limit, past_limit;
  };
  // For "bytes per blob", request(n) puts one blob of n + 1 bytes, so the limit request carries
  // exactly kMaxBlob bytes, which the expected "1 of 524288" ties to 512 KiB. One byte more is
  // refused, and the sum stays unchanged.
  const std::vector<Bound> bounds = {
      {"volumes", [] {},
       [&](std::size_t n) {
         // Each volume gets a distinct name, v0, v1 and so on.
         return run(R"({"op":"create-volume","name":"v)" + std::to_string(n) + R"("})");
       },
       false, kMaxVolumes, "error: resource limit exceeded",
       [&] {
         // Both the table and status must stop at the limit: the row count and the listed count
         // are checked together.
         return query("SELECT count(*) FROM volumes") + " volumes, " +
                std::to_string(json::Document::parse(run(R"({"op":"status"})"))
                                   ->root()
                                   .find("volumes")
                                   ->items()
                                   .size()) +
                " listed";
       },
       "256 volumes, 256 listed", "256 volumes, 256 listed"},
      {"sessions", [&] { root = volume(); },
       [&](std::size_t n) {
         // The first from a bundle, the others from its build.
         if (n == 0) {
           // Only the first session pays for a bundle file; its build id is kept for the rest.
           const std::string reply = run(R"({"op":"create-session","bundle":")" + bundle_file("A") +
                                         R"(","root":")" + root + R"("})");
           build = member(reply, "resolved_build_id");
           return reply;
         }
         return run(R"({"op":"create-build-session","build":")" + build + R"(","root":")" + root +
                    R"("})");
       },
       false, kMaxSessions, "error: resource limit exceeded",
       [&] {
         // Every session has a volume of its own; a refused one leaves none.
         return query("SELECT count(*) FROM sessions") + " sessions, " +
                query("SELECT count(*) FROM volumes WHERE kind = 1") + " session volumes";
       },
       "256 sessions, 256 session volumes", "256 sessions, 256 session volumes"},
      {"blobs per put", [&] { root = volume(); },
       [&](std::size_t n) {
         std::string blobs = "[";
         // Sends n + 1 one-byte blobs. For n = 2 the loop leaves "[[0],[1],[2]," and the next line
         // turns the final comma into "]".
         for (std::size_t i = 0; i <= n; ++i) blobs += "[" + std::to_string(i % 256) + "],";
         blobs.back() = ']';
         return put(blobs);
       },
       true, kMaxBlobsPerPut, "error: resource limit exceeded",
       [&] { return query("SELECT count(*) FROM blobs") + " blobs"; }, "1024 blobs", "1024 blobs"},
      {"bytes per blob", [&] { root = volume(); },
       [&](std::size_t n) { return put("[" + data_of(std::string(n + 1, 'b')) + "]"); }, true,
       kMaxBlob, "error: a blob exceeds 512 KiB",
       [&] { return query("SELECT count(*) || ' of ' || sum(length(data)) FROM blobs"); },
       "1 of 524288", "1 of 524288"},
      {"log lines",
       [&] {
         // A Clicker session whose log lines are counted, in a volume of its own.
         session = member(run(R"({"op":"create-session","bundle":")" + bundle_file("Clicker") +
                              R"(","root":")" + volume() + R"("})"),
                          "id");
         input = R"({"op":"input","session":")" + session + R"(",)";
       },
       [&](std::size_t n) {
         // Starting writes the first line, each click one more.
         if (n == 0) return run(R"({"op":"start-run","session":")" + session + R"("})");
         // Click n adds "clicked +1: count n". At 1000 lines the first line is still the start
         // line; the 1001st line pushes it out, so the first 15 characters become "clicked +1:
         // cou".
         return run(input + R"("kind":2,"target":1,"data":[]})");
       },
       false, static_cast<std::size_t>(kMaxLogLines), "",
       [&] {
         const auto all = lines();
         // Joins the first 15 characters of the oldest line with the newest line, enough to tell
         // which end was trimmed.
         return std::to_string(all.size()) + ": " + all.front().substr(0, 15) + " .. " + all.back();
       },
       "1000: started Clicker .. clicked +1: count 999",
       "1000: clicked +1: cou .. clicked +1: count 1000"},
      {"Shared TODO tasks", [&] { join(kExampleCode); },
       [&](std::size_t n) {
         // Kind 3 on control 1 adds a task whose text is "task n".
         return run(input + R"("kind":3,"target":1,"data":)" +
                    data_of("task " + std::to_string(n)) + "}");
       },
       false, SharedTodoApp::kMaxTasks,
       "error: the list holds at most 200 tasks; clear completed ones first",
       [&] {
         const auto items = view_items(run(R"({"op":"frame","session":")" + session + R"("})"));
         const auto tasks = std::count_if(items.begin(), items.end(), [](const ViewItem& i) {
           return i.kind == ViewItem::Kind::Checkbox;
         });
         // Tasks are counted as checkboxes. The expectation reads the newest task's text from the
         // second-to-last view item.
         return std::to_string(tasks) + " tasks, the last " + items.at(items.size() - 2).text;
       },
       "200 tasks, the last task 199", "200 tasks, the last task 199"},
      {"Sketch Pad dots", [&] { join(kSketchCode); },
       [&](std::size_t n) {
         // A press draws one dot where it lands.
         std::string data = "[";
         // The press data holds four 32-bit values: x = n % 300, y = n / 300, then 1 and 1. For n
         // = 1000 the dot lands at 100,3.
         for (std::uint32_t v :
              {static_cast<std::uint32_t>(n % 300), static_cast<std::uint32_t>(n / 300), 1u, 1u}) {
           // Low byte first, so 300 becomes 44,1,0,0.
           for (int i = 0; i < 4; ++i) data += std::to_string((v >> (8 * i)) & 0xFF) + ",";
         }
         // Turns the final comma into "]".
         data.back() = ']';
         return run(input + R"("kind":)" +
                    std::to_string(runtime::input_kind_code(runtime::InputKind::pointer)) +
                    R"(,"target":1,"data":)" + data + "}");
       },
       false, SketchPadApp::kMaxDots, "",
       [&] { return canvas_dots(run(R"({"op":"frame","session":")" + session + R"("})")); },
       "1000 dots from 0,0", "1000 dots from 1,0"},
  };
  int profile = 0;
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.what);
    reopen("b" + std::to_string(profile++));
    b.prepare();
    std::string failed;
    // A per-request bound only sends n = limit - 1. Other bounds send every n from 0. The loop
    // stops at the first error and records it with its n.
    for (std::size_t n = b.per_request ? b.limit - 1 : 0; n < b.limit && failed.empty(); ++n) {
      const std::string reply = b.request(n);
      if (reply.starts_with("error: ")) failed = std::to_string(n) + ": " + reply;
    }
    EXPECT_EQ(failed, "") << "a request within the limit failed";
    EXPECT_EQ(b.held(), b.at_limit);
    // One request past the limit.
    const std::string past = b.request(b.limit);
    // An empty refused means the bound trims, so the request must succeed. Past the limit, the
    // sketch bound's oldest dot, drawn at 0,0, is gone, leaving the next one at 1,0.
    if (b.refused.empty()) {
      EXPECT_FALSE(past.starts_with("error: ")) << past;
    } else {
      EXPECT_EQ(past, b.refused);
    }
    // Whether the bound refused or trimmed, the stored state is compared again.
    EXPECT_EQ(b.held(), b.past_limit);
  }
}

// Forgetting a session takes its own volume and what is in it; the root it
// shares with other sessions, the root's data and those sessions stay.
TEST_F(OperationsTest, ForgettingASessionKeepsItsRootAndItsSiblings) {
  const std::string root = volume("Team");
  const auto create = [&](const std::string& name) {
    return run(R"({"op":"create-session","bundle":")" + bundle_file(name) + R"(","root":")" + root +
               R"("})");
  };
  const std::string a_reply = create("A");
  const std::string a = member(a_reply, "id");
  // Each session gets a volume of its own, a 32-character id, separate from the root it was
  // created with.
  const std::string own = member(a_reply, "session_volume");
  const std::string b = member(create("B"), "id");
  ASSERT_EQ(own.size(), 32u) << a_reply;
  const auto put = [&](const std::string& volume, const std::string& blobs) {
    return run(R"({"op":"bloblog-put","volume":")" + volume +
               R"(","log":"0000000000000000000000000000000b","blobs":)" + blobs + "}");
  };
  const auto get = [&](const std::string& volume) {
    return run(R"({"op":"bloblog-get","volume":")" + volume +
               R"(","log":"0000000000000000000000000000000b","cursor":null})");
  };
  ASSERT_EQ(member(put(root, "[[1,2],[3]]"), "appended"), "2");
  // Two blobs go into the shared root and one into a's own volume, so both sides can be checked
  // after a is forgotten.
  ASSERT_EQ(member(put(own, "[[4]]"), "appended"), "1");
  run(R"({"op":"start-run","session":")" + a + R"("})");
  run(R"({"op":"start-run","session":")" + b + R"("})");

  EXPECT_EQ(member(run(R"({"op":"forget-session","session":")" + a + R"("})"), "forgotten"), a);

  // The root's blobs survive unchanged, and status lists only the root: a's volume is not shown
  // there.
  EXPECT_EQ(member(get(root), "blobs"), "[[1,2],[3]]");
  EXPECT_EQ(member(run(R"({"op":"status"})"), "volumes"),
            R"([{"id":")" + root + R"(","name":"Team"}])");
  const std::string clicked =
      run(R"({"op":"input","session":")" + b + R"(","kind":2,"target":1,"data":[]})");
  // b still runs and takes input after its sibling is forgotten.
  EXPECT_EQ(view_items(clicked).at(2).text, "Count: 1") << clicked;
  EXPECT_EQ(get(own), "error: volume not found");
  // Queried directly, so the check covers stored rows and not just what the ops report.
  EXPECT_EQ(query("SELECT count(*) FROM blobs WHERE volume = x'" + own + "'"), "0");
  EXPECT_EQ(query("SELECT count(*) FROM session_logs WHERE session = '" + a + "'"), "0");
  // Forgetting twice is refused, as for any unknown session.
  EXPECT_EQ(run(R"({"op":"forget-session","session":")" + a + R"("})"), "error: session not found");
}

TEST_F(OperationsTest, SharedTodoIsJoinedFromItsLinkAndSharedThroughTheStore) {
  const std::string link = "https://tovanel.app/s#" + std::string(kExampleCode);
  const std::string preview = run(R"({"op":"preview-invitation","invitation":")" + link + R"("})");
  // Previewing does not keep anything: retained is false until the session is joined.
  EXPECT_EQ(member(preview, "retained"), "false");
  // A well-formed code with no built-in session behind it is refused.
  EXPECT_EQ(
      run(R"({"op":"preview-invitation","invitation":"https://tovanel.app/s#1111111111111111111111"})"),
      "error: this session is not available in the development service");
  // Text that has no session code in the form checked gets a message stating the required length
  // and alphabet.
  EXPECT_EQ(run(R"({"op":"join","invitation":"nonsense"})"),
            "error: session code must be 22 base58 characters");

  const std::string id = member(run(R"({"op":"join","invitation":")" + link + R"("})"), "id");
  // Join yields the same session id that the preview reported.
  EXPECT_EQ(id, member(preview, "session"));
  EXPECT_EQ(
      member(run(R"({"op":"preview-invitation","invitation":")" + link + R"("})"), "retained"),
      "true");
  run(R"({"op":"start-run","session":")" + id + R"("})");

  const std::string input = R"({"op":"input","session":")" + id + R"(",)";
  // Spells a text as a request's byte array, just as data_of does.
  const auto text = [](const std::string& t) {
    std::string bytes = "[";
    for (unsigned char c : t) bytes += std::to_string(c) + ",";
    if (bytes.size() > 1) bytes.pop_back();
    return bytes + "]";
  };
  // Kind 14 on control 1 writes the draft into the field, which is items[2].
  auto items = view_items(run(input + R"("kind":14,"target":1,"data":)" + text("milk") + "}"));
  EXPECT_EQ(items[2].kind, ViewItem::Kind::Field);
  EXPECT_EQ(items[2].text, "milk");
  EXPECT_FALSE(items[3].on) << "Add is enabled once there is a draft";
  items = view_items(run(input + R"("kind":2,"target":2,"data":[]})"));
  // The text given as "  eggs " is stored as "eggs", so surrounding spaces are not kept.
  items = view_items(run(input + R"("kind":3,"target":1,"data":)" + text("  eggs ") + "}"));
  // The list shows 7 items after milk and eggs are added.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[2].text, "") << "the draft is cleared once added";
  EXPECT_EQ(items[4].text, "milk");
  EXPECT_EQ(items[5].text, "eggs");
  EXPECT_TRUE(items[6].on) << "nothing to clear yet";

  // Toggles the first task by its own item id, read from the last view.
  items = view_items(
      run(input + R"("kind":2,"data":[],"target":)" + std::to_string(items[4].id) + "}"));
  EXPECT_TRUE(items[4].on);
  // Control 3 clears completed tasks, which drops milk and leaves eggs at index 4.
  items = view_items(run(input + R"("kind":2,"target":3,"data":[]})"));
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[4].text, "eggs");
  // 4097 bytes is one past the size refused in the message. A lone byte 255 is not valid UTF-8.
  EXPECT_EQ(run(input + R"("kind":3,"target":1,"data":)" + text(std::string(4097, 'x')) + "}"),
            "error: task text exceeds 4096 bytes");
  EXPECT_EQ(run(input + R"("kind":3,"target":1,"data":[255]})"),
            "error: task text is not valid UTF-8");
  // Every client reads the same list: a fresh frame shows it.
  EXPECT_EQ(view_items(run(R"({"op":"frame","session":")" + id + R"("})")).size(), 6u);
}

TEST_F(OperationsTest, ObjectsAreCheckedAgainstTheSchema) {
  const std::string vol = volume();
  const std::string type = "000000000000000000000000000000a1";
  const std::string title = "000000000000000000000000000000f1";
  const std::string tags = "000000000000000000000000000000f2";
  // One type with two text fields: title holds a single value and tags repeats.
  const std::string schema =
      R"({"op":"schema","volume":")" + vol + R"(","schema":{"types":{")" + type +
      R"(":{"name":"Note","deprecated":false,"fields":{")" + title +
      R"(":{"name":"title","value_type":{"kind":"text"},"repeated":false,"deprecated":false},")" +
      tags +
      R"(":{"name":"tags","value_type":{"kind":"text"},"repeated":true,"deprecated":false}}}}}})";
  const std::string create =
      R"({"op":"create-object","volume":")" + vol + R"(","type_id":")" + type + R"(","fields":)";
  // Objects are refused until the volume has a schema.
  EXPECT_EQ(run(create + "{}}"), "error: volume has no schema");
  ASSERT_EQ(member(run(schema), "volume"), vol);

  const std::string text = R"({"kind":"text","value":"a"})";
  struct Case {
    std::string fields;
    std::string error;  // empty: accepted
  };
  // Each case is either accepted or refused with an exact message. The three accepted ones cover a
  // single value, null, and two values in a repeated field.
  const std::vector<Case> cases = {
      {"{\"" + title + "\":[" + text + "]}", ""},
      {"{\"" + title + "\":null}", ""},
      {"{\"" + tags + "\":[" + text + "," + text + "]}", ""},
      {"{\"" + title + "\":[" + text + "," + text + "]}",
       "error: field " + title + " holds one value"},
      {"{\"" + title + R"(":[{"kind":"integer","value":1}]})",
       "error: field " + title + " holds values of another type"},
      {"{\"" + type + "\":[" + text + "]}",
       "error: field " + type + " is not a field of this type"},
  };
  for (const auto& c : cases) {
    const std::string reply = run(create + c.fields + "}");
    if (c.error.empty()) {
      EXPECT_EQ(member(reply, "type_id"), type) << c.fields;
    } else {
      EXPECT_EQ(reply, c.error) << c.fields;
    }
  }
  const std::string listed =
      run(R"({"op":"objects","volume":")" + vol + R"(","type_id":")" + type + R"("})");
  // Only the three accepted cases were stored.
  EXPECT_EQ(json::Document::parse(listed)->root().find("objects")->items().size(), 3u);
  // Stored objects keep their meaning: a field cannot be retyped or dropped.
  std::string retyped = schema;
  // Replaces the first text kind in the schema, the 15 characters of title's value type, with
  // bytes. The schema call must then refuse the change.
  retyped.replace(retyped.find(R"({"kind":"text"})"), 15, R"({"kind":"bytes"})");
  EXPECT_EQ(run(retyped), "error: field " + title + " cannot change its value type");
}

TEST_F(OperationsTest, BlobLogsPageWithTheirOwnCursorsOnly) {
  const std::string vol = volume();
  const std::string log = "0000000000000000000000000000000b";
  const std::string put = R"({"op":"bloblog-put","volume":")" + vol + R"(","log":")" + log +
                          R"(","blobs":[[1],[2,3],[]]})";
  const std::string cursor = member(run(put), "cursor");
  // A cursor is 132 characters long.
  ASSERT_EQ(cursor.size(), 132u);
  const std::string get =
      R"({"op":"bloblog-get","volume":")" + vol + R"(","log":")" + log + R"(","cursor":)";
  const std::string all = run(get + "null}");
  // A null cursor reads from the start, including the empty blob.
  EXPECT_EQ(member(all, "blobs"), "[[1],[2,3],[]]");
  // Reading to the end returns the same cursor the put gave.
  EXPECT_EQ(member(all, "cursor"), cursor);
  // Reading from the end returns no blobs and no error.
  EXPECT_EQ(member(run(get + "\"" + cursor + "\"}"), "blobs"), "[]");
  std::string forged = cursor;
  // Flips one character between '0' and '1'. The changed cursor still has the right length, so the
  // refusal shows the cursor is checked, not just parsed.
  forged[81] = forged[81] == '0' ? '1' : '0';
  EXPECT_EQ(run(get + "\"" + forged + "\"}"), "error: invalid bloblog cursor");
  // Another log's cursor does not read this one.
  const std::string other = R"({"op":"bloblog-get","volume":")" + vol +
                            R"(","log":"0000000000000000000000000000000c","cursor":")" + cursor +
                            "\"}";
  // The same cursor on another log of the same volume is refused.
  EXPECT_EQ(run(other), "error: invalid bloblog cursor");
}

TEST_F(OperationsTest, VolumesAreRenamedAndGrantedByTheirOwner) {
  const std::string vol = volume("Shared");
  EXPECT_EQ(
      member(run(R"({"op":"label-volume","volume":")" + vol + R"(","label":"Renamed"})"), "name"),
      "Renamed");
  EXPECT_NE(run(R"({"op":"status"})").find("Renamed"), std::string::npos);
  // Accounts are looked up on the network, under their normalised address;
  // the profile's own table is no directory of them.
  auto& network = dynamic_cast<SqliteNetwork&>(service_->network());
  ASSERT_TRUE(
      network.db().exec("INSERT INTO accounts(id, email, created_at) VALUES"
                        "(x'000000000000000000000000000000b0', 'bo@example.org', 1),"
                        "(x'000000000000000000000000000000c0', 'cy@example.org', 1);"));
  // An account present only in the profile's table.
  ASSERT_TRUE(service_->context().db.exec(
      "INSERT INTO accounts VALUES(x'000000000000000000000000000000e0', 'local@example.org');"));
  const std::string grant = R"({"op":"grant-volume","volume":")" + vol + R"(","email":")";
  EXPECT_EQ(run(grant + R"(nobody@example.org","write":true})"), "error: account not found");
  // Found only in the profile's table, the account is not found.
  EXPECT_EQ(run(grant + R"(local@example.org","write":true})"), "error: account not found");
  // A leading space and capital letters still find the b0 account.
  EXPECT_EQ(member(run(grant + R"( Bo@Example.org","write":false})"), "account"),
            "000000000000000000000000000000b0");
  run(grant + R"(cy@example.org","write":false})");
  // Granting bo again with write replaces the earlier grant: the table below holds one row per
  // account. hex() prints uppercase.
  run(grant + R"(bo@example.org","write":true})");
  auto st = service_->context().db.prepare(
      "SELECT hex(account), write FROM volume_grants ORDER BY account");
  ASSERT_TRUE(st);
  std::vector<std::string> grants;
  while (*st->step() == Row::Ready)
    grants.push_back(std::string(st->text(0)) + ":" + std::to_string(st->integer(1)));
  EXPECT_EQ(grants, (std::vector<std::string>{"000000000000000000000000000000B0:1",
                                              "000000000000000000000000000000C0:0"}));
  // Volumes owned by someone else cannot be renamed or granted from here.
  ASSERT_TRUE(service_->context().db.exec(
      "INSERT INTO volumes VALUES(x'000000000000000000000000000000dd', 'Theirs', "
      "x'000000000000000000000000000000b0', 0, 99);"));
  // A volume whose owner column holds another account is refused for renaming.
  EXPECT_EQ(run(R"({"op":"label-volume","volume":"000000000000000000000000000000dd","label":"x"})"),
            "error: access denied: only the volume's owner can rename it");
}

TEST_F(OperationsTest, PersonalVolumeAccessIsBoundToTheExactBuild) {
  const std::string docs = volume("Documents");
  const std::string photos = volume("Photos");
  const std::string root = volume("Team");
  const auto create = [&](const std::string& name) {
    return member(run(R"({"op":"create-session","bundle":")" + bundle_file(name) + R"(","root":")" +
                      root + R"("})"),
                  "resolved_build_id");
  };
  // Both sessions use Team as their root, so Team must never be offered.
  const std::string build = create("Notes");
  const std::string next = create("Notes 2");
  const auto list = [&](const std::string& version) {
    return run(R"({"op":"personal-volumes","version":")" + version + R"("})");
  };
  const auto select = [&](const std::string& version, const std::string& grants) {
    return run(R"({"op":"select-personal-volumes","version":")" + version + R"(","grants":)" +
               grants + "}");
  };
  // The session's root holds shared data and is never offered.
  EXPECT_EQ(list(build), R"({"version":")" + build + R"(","volumes":[{"id":")" + docs +
                             R"(","name":"Documents"},{"id":")" + photos +
                             R"(","name":"Photos"}],"grants":[]})");

  const std::string both =
      R"([{"volume":")" + photos + R"(","write":true},{"volume":")" + docs + R"(","write":false}])";
  // Selecting answers with the version and a flag, not the grants themselves.
  EXPECT_EQ(select(build, both),
            R"({"personal_volumes_selected":true,"version":")" + build + R"("})");
  // Grants are listed in volume id order, so the expected text depends on which random id sorts
  // first.
  const std::string sorted = std::min(docs, photos) == docs
                                 ? R"([{"volume":")" + docs + R"(","write":false},{"volume":")" +
                                       photos + R"(","write":true}])"
                                 : R"([{"volume":")" + photos + R"(","write":true},{"volume":")" +
                                       docs + R"(","write":false}])";
  EXPECT_EQ(member(list(build), "grants"), sorted);
  // Another build of the app asks again.
  EXPECT_EQ(member(list(next), "grants"), "[]");
  // A new review replaces the old one whole.
  select(build, R"([{"volume":")" + docs + R"(","write":true}])");
  // The second selection holds only docs, and photos' grant is gone.
  EXPECT_EQ(member(list(build), "grants"), R"([{"volume":")" + docs + R"(","write":true}])");

  // Refused reviews change nothing.
  const std::string one = R"({"volume":")" + docs + R"(","write":false})";
  const struct {
    std::string version, grants, error;
  } refused[] = {
      {build, "[" + one + "," + one + "]", "a personal volume is granted twice"},
      {build, R"([{"volume":")" + root + R"(","write":false}])",
       "volume is not one of your personal volumes"},
      {build, R"([{"volume":"00000000000000000000000000000000","write":false}])",
       "volume is not one of your personal volumes"},
      {std::string(64, 'a'), "[]", "build not found on this device"},
      {build.substr(1), "[]",
       "version must be an exact build identifier (64 lowercase hexadecimal characters)"},
  };
  // Each refusal covers a duplicate, a root, an unknown volume, an unknown build, or a malformed
  // version.
  for (const auto& c : refused)
    EXPECT_EQ(select(c.version, c.grants), "error: " + c.error) << c.grants;
  // After the refusals, the grants are exactly those from the last accepted selection.
  EXPECT_EQ(member(list(build), "grants"), R"([{"volume":")" + docs + R"(","write":true}])");
  std::string upper = build;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An uppercase version is refused even for a stored build.
  EXPECT_EQ(
      list(upper),
      "error: version must be an exact build identifier (64 lowercase hexadecimal characters)");

  // A volume that becomes a root leaves the list, and its grant with it.
  run(R"({"op":"create-deployment","root":")" + docs + R"(","label":"Docs app"})");
  // After docs becomes a deployment root, only photos is offered and docs' write grant is gone.
  EXPECT_EQ(list(build), R"({"version":")" + build + R"(","volumes":[{"id":")" + photos +
                             R"(","name":"Photos"}],"grants":[]})");

  // More than the desktop reviews at once is refused, not cut short.
  for (int i = 0; i < 127; ++i) volume("v" + std::to_string(i));
  EXPECT_NE(list(build).find("\"volumes\":["), std::string::npos);
  volume("one too many");
  EXPECT_EQ(list(build), "error: personal volume access supports at most 128 volumes");
}

TEST_F(OperationsTest, AnUpdateAskingForPersonalAccessWaitsForTheReview) {
  const std::string deployment =
      member(run(R"({"op":"create-deployment","root":")" + volume() + R"(","label":"App"})"), "id");
  const auto publish = [&](const std::string& path) {
    return member(run(R"({"op":"publish-deployment","bundle":")" + path + R"(","deployment":")" +
                      deployment + R"(","notes":""})"),
                  "build_id");
  };
  const std::string first = publish(bundle_file("Clicker"));
  const std::string id = member(
      run(R"({"op":"create-deployment-session","deployment":")" + deployment + R"("})"), "id");
  const std::string s = R"({"session":")" + id + R"(","op":")";
  const std::string started = run(s + R"(start-run"})");
  // A session on the newest build has no update to offer.
  EXPECT_EQ(member(started, "update"), "null");

  // A plain update is offered while running and installed on request.
  const std::string second = publish(bundle_file("Clicker", {8}));
  const std::string offered = run(s + R"(frame"})");
  EXPECT_EQ(
      member(offered, "update"),
      R"({"kind":"available","message":"An update of this app is ready to install.","build_id":")" +
          second + R"("})");
  const std::string checked = run(s + R"(check-updates"})");
  EXPECT_EQ(member(member(checked, "session"), "resolved_build_id"), second);
  EXPECT_EQ(member(checked, "update"), "null");

  // One that asks for personal access waits for the review of that build.
  const std::string third = publish(bundle_file("Clicker", {9}, "write"));
  const std::string consent =
      R"({"kind":"consent","message":"The update of this app asks for access to your personal volumes. Review its access to install it.","build_id":")" +
      third + R"("})";
  // The stop reply is not checked. Stopping and starting again leaves the session on the second
  // build with the consent still pending.
  for (const char* op : {"frame", "check-updates", "stop", "start-run"}) {
    const std::string reply = run(s + op + R"("})");
    if (std::string_view(op) == "stop") continue;
    EXPECT_EQ(member(reply, "update"), consent) << op;
    EXPECT_EQ(member(member(reply, "session"), "resolved_build_id"), second) << op;
  }
  // Reviewing another build settles nothing; reviewing this one, even
  // granting nothing, lets the update through.
  run(R"({"op":"select-personal-volumes","version":")" + second + R"(","grants":[]})");
  // Only a selection for the exact build in the consent settles it.
  EXPECT_EQ(member(run(s + R"(check-updates"})"), "update"), consent);
  run(R"({"op":"select-personal-volumes","version":")" + third + R"(","grants":[]})");
  const std::string installed = run(s + R"(check-updates"})");
  EXPECT_EQ(member(member(installed, "session"), "resolved_build_id"), third);
  EXPECT_EQ(member(installed, "update"), "null");
  // Installing logs a line that carries the first 12 characters of the new build id.
  EXPECT_NE(installed.find("updated to Clicker (build " + third.substr(0, 12) + ")"),
            std::string::npos);

  // A declaration that is not one of the two words refuses the publication.
  EXPECT_EQ(run(R"({"op":"publish-deployment","bundle":")" + bundle_file("Bad", {1}, "all") +
                R"(","deployment":")" + deployment + R"(","notes":""})"),
            "error: invalid personal access declaration");
  EXPECT_EQ(run(R"({"op":"check-updates","session":"nope"})"), "error: session not found");
}

TEST_F(OperationsTest, OpenedInvitationsAreKeptPausedAndResumedUntilJoined) {
  // Two link forms are used here, each opening an invitation to a built-in session.
  const std::string link = "tovanel:session:" + std::string(kExampleCode);
  const std::string id =
      member(run(R"({"op":"preview-invitation","invitation":")" + link + R"("})"), "session");
  const std::string sketch_link = "session:" + std::string(kSketchCode);
  const std::string sketch = member(
      run(R"({"op":"preview-invitation","invitation":")" + sketch_link + R"("})"), "session");
  const auto status_of = [&](const std::string& session) {
    return R"({"session":")" + session + R"(","state":)";
  };
  // The latest opened comes first, and status reports its state.
  std::string status = run(R"({"op":"status"})");
  // The most recently opened invitation comes first, and invitation_status follows it.
  EXPECT_EQ(member(status, "invitations"),
            R"([{"session":")" + sketch +
                R"(","paused":false,"retained":false,"received":null},{"session":")" + id +
                R"(","paused":false,"retained":false,"received":null}])");
  EXPECT_EQ(member(status, "invitation_status"), status_of(sketch) + R"({"kind":"ready"}})");

  const auto op = [&](const char* name, const std::string& session) {
    return run(std::string(R"({"op":")") + name + R"(","session":")" + session + R"("})");
  };
  // Watching switches invitation_status to the watched invitation.
  EXPECT_EQ(op("watch-invitation", id),
            R"({"invitation_status":)" + status_of(id) + R"({"kind":"ready"}}})");
  EXPECT_EQ(member(run(R"({"op":"status"})"), "invitation_status"),
            status_of(id) + R"({"kind":"ready"}})");
  EXPECT_EQ(op("pause-invitation", id),
            R"({"invitation_status":)" + status_of(id) + R"({"kind":"paused"}}})");
  // Paused survives opening the link again, and shows in the preview.
  EXPECT_EQ(member(run(R"({"op":"preview-invitation","invitation":")" + link + R"("})"), "paused"),
            "true");
  EXPECT_NE(run(R"({"op":"status"})").find(R"({"session":")" + id + R"(","paused":true)"),
            std::string::npos);
  EXPECT_EQ(op("resume-invitation", id),
            R"({"invitation_status":)" + status_of(id) + R"({"kind":"ready"}}})");

  const std::string unknown(64, 'a');
  // An unknown session id is refused by all three ops with the same message.
  for (const char* name : {"watch-invitation", "pause-invitation", "resume-invitation"}) {
    EXPECT_EQ(op(name, unknown), "error: invitation not found; open its link again") << name;
  }
  // Joining ends the invitation.
  EXPECT_EQ(run(R"({"op":"start-join","session":")" + id + R"("})"),
            R"({"transfer":{"kind":"complete","session":")" + id + R"("}})");
  status = run(R"({"op":"status"})");
  EXPECT_EQ(member(status, "invitations"),
            R"([{"session":")" + sketch + R"(","paused":false,"retained":false,"received":null}])");
  EXPECT_EQ(op("watch-invitation", id).find("error"), std::string::npos)
      << "a built-in session can always be watched again";
}

}  // namespace
}  // namespace tovanel::service::testing
