/*
 * Checks the sidebar's session and volume models against JSON status documents written as text,
 * parsed with json::Document and passed by root to session_label, SessionList::build or
 * VolumeList::update. A SessionList is built fresh for each status. The identity test keeps
 * updating one VolumeList, so the order of its updates decides the identities it hands out. Both
 * lists take at most 256 entries, and 257 give no rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/session_list.h"
#include "desktop/shell/volume_list.h"
#include "json/document.h"

namespace tovanel::desktop::management {
namespace {

// Flags a text that fails to parse, with the text in the message, then moves the document out for
// the caller to own.
json::Document parse(const std::string& text) {
  auto document = json::Document::parse(text);
  EXPECT_TRUE(document) << text;
  return std::move(*document);
}

// {"sessions":[{"id":..,"app_name":..}, ...]}; an absent name is left out.
std::string sessions_status(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
  std::string out = R"({"sessions":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"id":")" + entries[i].first + '"';
    if (entries[i].second) out += R"(,"app_name":")" + *entries[i].second + '"';
    out += '}';
  }
  return out + "]}";
}

// `count` sessions with distinct 64-character identifiers.
std::string many_sessions(std::size_t count) {
  std::string out = R"({"sessions":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    char id[65];
    // %064zx zero-pads i in lowercase hex to 64 digits: 255 gives 62 zeros then ff. Byte 65 holds
    // the terminator.
    std::snprintf(id, sizeof id, "%064zx", i);
    out += R"({"id":")" + std::string(id) + R"(","resolved_build_id":"b","app_name":"A"})";
  }
  return out + "]}";
}

// Passes the whole array with each index, since session_label compares an entry with the others to
// choose its prefix.
std::vector<std::string> labels_of(const std::string& status_text) {
  const json::Document status = parse(status_text);
  const auto entries = status.root().find("sessions")->items();
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < entries.size(); ++i) labels.push_back(session_label(entries, i));
  return labels;
}

TEST(SessionLabel, DisambiguatesSharedNamesWithTheShortestOwnPrefix) {
  const std::string a10 = "0123456789";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    std::vector<std::string> labels;
  };
  // A name shared by two or more entries gets " · " and an id prefix of at least eight characters,
  // lengthened until no other id starts with it. Ids agreeing in ten characters need eleven, while
  // 11111111 and 12222222 still show eight. An id that is too short, or equal to or a prefix of
  // another, is shown whole. Unnamed entries fall back to Session and are told apart the same way.
  // Ids under other names count too, so aaaaaaaaaaaa1 needs all thirteen because of the U entry.
  const std::vector<Case> cases = {
      {"distinct names", {{"aaaaaaaaaaaa", "Todo"}, {"aaaaaaaaaaab", "Notes"}}, {"Todo", "Notes"}},
      {"agree in ten, differ in the eleventh",
       {{a10 + "a" + "ffff", "Todo"}, {a10 + "b" + "ffff", "Todo"}},
       {"Todo · 0123456789a", "Todo · 0123456789b"}},
      {"differ within eight",
       {{"11111111ffff", "Todo"}, {"12222222ffff", "Todo"}},
       {"Todo · 11111111", "Todo · 12222222"}},
      {"missing names share the fallback",
       {{"aaaaaaaaaaaa", std::nullopt}, {"bbbbbbbbbbbb", std::nullopt}, {"cccccccccccc", "X"}},
       {"Session · aaaaaaaa", "Session · bbbbbbbb", "X"}},
      {"an id shorter than eight is used whole",
       {{"abc", "T"}, {"abd", "T"}},
       {"T · abc", "T · abd"}},
      {"an id that cannot be told apart is used whole",
       {{"aaaaaaaaaaaa", "T"}, {"aaaaaaaaaaaa", "T"}, {"aaaaaaaa", "T"}},
       {"T · aaaaaaaaaaaa", "T · aaaaaaaaaaaa", "T · aaaaaaaa"}},
      {"other apps' ids count too",
       {{"aaaaaaaaaaaa1", "T"}, {"bbbbbbbbbbbbb", "T"}, {"aaaaaaaaaaaa2", "U"}},
       {"T · aaaaaaaaaaaa1", "T · bbbbbbbb", "U"}},
      {"the prefix never splits a character",
       {{"aaaaaaa\u00e9zz", "T"}, {"bbbbbbbbbbbb", "T"}},
       {"T · aaaaaaa\u00e9", "T · bbbbbbbb"}},
  };
  // In the last case the label keeps é whole rather than cutting through its two UTF-8 bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(labels_of(sessions_status(c.entries)), c.labels) << c.what;
  }
}

// With no status yet, the notice depends only on whether an error text is given. A sessions member
// that is missing or not an array, or entries with no string id, give no rows and the unavailable
// notice. One entry with a string id is enough for a row and no notice.
TEST(SessionList, NoticeRowsAndLimit) {
  struct Case {
    const char* status;  // nullptr: the Null value before the first status
    const char* error;
    std::size_t rows;
    bool over_limit;
    std::string_view notice;
  };
  // Kept as named strings so that the c_str pointers stored in the cases stay valid through the
  // loop.
  const std::string s256 = many_sessions(256);
  const std::string s257 = many_sessions(257);
  const std::vector<Case> cases = {
      {nullptr, "", 0, false, kLoadingSessionsText},
      {nullptr, "Tovanel couldn’t start", 0, false, kSessionsUnavailableText},
      {R"({"sessions":[]})", "", 0, false, kNoSavedSessionsText},
      {R"({"volumes":[]})", "", 0, false, kSessionListUnavailableText},
      {R"({"sessions":{}})", "", 0, false, kSessionListUnavailableText},
      {R"({"sessions":[{"id":7},{"app_name":"A"}]})", "", 0, false, kSessionListUnavailableText},
      {R"({"sessions":[{"id":7},{"id":"x"}]})", "", 1, false, ""},
      {s256.c_str(), "", 256, false, ""},
      {s257.c_str(), "", 0, true, kSessionListUnavailableText},
  };
  for (const Case& c : cases) {
    const std::optional<json::Document> status =
        c.status == nullptr ? std::nullopt : std::optional(parse(c.status));
    const json::Value null;
    const SessionList list = SessionList::build(status ? status->root() : null, c.error, "x");
    // Statuses are cut to 40 characters for the failure message.
    const std::string what = c.status == nullptr ? "null" : std::string(c.status).substr(0, 40);
    EXPECT_EQ(list.rows().size(), c.rows) << what;
    EXPECT_EQ(list.over_limit(), c.over_limit) << what;
    EXPECT_EQ(list.notice(), c.notice) << what;
  }
}

// A non-string build id such as 5 becomes empty, and unknown members such as extra are ignored. A
// row is selected when its id equals the selection, and a nullopt selection selects none. row_of
// gives a row index, or nullopt for an id that is not listed.
TEST(SessionList, RowsCarryIdLabelBuildAndSelection) {
  const json::Document status =
      parse(R"({"sessions":[{"id":"s1","resolved_build_id":"b1","app_name":"Todo"},)"
            R"({"id":"s2","resolved_build_id":5,"app_name":"Chess","extra":[1]}]})");
  const SessionList list = SessionList::build(status.root(), "", "s2");
  EXPECT_EQ(list.rows(),
            (std::vector<SessionRow>{{"s1", "Todo", "b1", false}, {"s2", "Chess", "", true}}));
  EXPECT_EQ(list.row_of("s2"), 1u);
  EXPECT_EQ(list.row_of("s3"), std::nullopt);
  EXPECT_FALSE(SessionList::build(status.root(), "", std::nullopt).rows()[1].selected);
}

// Down moves to the next row and reports the bottom edge; Up moves to the previous row and reports
// the top edge. Both clamp at the ends. No focus, a focus past the last row (3 of three), an empty
// list or an over-limit list give no move.
TEST(SessionList, ArrowKeysMoveFocusAndClamp) {
  const json::Document three = parse(sessions_status({{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  const SessionList list = SessionList::build(three.root(), "", std::nullopt);
  struct Case {
    std::optional<std::size_t> focused;
    ListKey key;
    std::optional<ListMove> move;
  };
  const std::vector<Case> cases = {
      {0, ListKey::Down, ListMove{1, ScrollEdge::Bottom}},
      {2, ListKey::Down, ListMove{2, ScrollEdge::Bottom}},
      {2, ListKey::Up, ListMove{1, ScrollEdge::Top}},
      {0, ListKey::Up, ListMove{0, ScrollEdge::Top}},
      {std::nullopt, ListKey::Down, std::nullopt},
      {3, ListKey::Up, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.move(c.focused, c.key), c.move)
        << (c.focused ? static_cast<int>(*c.focused) : -1) << " " << static_cast<int>(c.key);
  }
  const json::Document empty = parse(R"({"sessions":[]})");
  EXPECT_EQ(SessionList::build(empty.root(), "", std::nullopt).move(0, ListKey::Down),
            std::nullopt);
  const json::Document over = parse(many_sessions(257));
  EXPECT_EQ(SessionList::build(over.root(), "", std::nullopt).move(0, ListKey::Down), std::nullopt);
}

// The arguments are the move, the row count, the row height, the viewport height and the current
// offset. A row inside the view keeps the offset. Otherwise the edge aligns the row: row 3 Bottom
// gives 40 - 30 = 10, row 4 Top gives 40, and row 10 Bottom from a stale 200 gives 110 - 30 = 80.
TEST(SessionList, ScrollKeepsVisibleRowsAndAlignsHiddenOnes) {
  // Rows of 10 in a viewport of 30, 20 rows (offsets 0 to 170).
  struct Case {
    ListMove move;
    double offset;
    double expected;
  };
  const std::vector<Case> cases = {
      {{1, ScrollEdge::Bottom}, 0, 0},      // already visible
      {{3, ScrollEdge::Bottom}, 0, 10},     // just below: bottom edge
      {{4, ScrollEdge::Top}, 50, 40},       // just above: top edge
      {{19, ScrollEdge::Bottom}, 0, 170},   // the last row
      {{0, ScrollEdge::Top}, 100, 0},       // the first row
      {{10, ScrollEdge::Bottom}, 200, 80},  // a stale offset past the end
      {{5, ScrollEdge::Top}, 40, 40},       // wholly visible below the top
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(scroll_offset_for(c.move, 20, 10, 30, c.offset), c.expected)
        << c.move.row << " from " << c.offset;
  }
  // Two rows span 20 of the 30 pixels, so row 1 is in view and the offset stays 0.
  EXPECT_DOUBLE_EQ(scroll_offset_for({1, ScrollEdge::Bottom}, 2, 10, 30, 0), 0);
}

TEST(SidebarTexts, ArtworkUnavailableLine) {
  EXPECT_EQ(artwork_unavailable_text(0), "");
  EXPECT_EQ(artwork_unavailable_text(1), "Artwork unavailable for one app");
  EXPECT_EQ(artwork_unavailable_text(3), "Artwork unavailable for 3 apps");
}

// 32 zero-padded lowercase hex digits, the only id form accepted in the invalid-identity test.
std::string volume_id(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032zx", n);
  return id;
}

// {"volumes":[{"id":<volume_id(n)>,"name":"v<n>"}, ...]} for each n.
std::string volumes_status(const std::vector<std::size_t>& ns) {
  std::string out = R"({"volumes":[)";
  for (std::size_t i = 0; i < ns.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"id":")" + volume_id(ns[i]) + R"(","name":"v)" + std::to_string(ns[i]) + R"("})";
  }
  return out + "]}";
}

std::vector<std::size_t> range(std::size_t count) {
  std::vector<std::size_t> ns(count);
  for (std::size_t i = 0; i < count; ++i) ns[i] = i;
  return ns;
}

// A null status, or a volumes member that is not an array, shows only the heading. Any array, even
// an empty one, shows rows. Each row is 28 high, and the visible height stops at four rows: 4 * 28
// = 112. At 257 volumes the list turns to the over-limit section, with no rows and no height.
TEST(VolumeList, SectionLimitAndHeight) {
  struct Case {
    std::string status;
    VolumeSection section;
    std::size_t rows;
    int height;
  };
  const std::vector<Case> cases = {
      {"null", VolumeSection::HeadingOnly, 0, 0},
      {R"({"volumes":{}})", VolumeSection::HeadingOnly, 0, 0},
      {volumes_status({}), VolumeSection::Rows, 0, 0},
      {volumes_status({1}), VolumeSection::Rows, 1, 28},
      {volumes_status(range(4)), VolumeSection::Rows, 4, 112},
      {volumes_status(range(10)), VolumeSection::Rows, 10, 112},
      {volumes_status(range(256)), VolumeSection::Rows, 256, 112},
      {volumes_status(range(257)), VolumeSection::OverLimit, 0, 0},
  };
  for (const Case& c : cases) {
    VolumeList list;
    list.update(parse(c.status).root());
    EXPECT_EQ(list.section(), c.section) << c.status.substr(0, 40);
    EXPECT_EQ(list.rows().size(), c.rows) << c.status.substr(0, 40);
    EXPECT_EQ(list.visible_height(), c.height) << c.status.substr(0, 40);
    EXPECT_FALSE(list.invalid_identity());
  }
}

// Each bad entry is dropped and flagged while the good one after it is kept. The bad entries are
// 31 digits, uppercase digits, 33 digits, a number and no id.
TEST(VolumeList, InvalidIdentitiesAreLeftOutAndReported) {
  const std::string good = volume_id(1);
  for (const std::string& bad : {std::string(R"("id":")") + good.substr(1) + '"',
                                 std::string(R"("id":"ABCDEF)") + good.substr(6) + '"',
                                 std::string(R"("id":")") + good + "0\"", std::string(R"("id":1)"),
                                 std::string(R"("x":1)")}) {
    VolumeList list;
    list.update(parse(R"({"volumes":[{)" + bad + R"(,"name":"bad"},{"id":")" + good +
                      R"(","name":"good"}]})")
                    .root());
    EXPECT_TRUE(list.invalid_identity()) << bad;
    ASSERT_EQ(list.rows().size(), 1u) << bad;
    EXPECT_EQ(list.rows()[0].label, "good");
    EXPECT_EQ(list.rows()[0].id.to_string(), good);
  }
}

// Names of up to 256 bytes are kept. Longer names are cut to 253 bytes plus the three-byte …, 256
// in all. After 252 a's, é would take bytes 253 and 254, so it is left out whole; after 251 a's it
// fits. A missing, null or non-string name gives Volume.
TEST(VolumeList, Labels) {
  const std::string e_acute = "\u00e9";
  struct Case {
    std::string name_member;  // the JSON of the member, or empty for none
    std::string label;
  };
  const std::vector<Case> cases = {
      {R"("name":"Family photos")", "Family photos"},
      {R"("name":")" + std::string(256, 'a') + '"', std::string(256, 'a')},
      {R"("name":")" + std::string(257, 'a') + '"', std::string(253, 'a') + "…"},
      {R"("name":")" + std::string(300, 'a') + '"', std::string(253, 'a') + "…"},
      // A two-byte character over the cut is dropped whole.
      {R"("name":")" + std::string(252, 'a') + e_acute + std::string(10, 'b') + '"',
       std::string(252, 'a') + "…"},
      {R"("name":")" + std::string(251, 'a') + e_acute + std::string(10, 'b') + '"',
       std::string(251, 'a') + e_acute + "…"},
      {R"("name":"")", ""},
      {"", "Volume"},
      {R"("name":null)", "Volume"},
      {R"("name":["x"])", "Volume"},
  };
  for (const Case& c : cases) {
    VolumeList list;
    std::string element = R"({"id":")" + volume_id(1) + '"';
    if (!c.name_member.empty()) element += ',' + c.name_member;
    list.update(parse(R"({"volumes":[)" + element + "}]}").root());
    ASSERT_EQ(list.rows().size(), 1u) << c.name_member.substr(0, 30);
    EXPECT_EQ(list.rows()[0].label, c.label) << c.name_member.substr(0, 30);
  }
}

// Each newly listed id takes the next number from a counter that never goes back. Ids still listed
// keep their numbers in any order. Volume 2, once gone, returns as 4. An over-limit status or one
// without volumes forgets every id, so volume 1 then gets 5 and later 6.
TEST(VolumeList, IdentitiesStayWhileListedAndAreNeverReused) {
  VolumeList list;
  auto identities = [&](const std::string& status) {
    list.update(parse(status).root());
    std::vector<std::uint64_t> out;
    for (const VolumeRow& row : list.rows()) out.push_back(row.identity);
    return out;
  };
  const auto first = identities(volumes_status({1, 2, 3}));
  EXPECT_EQ(first, (std::vector<std::uint64_t>{1, 2, 3}));
  // Reordered, one gone: the others keep theirs.
  EXPECT_EQ(identities(volumes_status({3, 1})), (std::vector<std::uint64_t>{3, 1}));
  // The one that left comes back with a new identity.
  EXPECT_EQ(identities(volumes_status({2, 3, 1})), (std::vector<std::uint64_t>{4, 3, 1}));
  // Over the limit forgets all; so does a status without volumes.
  identities(volumes_status(range(257)));
  EXPECT_EQ(identities(volumes_status({1})), (std::vector<std::uint64_t>{5}));
  identities("{}");
  EXPECT_EQ(identities(volumes_status({1})), (std::vector<std::uint64_t>{6}));
}

}  // namespace
}  // namespace tovanel::desktop::management
