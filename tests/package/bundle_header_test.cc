/*
 * Tests `BundleHeader::parse` and `encode`. A header is a JSON object with exactly the fields
 * `name`, `wasm_len` and `resources`, plus an optional `icon` that may be null. Its resource map
 * must hold relative, segment-checked names with bounded sizes. Failures are errors of kind
 * `header` whose messages begin with a fixed text and can carry a line and column. Parsing returns
 * resources sorted by unsigned bytes, and `encode` writes the fields in a fixed order that parses
 * back equal.
 */
#include "package/bundle_header.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::package {
namespace {

// A header whose resource map is `map` (a JSON object text).
std::string with_resources(const std::string& map) {
  // Wraps a resource map in an otherwise valid header, so each case exercises only the map rules.
  return R"({"name":"App","wasm_len":0,"resources":)" + map + "}";
}

// Gives `count` distinct names, "r0", "r1", …, each of size 0. With 1024 the map is at its limit,
// and 1025 is one over.
std::string map_of_count(std::size_t count) {
  std::string map = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) map += ',';
    map += "\"r" + std::to_string(i) + "\":0";
  }
  return map + "}";
}

struct HeaderCase {
  const char* what;
  std::string text;
  // Expected start of the error message; empty when the header is valid.
  std::string error;
};

TEST(BundleHeader, KeysAndTypes) {
  const HeaderCase cases[] = {
      {"all keys", R"({"name":"A","icon":"i","wasm_len":3,"resources":{"i":1}})", ""},
      {"keys in any order", R"({"resources":{},"wasm_len":0,"name":"A"})", ""},
      {"icon null is no icon", R"({"name":"A","icon":null,"wasm_len":0,"resources":{}})", ""},
      {"fifth key", R"({"name":"A","wasm_len":0,"resources":{},"version":1})",
       "unknown field `version`"},
      {"repeated key", R"({"name":"A","name":"B","wasm_len":0,"resources":{}})",
       "duplicate field `name`"},
      {"missing name", R"({"wasm_len":0,"resources":{}})", "missing field `name`"},
      {"missing wasm_len", R"({"name":"A","resources":{}})", "missing field `wasm_len`"},
      {"missing resources", R"({"name":"A","wasm_len":0})", "missing field `resources`"},
      {"name not a string", R"({"name":1,"wasm_len":0,"resources":{}})",
       "invalid type: integer `1`, expected a string"},
      {"icon not a string", R"({"name":"A","icon":[],"wasm_len":0,"resources":{}})",
       "invalid type: sequence, expected a string"},
      {"negative wasm_len", R"({"name":"A","wasm_len":-1,"resources":{}})",
       "invalid value: integer `-1`, expected u64"},
      {"fractional wasm_len", R"({"name":"A","wasm_len":1.0,"resources":{}})",
       "invalid type: floating point `1.0`, expected u64"},
      {"resources not a map", R"({"name":"A","wasm_len":0,"resources":[]})",
       "invalid type: sequence, expected a map"},
      {"header an array", R"(["A",null,0,{}])",
       "invalid type: sequence, expected struct BundleHeader"},
      {"not JSON", "{\"name\":", "EOF"},
  };
  for (const auto& c : cases) {
    auto got = BundleHeader::parse(c.text);
    if (c.error.empty()) {
      // `rfind(c.error, 0)` can only match at position 0, so it tests whether the message starts
      // with the expected text.
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().kind(), PackageErrorKind::header) << c.what;
      EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u)
          << c.what << ": " << got.error().message();
    }
  }
}

TEST(BundleHeader, ResourceMapRules) {
  const std::string n512(512, 'n');
  // Names of 512 bytes and sizes up to 134217728 pass, as do single-dot segments and three dots.
  // Empty segments, "..", and leading or trailing slashes fail.
  const HeaderCase cases[] = {
      {"empty map", "{}", ""},
      {"nested name", R"({"a/b/c.png":1})", ""},
      {"one-dot segments", R"({"./a":1,"a/./b":1,".":1})", ""},
      {"three dots", R"({"...":1,"a..":1})", ""},
      {"512-byte name", "{\"" + n512 + "\":1}", ""},
      {"largest size", R"({"a":134217728})", ""},
      {"1,024 entries", map_of_count(1024), ""},
      {"empty name", R"({"":1})", "invalid resource map"},
      {"leading slash", R"({"/a":1})", "invalid resource map"},
      {"double slash", R"({"a//b":1})", "invalid resource map"},
      {"trailing slash", R"({"a/":1})", "invalid resource map"},
      {"two-dot segment", R"({"a/../b":1})", "invalid resource map"},
      {"two dots alone", R"({"..":1})", "invalid resource map"},
      {"513-byte name", "{\"" + n512 + "x\":1}", "invalid resource map"},
      {"size over 128 MiB", R"({"a":134217729})", "invalid resource map"},
      {"repeated name", R"({"a":1,"b":1,"a":1})", "invalid resource map"},
      {"1,025 entries", map_of_count(1025), "invalid resource map"},
      {"size not an integer", R"({"a":"1"})", "invalid type: string \"1\", expected u64"},
      {"negative size", R"({"a":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    // Map rule failures all share the prefix "invalid resource map". A repeated name is one of
    // them, whereas a repeated top-level key gives "duplicate field".
    auto got = BundleHeader::parse(with_resources(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u)
          << c.what << ": " << got.error().message();
    }
  }
}

TEST(BundleHeader, ErrorsCarryThePosition) {
  // The map's rule failure points just past the map.
  auto got = BundleHeader::parse("{\"name\":\"A\",\n\"wasm_len\":0,\"resources\":{\"/x\":1}}");
  ASSERT_FALSE(got.has_value());
  // Counting the second line, `"wasm_len":0,` is 13 characters and `"resources":` is 12, so the
  // map's 8 characters end at column 33.
  EXPECT_EQ(got.error().message(), "invalid resource map at line 2 column 33");
}

TEST(BundleHeader, SortsResourcesByUnsignedBytes) {
  // "é" starts with 0xC3, which sorts after every ASCII byte.
  auto got = BundleHeader::parse(with_resources(R"({"é":1,"z":2,"Z":3,"a/b":4,"a":5})"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // "a" comes before "a/b" because a prefix sorts first, and upper-case 'Z' comes before every
  // lower-case letter.
  const std::vector<BundleResource> expected = {{"Z", 3}, {"a", 5}, {"a/b", 4}, {"z", 2}, {"é", 1}};
  EXPECT_EQ(got->resources, expected);
}

TEST(BundleHeader, EncodeReadsBack) {
  const BundleHeader header{"Näme \"q\"", "icon.png", 12, {{"a", 1}, {"icon.png", 2}}};
  // The quotes in the name are escaped, while the non-ASCII letter is written as is.
  EXPECT_EQ(
      header.encode(),
      R"({"name":"Näme \"q\"","icon":"icon.png","wasm_len":12,"resources":{"a":1,"icon.png":2}})");
  auto back = BundleHeader::parse(header.encode());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, header);
}

}  // namespace
}  // namespace tovanel::package
