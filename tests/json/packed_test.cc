// Packed byte arrays: a parse that packs a member must accept and refuse
// exactly what a plain parse does, with the same errors, and read back the
// same bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "json/codec.h"
#include "json/document.h"
#include "json/writer.h"

namespace tovanel::json {
namespace {

constexpr std::array<std::string_view, 1> kView{"view"};
const ParseOptions kPackView{kView};

// The error text of a parse, or of decoding the root's `view` as bytes, or
// the bytes decoded, as text; the same rendering for both parses.
std::string outcome(std::string_view text, const ParseOptions& options) {
  auto doc = Document::parse(text, options);
  if (!doc) return "parse: " + doc.error().to_string();
  const Value* view = doc->root().find("view");
  if (view == nullptr) return "no view; " + encode(doc->root());
  Decoder d(*doc);
  auto bytes = d.bytes(*view);
  if (!bytes) return "decode: " + bytes.error().to_string();
  return "bytes " + to_json(*bytes) + "; " + encode(doc->root());
}

TEST(PackedBytes, SameOutcomeAsThePlainReader) {
  struct Case {
    std::string_view view;
    Kind packed;  // what the packing parse stores, when it parses
  };
  const Case cases[] = {
      {"[]", Kind::Bytes},
      {"[0,1,9,10,99,100,199,200,255]", Kind::Bytes},
      {"[ 1 ,\n2\r\n,\t3 ]", Kind::Bytes},
      {"[\n]", Kind::Bytes},
      {"[256]", Kind::Array},
      {"[1,2,1000]", Kind::Array},
      {"[-1]", Kind::Array},
      {"[-0]", Kind::Array},
      {"[1.0]", Kind::Array},
      {"[1e2]", Kind::Array},
      {"[2E0]", Kind::Array},
      {"[\"1\"]", Kind::Array},
      {"[[1]]", Kind::Array},
      {"[null]", Kind::Array},
      {"[01]", Kind::Array},
      {"[1,]", Kind::Array},
      {"[,1]", Kind::Array},
      {"[1 2]", Kind::Array},
      {"[1", Kind::Array},
      {"[25", Kind::Array},
      {"[255,", Kind::Array},
      {"7", Kind::UInt},
      {"\"x\"", Kind::String},
  };
  for (const Case& c : cases) {
    for (std::string_view after : {std::string_view("}"), std::string_view(",\"a\":[1]}")}) {
      const std::string text = "{\"view\":" + std::string(c.view) + std::string(after);
      EXPECT_EQ(outcome(text, kPackView), outcome(text, {})) << text;
      auto doc = Document::parse(text, kPackView);
      if (doc) {
        EXPECT_EQ(doc->root().find("view")->kind(), c.packed) << text;
      }
    }
  }
}

TEST(PackedBytes, OnlyRootMembersAreSeenAsThePlainArrayTheyStandFor) {
  const std::string text = R"({"view":[1,2,3],"inner":{"view":[4]},"view2":[5]})";
  auto doc = Document::parse(text, kPackView);
  ASSERT_TRUE(doc);
  const Value& root = doc->root();
  ASSERT_TRUE(root.find("view")->is_bytes());
  EXPECT_FALSE(root.find("view")->is_array());
  EXPECT_EQ(root.find("view")->span(), (Span{8, 15}));
  EXPECT_TRUE(root.find("inner")->find("view")->is_array());
  EXPECT_TRUE(root.find("view2")->is_array());

  auto plain = Document::parse(text);
  ASSERT_TRUE(plain);
  EXPECT_EQ(root, plain->root());
  EXPECT_EQ(plain->root(), root);
  EXPECT_EQ(encode(root), text);
  EXPECT_EQ(describe(*root.find("view")), "sequence");
  EXPECT_EQ(doc->clone().root(), root);

  auto other = Document::parse(R"({"view":[1,2,4]})", kPackView);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*root.find("view") == *other->root().find("view"));
  // A repeated member is packed both times and refused by records as usual.
  auto twice = Document::parse(R"({"view":[1],"view":[2]})", kPackView);
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->root().members()[1].value.is_bytes());
}

TEST(PackedBytes, FixedSizeByteArraysReadPackedValues) {
  auto doc = Document::parse(R"({"view":[1,2]})", kPackView);
  ASSERT_TRUE(doc);
  Decoder d(*doc);
  auto two = d.byte_array<2>(*doc->root().find("view"));
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[1], 2);
  auto three = d.byte_array<3>(*doc->root().find("view"));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().to_string(),
            "invalid length 2, expected an array of length 3 at line 1 column 13");
}

TEST(PackedBytes, AFourMebibyteViewReadsBackWhole) {
  std::string text = "{\"view\":[";
  std::string expected;
  for (std::size_t i = 0; text.size() < 4 * 1024 * 1024; ++i) {
    const auto b = static_cast<std::uint8_t>((i * 151 + 7) % 256);
    if (i) text += i % 4096 == 0 ? ",\n" : ",";
    text += std::to_string(b);
    expected.push_back(static_cast<char>(b));
  }
  text += "]}";
  auto doc = Document::parse(text, kPackView);
  ASSERT_TRUE(doc);
  const Value& view = *doc->root().find("view");
  ASSERT_TRUE(view.is_bytes());
  ASSERT_EQ(view.bytes().size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view.bytes().begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  auto plain = Document::parse(text);
  ASSERT_TRUE(plain);
  EXPECT_EQ(view, *plain->root().find("view"));

  // A bad byte at the very end falls back to the plain reading and its error.
  text.insert(text.size() - 2, ",256");
  EXPECT_EQ(outcome(text, kPackView), outcome(text, {}));
}

}  // namespace
}  // namespace tovanel::json
