/*
 * Tests `Names`, which fills in an `app_name` for every session of a status reply from the header
 * of each session's local build bundle. `enrich(profile, reply)` returns no value on success and
 * an error text otherwise. `Names` keeps one cached name per build listed in the latest reply, and
 * a build it could not read is cached as "App unavailable locally". Builds missing from a later
 * listing drop out of the cache, and `forget` drops one build, so both are read again when listed
 * next. A malformed list fails as a whole, before any bundle is read and without changing the
 * reply.
 */
#include "node/session_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "json/writer.h"
#include "package/bundle_writer.h"

namespace tovanel::node {
namespace {

// Gives a 64-character build id made of one repeated character. 63 or 65 characters are refused as
// "Invalid app identity", so this is the length the checks accept.
std::string build(char c) {
  return std::string(64, c);
}

// Builds a status reply whose sessions carry ids "s0", "s1", … in list order and the given build
// ids. `enrolled` is there so the tests can see that members other than the sessions are left
// alone.
json::Document status_of(const std::vector<std::string>& builds) {
  std::string text = R"({"enrolled":false,"sessions":[)";
  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (i) text += ',';
    text += R"({"id":"s)" + std::to_string(i) + R"(","resolved_build_id":")" + builds[i] + "\"}";
  }
  text += "]}";
  return std::move(*json::Document::parse(text));
}

// Collects each session's `app_name` in order. It relies on `enrich` having added the member to
// every session.
std::vector<std::string> app_names(const json::Document& reply) {
  std::vector<std::string> out;
  for (const auto& s : reply.root().find("sessions")->items()) {
    out.emplace_back(s.find("app_name")->string());
  }
  return out;
}

