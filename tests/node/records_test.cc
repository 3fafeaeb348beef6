#include "node/records.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::node {
namespace {

constexpr std::string_view kSession =
    R"({"id":"s1","selector":{"kind":"exact","build_id":"b1"},"resolved_build_id":"b1",)"
    R"("root_volume":"00000000000000000000000000000001","session_volume":"00000000000000000000000000000002",)"
    R"("creator":"00000000000000000000000000000003","update_authority":"creator"})";

std::string presentation(std::string_view update_member) {
  return R"({"session":)" + std::string(kSession) +
         R"(,"view":[84,78,86,50],"logs":["one","two"],"invitation":"link","availability":"ready")" +
         std::string(update_member) + "}";
}

TEST(Records, ChangeTokenAndLogCursorRoundTrip) {
  const std::string token = R"({"generation":"00112233445566778899aabbccddeeff","sequence":42})";
  auto got = json::from_json<ChangeToken>(token);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->sequence, 42u);
  EXPECT_EQ(got->generation.to_string(), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(json::to_json(*got), token);

  // Members by name, unknown ones ignored.
  auto cursor = json::from_json<LogCursor>(R"({"next":7,"x":null,"service":"svc","instance":1})");
  ASSERT_TRUE(cursor) << cursor.error().to_string();
  EXPECT_EQ(json::to_json(*cursor), R"({"service":"svc","instance":1,"next":7})");
}

TEST(Records, RefusalTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"generation":"00112233445566778899aabbccddeeff"})",
       "missing field `sequence` at line 1 column 49"},
      {R"({"generation":"0011","sequence":1})",
       "ID must contain 32 lowercase hexadecimal characters at line 1 column 20"},
      {R"({"sequence":1,"sequence":2,"generation":"00112233445566778899aabbccddeeff"})",
       "duplicate field `sequence` at line 1 column 24"},
      {"null", "invalid type: null, expected struct ChangeToken at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto got = json::from_json<ChangeToken>(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error) << c.text;
  }
}

TEST(Records, PresentationKeepsTheUpdateObjectAndReadsItsTexts) {
  auto got = json::from_json<Presentation>(presentation(
      R"(,"update": {"kind":"consent", "message":"Review", "build_id":"b2", "extra":[1, {"a":null}]})"));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->session.id, "s1");
  EXPECT_EQ(got->view, (Bytes{84, 78, 86, 50}));
  EXPECT_EQ(got->logs, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(got->update);
  EXPECT_EQ(got->update->kind(), "consent");
  EXPECT_EQ(got->update->message(), "Review");
  EXPECT_EQ(got->update->build_id(), "b2");
  // Written back compactly, unknown members of the update included.
  const std::string expected = presentation(
      R"(,"update":{"kind":"consent","message":"Review","build_id":"b2","extra":[1,{"a":null}]})");
  EXPECT_EQ(json::to_json(*got), expected);
  auto again = json::from_json<Presentation>(expected);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *got);
}

TEST(Records, PresentationUpdateShapes) {
  // Missing and null are both "no update"; an update whose members are not
  // texts is still an update, with those readings absent.
  for (std::string_view member : {"", R"(,"update":null)"}) {
    auto got = json::from_json<Presentation>(presentation(member));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_FALSE(got->update);
    EXPECT_EQ(json::to_json(*got), presentation(R"(,"update":null)"));
  }
  auto odd = json::from_json<Presentation>(presentation(R"(,"update":{"kind":1})"));
  ASSERT_TRUE(odd) << odd.error().to_string();
  ASSERT_TRUE(odd->update);
  EXPECT_FALSE(odd->update->kind());
  EXPECT_FALSE(odd->update->message());

  auto text = json::from_json<Presentation>(presentation(R"(,"update":"soon")"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "invalid type: string \"soon\", expected a map");

  // The session record keeps its own strictness.
  std::string extra = presentation("");
  extra.replace(extra.find(R"("update_authority")"), 0, R"("x":1,)");
  auto strict = json::from_json<Presentation>(extra);
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().message.find("unknown field `x`"), std::string::npos);
}

}  // namespace
}  // namespace tovanel::node
