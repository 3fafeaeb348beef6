/*
 * Checks JSON decoding of InvitationPreview, a record holding a session string, paused and
 * retained flags, and optional received details that hold a full Session and a root name. Each
 * accepted form must read back equal after re-encoding, and refused forms are pinned with their
 * full message, position included.
 */
#include "store/local/invitation_preview.h"

#include <gtest/gtest.h>

namespace tovanel::store {
namespace {

// A Session whose id and build ids are short strings, showing that only the volume and creator
// fields need the Id form.
const std::string kSession =
    R"({"id":"aa","selector":{"kind":"exact","build_id":"bb"},"resolved_build_id":"bb",)"
    R"("root_volume":"00112233445566778899aabbccddeeff","session_volume":"00112233445566778899aabbccddeeff",)"
    R"("creator":"00112233445566778899aabbccddeeff","update_authority":"creator"})";

TEST(InvitationPreview, DecodesWithAndWithoutDetails) {
  // Covers details that are absent, null or present, with unknown keys ignored at both levels. The
  // array form takes three or four elements, the fourth being a two-element array of session and
  // root name.
  struct Case {
    std::string text;
    bool has_details;
  } cases[] = {
      {R"({"session":"s","paused":false,"retained":true})", false},
      {R"({"session":"s","paused":false,"retained":true,"received":null,"extra":1})", false},
      {R"({"received":{"session":)" + kSession +
           R"(,"root_name":"Notes","x":0},"session":"s","paused":false,"retained":true})",
       true},
      {R"(["s",false,true])", false},
      {R"(["s",false,true,[)" + kSession + R"(,"Notes"]])", true},
  };
  for (const Case& c : cases) {
    auto got = json::from_json<InvitationPreview>(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().to_string();
    EXPECT_EQ(got->session, "s");
    EXPECT_TRUE(got->retained);
    EXPECT_EQ(got->received.has_value(), c.has_details) << c.text;
    if (c.has_details) {
      EXPECT_EQ(got->received->root_name, "Notes");
      EXPECT_EQ(got->received->session.id, "aa");
    }
    // Comparing after re-decoding, not by text, keeps the check independent of how an absent
    // received is written.
    auto again = json::from_json<InvitationPreview>(json::to_json(*got));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *got);
  }
}

TEST(InvitationPreview, RefusesMissingRepeatedAndShortForms) {
  // A nested received object that lacks its session is refused as a whole. For arrays, the length
  // message names the full four elements even though three are accepted.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"session":"s","retained":true})", "missing field `paused` at line 1 column 31"},
      {R"({"session":"s","session":"t","paused":false,"retained":true})",
       "duplicate field `session` at line 1 column 24"},
      {R"(["s",false])",
       "invalid length 2, expected struct InvitationPreview with 4 elements at line 1 column 11"},
      {R"({"session":"s","paused":false,"retained":true,"received":{"root_name":"x"}})",
       "missing field `session` at line 1 column 74"},
  };
  for (const Case& c : cases) {
    auto got = json::from_json<InvitationPreview>(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace tovanel::store
