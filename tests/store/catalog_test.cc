/*
 * Exercises the JSON codec for the catalog records Session, BuildSelector and PersonalVolumeGrant
 * through the shared round_trip and decode_error helpers. Session is a strict record. It is
 * written with its seven keys in declaration order and read from an object in any key order or
 * from a seven-element array. It is refused with an exact message on unknown, duplicate, missing
 * or mistyped fields. BuildSelector is an internally tagged enum whose `kind` picks the exact or
 * deployment variant and which tolerates extra keys; PersonalVolumeGrant also tolerates extra keys
 * and drops them on output.
 */
#include "store/catalog.h"

#include <gtest/gtest.h>

#include "json_helpers.h"

namespace tovanel::store {
namespace {

using testing::decode_error;
using testing::round_trip;

// Fixed 32-character lowercase hex strings, the text form an Id needs, so root_volume,
// session_volume and creator decode; the 64-character session and build ids are plain strings and
// are compared as such.
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kSessionId(64, 'e');
const std::string kBuildId(64, 'd');

// Builds a Session object with keys in the order the encoder writes them, so round_trip can
// compare the re-encoded text byte for byte. `selector` and `authority` are spliced in as raw
// JSON, and `extra` goes just before the closing brace to inject further keys.
std::string session_json(std::string_view selector, std::string_view authority,
                         std::string_view extra = "") {
  return "{\"id\":\"" + kSessionId + "\",\"selector\":" + std::string(selector) +
         ",\"resolved_build_id\":\"" + kBuildId + "\",\"root_volume\":\"" + kA +
         "\",\"session_volume\":\"" + kB + "\",\"creator\":\"" + kC +
         "\",\"update_authority\":" + std::string(authority) + std::string(extra) + "}";
}

TEST(Session, RoundTripsWithKeysInOrder) {
  // The round trip passes only if writing the decoded record reproduces this exact text, which
  // pins the key order and the lowercase `creator` spelling of UpdateAuthority.
  const auto decoded =
      round_trip<Session>(session_json(R"({"kind":"exact","build_id":"b1"})", "\"creator\""));
  ASSERT_TRUE(decoded);
  const Session& s = *decoded;
  EXPECT_EQ(s.id, kSessionId);
  EXPECT_EQ(s.selector, BuildSelector::exact("b1"));
  EXPECT_EQ(s.resolved_build_id, kBuildId);
  EXPECT_EQ(s.root_volume.to_string(), kA);
  EXPECT_EQ(s.session_volume.to_string(), kB);
  EXPECT_EQ(s.creator.to_string(), kC);
  EXPECT_EQ(s.update_authority, UpdateAuthority::Creator);

  const auto deployment = round_trip<Session>(
      session_json(R"({"kind":"deployment","deployment_id":"dep"})", "\"deployment\""));
  ASSERT_TRUE(deployment);
  const Session& d = *deployment;
  EXPECT_EQ(d.selector, BuildSelector::deployment("dep"));
  EXPECT_EQ(d.update_authority, UpdateAuthority::Deployment);
  // Copying and comparing checks that record equality also covers the deployment selector variant.
  Session copy = d;
  EXPECT_EQ(copy, d);
}

TEST(Session, DecodesFromTheArrayFormAndOutOfOrderKeys) {
  // The array form lists the seven fields by position in declaration order; here the selector is
  // exact with build id "b" and the authority is deployment, matching the reordered object below.
  const std::string array = "[\"" + kSessionId + R"(",{"kind":"exact","build_id":"b"},")" +
                            kBuildId + "\",\"" + kA + "\",\"" + kB + "\",\"" + kC +
                            "\",\"deployment\"]";
  auto from_array = json::from_json<Session>(array);
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  // Keys are reversed, including those inside the selector, to show that decoding matches keys by
  // name; both forms must give equal records.
  auto reordered = json::from_json<Session>(
      "{\"update_authority\":\"deployment\",\"creator\":\"" + kC + "\",\"session_volume\":\"" + kB +
      "\",\"root_volume\":\"" + kA + "\",\"resolved_build_id\":\"" + kBuildId +
      R"(","selector":{"build_id":"b","kind":"exact"},"id":")" + kSessionId + "\"}");
  ASSERT_TRUE(reordered) << reordered.error().to_string();
  EXPECT_EQ(*from_array, *reordered);
}

TEST(Session, RefusesMalformedRecords) {
  const std::string exact = R"({"kind":"exact","build_id":"b"})";
  struct Case {
    std::string text;
    std::string message;
  };
  // Each case pairs an input with the exact message decode_error returns, without position. A
  // duplicate is caught even when its second value is identical. A selector with kind exact and
  // only deployment_id still lacks build_id. A bare string selector is refused because the tag
  // must come from an object key.
  const Case cases[] = {
      {session_json(exact, "\"creator\"", ",\"eighth\":1"),
       "unknown field `eighth`, expected one of `id`, `selector`, `resolved_build_id`, "
       "`root_volume`, `session_volume`, `creator`, `update_authority`"},
      {session_json(exact, "\"creator\"", ",\"creator\":\"" + kC + "\""),
       "duplicate field `creator`"},
      {"{\"id\":\"x\"}", "missing field `selector`"},
      {session_json(exact, "\"Creator\""),
       "unknown variant `Creator`, expected `creator` or `deployment`"},
      {session_json(exact, "1"), "invalid type: integer `1`, expected enum UpdateAuthority"},
      {session_json(R"({"kind":"latest"})", "\"creator\""),
       "unknown variant `latest`, expected `exact` or `deployment`"},
      {session_json(R"({"kind":"exact"})", "\"creator\""), "missing field `build_id`"},
      {session_json(R"({"kind":"exact","deployment_id":"x"})", "\"creator\""),
       "missing field `build_id`"},
      {session_json(R"({"build_id":"b"})", "\"creator\""), "missing field `kind`"},
      {session_json(R"({"kind":1,"build_id":"b"})", "\"creator\""),
       "invalid type: integer `1`, expected variant identifier"},
      {session_json(R"("exact")", "\"creator\""),
       "invalid type: string \"exact\", expected internally tagged enum BuildSelector"},
      {"[\"" + kSessionId + "\"]", "invalid length 1, expected struct Session with 7 elements"},
      {"null", "invalid type: null, expected struct Session"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error<Session>(c.text), c.message) << c.text;

  // The root volume is an Id; the session and build identifiers are not.
  std::string bad_volume = session_json(exact, "\"creator\"");
  // Uppercasing the first character of root_volume makes it fail Id parsing, and Id's own message
  // surfaces unchanged as the decode error.
  bad_volume.replace(bad_volume.find(kA), 1, "A");
  EXPECT_EQ(decode_error<Session>(bad_volume),
            "ID must contain 32 lowercase hexadecimal characters");
}

TEST(BuildSelector, IgnoresUnknownKeysBesideItsTag) {
  // The unknown `note` key is skipped, unlike in Session, which refuses unknown keys.
  auto selector =
      json::from_json<BuildSelector>(R"({"kind":"deployment","deployment_id":"d","note":1})");
  ASSERT_TRUE(selector);
  EXPECT_EQ(*selector, BuildSelector::deployment("d"));
}

TEST(PersonalVolumeGrant, RoundTripsAndIgnoresUnknownKeys) {
  // The volume-then-write key order is what the encoder writes, so this text survives the round
  // trip unchanged.
  const auto grant = round_trip<PersonalVolumeGrant>("{\"volume\":\"" + kA + "\",\"write\":true}");
  ASSERT_TRUE(grant);
  EXPECT_TRUE(grant->write);
  // Keys arrive out of order with an unknown array-valued key; re-encoding shows the unknown key
  // dropped and the canonical order restored.
  auto extra = json::from_json<PersonalVolumeGrant>("{\"extra\":[1],\"write\":false,\"volume\":\"" +
                                                    kA + "\"}");
  ASSERT_TRUE(extra);
  EXPECT_EQ(json::to_json(*extra), "{\"volume\":\"" + kA + "\",\"write\":false}");

  EXPECT_EQ(decode_error<PersonalVolumeGrant>("{\"volume\":\"" + kA + "\"}"),
            "missing field `write`");
  EXPECT_EQ(decode_error<PersonalVolumeGrant>("{\"volume\":\"" + kA + "\",\"write\":1}"),
            "invalid type: integer `1`, expected a boolean");
  // A three-element array is refused by its length instead of the extra element being ignored.
  EXPECT_EQ(decode_error<PersonalVolumeGrant>("[\"" + kA + "\",true,1]"),
            "invalid length 3, expected struct PersonalVolumeGrant with 2 elements");
}

}  // namespace
}  // namespace tovanel::store