// Bundle names the reader knows, and how often each was read.
struct FakeBundles {
  std::map<std::string, std::string> names;
  std::map<std::string, int> reads;
  // The reader looks builds up by the file name of the path it is given, so the directory does not
  // matter here. It counts every call, misses included. It captures `this`, so the `FakeBundles`
  // must outlive any `Names` that holds the reader.
  Names::HeaderReader reader() {
    return [this](const std::filesystem::path& path) -> std::optional<std::string> {
      const std::string id = path.filename().string();
      ++reads[id];
      auto it = names.find(id);
      if (it == names.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(SessionNames, NamesAndOneReadPerBuildWhileListed) {
  FakeBundles bundles;
  bundles.names[build('a')] = "Counter";
  Names names(bundles.reader());
  // Build 'a' is listed twice and 'b' has no bundle. Both copies of 'a' get "Counter", and 'b'
  // gets the placeholder name.
  auto reply = status_of({build('a'), build('b'), build('a')});
  ASSERT_EQ(names.enrich("/p", reply), std::nullopt);
  EXPECT_EQ(app_names(reply),
            (std::vector<std::string>{"Counter", "App unavailable locally", "Counter"}));
  // One read for 'a' although it appears twice in the list: the second session takes the name from
  // the cache.
  EXPECT_EQ(bundles.reads[build('a')], 1);
  EXPECT_EQ(bundles.reads[build('b')], 1);
  // Other members stay as they were.
  EXPECT_EQ(reply.root().find("enrolled")->is_bool(), true);
  EXPECT_EQ(reply.root().find("sessions")->items()[1].find("id")->string(), "s1");

  // A missing bundle stays nameless without being read again while listed,
  // even once the file is there.
  bundles.names[build('b')] = "Notes";
  // 'b' stays in this listing, so its cached miss is used and the newly added "Notes" is not seen.
  // Its read count stays at 1.
  auto again = status_of({build('b'), build('a')});
  ASSERT_EQ(names.enrich("/p", again), std::nullopt);
  EXPECT_EQ(app_names(again), (std::vector<std::string>{"App unavailable locally", "Counter"}));
  EXPECT_EQ(bundles.reads[build('b')], 1);

  // Unlisted builds leave the cache; listed again, they are read again.
  auto without_b = status_of({build('a')});
  ASSERT_EQ(names.enrich("/p", without_b), std::nullopt);
  EXPECT_EQ(names.size(), 1u);
  auto with_b = status_of({build('b')});
  ASSERT_EQ(names.enrich("/p", with_b), std::nullopt);
  // Because 'b' had left the cache, this listing reads it again and finds "Notes", which raises
  // its read count to 2.
  EXPECT_EQ(app_names(with_b), std::vector<std::string>{"Notes"});
  EXPECT_EQ(bundles.reads[build('b')], 2);

  // A forgotten build is read again on the next listing.
  names.forget(build('b'));
  auto after_run = status_of({build('b')});
  ASSERT_EQ(names.enrich("/p", after_run), std::nullopt);
  EXPECT_EQ(bundles.reads[build('b')], 3);
}

// Each reply below must fail with its exact message, leave the reply's source text unchanged and
// read no bundle at all. This shows the whole list is checked before any name is looked up.
TEST(SessionNames, MalformedListsFailWhole) {
  struct Case {
    std::string reply;
    std::string error;
  };
  // Gives 257 sessions that all share one valid build, so only their count can be at fault, one
  // past the 256 limit.
  const std::string too_many = [] {
    std::string t = R"({"sessions":[)";
    for (int i = 0; i < 257; ++i)
      t += std::string(i ? "," : "") + R"({"resolved_build_id":")" + build('a') + "\"}";
    return t + "]}";
  }();
  const std::vector<Case> cases = {
      {R"({"sessions":[{"resolved_build_id":")" + std::string(63, 'a') + "\"}]}",
       "Invalid app identity"},
      {R"({"sessions":[{"resolved_build_id":")" + std::string(65, 'a') + "\"}]}",
       "Invalid app identity"},
      {R"({"sessions":[{"resolved_build_id":"A)" + std::string(63, 'a') + "\"}]}",
       "Invalid app identity"},
      {R"({"sessions":[{"id":"x"}]})",
       "The background service returned a session without its build identity. Your sessions "
       "could not be loaded; your local data is retained."},
      {R"({"sessions":[{"resolved_build_id":7}]})",
       "The background service returned a session without its build identity. Your sessions "
       "could not be loaded; your local data is retained."},
      {too_many, "Session list exceeds its 256-session display limit"},
  };
  for (const Case& c : cases) {
    FakeBundles bundles;
    Names names(bundles.reader());
    auto reply = std::move(*json::Document::parse(c.reply));
    const std::string before(reply.source());
    EXPECT_EQ(names.enrich("/p", reply), c.error) << c.reply.substr(0, 80);
    // Comparing the source text shows that a failed `enrich` writes nothing into the reply.
    EXPECT_EQ(reply.source(), before);
    EXPECT_TRUE(bundles.reads.empty());
  }
  // Exactly 256 sessions of 256 builds are fine.
  std::vector<std::string> builds;
  for (int i = 0; i < 256; ++i) {
    char hex[65];
    // "%064x" pads `i` with zeros to 64 lowercase hex digits, giving 256 distinct valid ids. For
    // example, 255 becomes 62 zeros and then "ff".
    std::snprintf(hex, sizeof hex, "%064x", i);
    builds.emplace_back(hex);
  }
  FakeBundles bundles;
  Names names(bundles.reader());
  auto full = status_of(builds);
  EXPECT_EQ(names.enrich("/p", full), std::nullopt);
  // Every one of the 256 distinct builds is cached, so the limit applies to the cache as well as
  // to the list.
  EXPECT_EQ(names.size(), 256u);
}

TEST(SessionNames, ReadsRealBundleHeaders) {
  std::string pattern = "/tmp/tvn-names-XXXXXX";
  // `mkdtemp` replaces the trailing X characters in place, so the pattern string then holds the
  // new directory's path.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path profile = pattern;
  std::filesystem::create_directories(profile / "builds");
  ASSERT_TRUE(
      package::BundleWriter("Shared Todo").write_file((profile / "builds" / build('c')).string()));
  // A file that exists but is not a bundle. Like the build 'e' that has no file at all, it must
  // come back as "App unavailable locally" rather than as an error.
  std::ofstream(profile / "builds" / build('d')) << "not a bundle";
  // A default-constructed `Names` reads real files, found under the profile's "builds" directory
  // by build id.
  Names names;
  auto reply = status_of({build('c'), build('d'), build('e')});
  ASSERT_EQ(names.enrich(profile, reply), std::nullopt);
  EXPECT_EQ(app_names(reply), (std::vector<std::string>{"Shared Todo", "App unavailable locally",
                                                        "App unavailable locally"}));
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace tovanel::node
