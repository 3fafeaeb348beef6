/*
 * Checks the JSON codec for the object contract types: Schema with its type and field
 * declarations, ValueType, Value and Acl. Schema maps are keyed by Id and written in ascending Id
 * order, and its structs refuse unknown keys at every level. ValueType and Value are tagged by
 * `kind`, with Value adjacently tagged and its payload under `value`. The tests cover every kind,
 * range limits and floats that are not finite. Acl grants hold a subject (public, or a human or
 * service principal) and an ordered permission list, and decode from objects or nested arrays.
 */
#include "store/object_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json_helpers.h"

namespace tovanel::store {
namespace {

using testing::decode_error;
using testing::round_trip;

// 32-character Ids chosen so that their order is k0, then kA, then kB.
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string k0(32, '0');

// Builds a JSON array of `n` copies of `value`; for example, bytes_json(3) gives [7,7,7].
std::string bytes_json(std::size_t n, int value = 7) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(value);
  return out + "]";
}

// A file value with the largest u64 byte_len, a digest of `digest_len` bytes and a 32-byte
// encrypted field; only 32 is a valid digest length.
std::string file_json(std::size_t digest_len) {
  return R"({"kind":"file","value":{"byte_len":18446744073709551615,"digest":)" +
         bytes_json(digest_len) + ",\"encrypted\":" + bytes_json(32, 255) + "}}";
}

TEST(Schema, WritesTypesAndFieldsInAscendingIdOrder) {
  // Declarations are given out of Id order at both levels: types kA before k0, and fields kB
  // before k0.
  const std::string field_b =
      R"({"name":"title","value_type":{"kind":"text"},"repeated":false,"deprecated":false})";
  const std::string field_0 = R"({"name":"parent","value_type":{"kind":"reference","type_id":")" +
                              kA + R"("},"repeated":true,"deprecated":true})";
  const std::string type_a = R"({"name":"Note","deprecated":false,"fields":{")" + kB +
                             "\":" + field_b + ",\"" + k0 + "\":" + field_0 + "}}";
  const std::string type_0 = R"({"name":"Empty","deprecated":true,"fields":{}})";
  const std::string given =
      "{\"types\":{\"" + kA + "\":" + type_a + ",\"" + k0 + "\":" + type_0 + "}}";

  auto schema = json::from_json<Schema>(given);
  ASSERT_TRUE(schema) << schema.error().to_string();
  ASSERT_EQ(schema->types.size(), 2u);
  // rbegin is the largest key, kA, so this is Note; the first entry in its fields is k0, the
  // parent field.
  const TypeDeclaration& note = schema->types.rbegin()->second;
  EXPECT_EQ(note.name, "Note");
  ASSERT_EQ(note.fields.size(), 2u);
  const FieldDeclaration& parent = note.fields.begin()->second;
  EXPECT_EQ(parent.value_type.kind(), ValueKind::Reference);
  EXPECT_EQ(parent.value_type.type_id()->to_string(), kA);
  EXPECT_TRUE(parent.repeated);

  // The expected output re-sorts both maps: Empty (k0) before Note (kA), and parent (k0) before
  // title (kB).
  const std::string sorted_a = R"({"name":"Note","deprecated":false,"fields":{")" + k0 +
                               "\":" + field_0 + ",\"" + kB + "\":" + field_b + "}}";
  EXPECT_EQ(json::to_json(*schema),
            "{\"types\":{\"" + k0 + "\":" + type_0 + ",\"" + kA + "\":" + sorted_a + "}}");
}

TEST(Schema, RefusesUnknownKeysAtEveryLevel) {
  const std::string field = R"({"name":"n","value_type":{"kind":"text"},"repeated":false,)"
                            R"("deprecated":false,"default":1})";
  struct Case {
    std::string text;
    std::string message;
  };
  // Unknown keys are refused in Schema, TypeDeclaration and FieldDeclaration. A type key that is
  // not an Id fails with Id's message, and an array for types is refused as not a map.
  const Case cases[] = {
      {R"({"types":{},"version":1})", "unknown field `version`, expected `types`"},
      {"{\"types\":{\"" + kA + R"(":{"name":"T","deprecated":false,"fields":{},"x":0}}})",
       "unknown field `x`, expected one of `name`, `deprecated`, `fields`"},
      {"{\"types\":{\"" + kA + R"(":{"name":"T","deprecated":false,"fields":{")" + kB +
           "\":" + field + "}}}}",
       "unknown field `default`, expected one of `name`, `value_type`, `repeated`, "
       "`deprecated`"},
      {R"({"types":{"T":{"name":"T","deprecated":false,"fields":{}}}})",
       "ID must contain 32 lowercase hexadecimal characters"},
      {"{\"types\":{\"" + kA + R"(":{"name":"T","deprecated":false}}})", "missing field `fields`"},
      {R"({"types":[]})", "invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error<Schema>(c.text), c.message) << c.text;
}

TEST(ValueType, RoundTripsEveryKind) {
  const std::string cases[] = {
      R"({"kind":"text"})",
      R"({"kind":"boolean"})",
      R"({"kind":"integer"})",
      R"({"kind":"float"})",
      R"({"kind":"bytes"})",
      R"({"kind":"file"})",
      "{\"kind\":\"reference\",\"type_id\":\"" + kA + "\"}",
  };
  // The case order matches ValueKind's enumerator order, so index i must decode to kind i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto type = round_trip<ValueType>(cases[i]);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->kind(), static_cast<ValueKind>(i));
  }
  EXPECT_EQ(decode_error<ValueType>(R"({"kind":"date"})"),
            "unknown variant `date`, expected one of `text`, `boolean`, `integer`, `float`, "
            "`bytes`, `file`, `reference`");
  EXPECT_EQ(decode_error<ValueType>(R"({"kind":"reference"})"), "missing field `type_id`");
  EXPECT_EQ(decode_error<ValueType>(R"({"kind":"text","kind":"text"})"), "duplicate field `kind`");
}

TEST(Value, RoundTripsEveryKind) {
  // The cases include a non-ASCII escape, the minimum i64, empty bytes and a reference made of two
  // Ids.
  const std::string cases[] = {
      R"({"kind":"text","value":"h\u00e9\n"})",
      R"({"kind":"boolean","value":true})",
      R"({"kind":"integer","value":-1})",
      R"({"kind":"integer","value":-9223372036854775808})",
      R"({"kind":"float","value":0.5})",
      R"({"kind":"float","value":-1.0})",
      R"({"kind":"bytes","value":[0,1,255]})",
      R"({"kind":"bytes","value":[]})",
      file_json(32),
      "{\"kind\":\"reference\",\"value\":{\"volume_id\":\"" + kA + "\",\"object_id\":\"" + kB +
          "\"}}",
  };
  for (const std::string& text : cases) {
    auto value = json::from_json<Value>(text);
    ASSERT_TRUE(value) << text << ": " << value.error().to_string();
    // The writer escapes only what it must, so compare by re-reading.
    auto again = json::from_json<Value>(json::to_json(*value));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *value) << text;
  }
  // A Value built from an int64_t encodes as the integer kind.
  EXPECT_EQ(json::to_json(Value{std::int64_t{-1}}), R"({"kind":"integer","value":-1})");
  const auto file = round_trip<Value>(file_json(32));
  ASSERT_TRUE(file);
  // byte_len keeps the full u64 range, 18446744073709551615.
  EXPECT_EQ(std::get<FileValue>(file->data).byte_len, std::numeric_limits<std::uint64_t>::max());
}

TEST(Value, WritesNonFiniteFloatsAsNullAndReadsNullAsNan) {
  // NaN and both infinities have no JSON number, so all three encode as null; since null reads
  // back as NaN, infinity does not survive a round trip.
  for (double d :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(json::to_json(Value{d}), R"({"kind":"float","value":null})");
  }
  auto back = json::from_json<Value>(R"({"kind":"float","value":null})");
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(std::get<double>(back->data)));
}

TEST(Value, RefusesMalformedValues) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The file digest must be exactly 32 bytes. The integer kind takes i64, refusing 2^63 and 1.5,
  // and bytes are u8, refusing 256. An array is refused because Value has no array form.
  const Case cases[] = {
      {file_json(31), "invalid length 31, expected an array of length 32"},
      {file_json(33), "invalid length 33, expected an array of length 32"},
      {R"({"kind":"integer","value":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind":"integer","value":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"kind":"bytes","value":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"text","value":1})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"text"})", "missing field `value`"},
      {R"({"value":"x"})", "missing field `kind`"},
      {R"({"kind":"text","value":"a","value":"b"})", "duplicate field `value`"},
      {R"({"kind":"string","value":"a"})",
       "unknown variant `string`, expected one of `text`, `boolean`, `integer`, `float`, "
       "`bytes`, `file`, `reference`"},
      {"{\"kind\":\"reference\",\"value\":{\"volume_id\":\"" + kA + "\"}}",
       "missing field `object_id`"},
      {R"(["text","a"])", "invalid type: sequence, expected adjacently tagged enum Value"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error<Value>(c.text), c.message) << c.text;
}

TEST(Acl, RoundTripsSubjectsPrincipalsAndPermissions) {
  // Permissions keep their given order and are not sorted, and an empty permission list is kept.
  const std::string text =
      R"({"grants":[{"subject":{"kind":"public"},"permissions":["read"]},)"
      R"({"subject":{"kind":"principal","principal":{"kind":"human","id":")" +
      kA +
      R"("}},"permissions":["manage_permissions","append","write","read"]},)"
      R"({"subject":{"kind":"principal","principal":{"kind":"service","id":")" +
      kB + R"("}},"permissions":[]}]})";
  const auto decoded = round_trip<Acl>(text);
  ASSERT_TRUE(decoded);
  const Acl& acl = *decoded;
  ASSERT_EQ(acl.grants.size(), 3u);
  // Subject::everyone() is the `public` subject.
  EXPECT_EQ(acl.grants[0].subject, Subject::everyone());
  EXPECT_EQ(acl.grants[1].subject.principal()->kind, Principal::Kind::Human);
  EXPECT_EQ(acl.grants[1].permissions,
            (std::vector{Permission::ManagePermissions, Permission::Append, Permission::Write,
                         Permission::Read}));
  EXPECT_EQ(acl.grants[2].subject.principal()->kind, Principal::Kind::Service);
}

TEST(Acl, RefusesUnknownKeysAndTags) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Acl and Grant refuse unknown keys, while the tagged Subject checked below ignores them; a
  // principal's id must be a valid Id.
  const Case cases[] = {
      {R"({"grants":[],"owner":1})", "unknown field `owner`, expected `grants`"},
      {R"({"grants":[{"subject":{"kind":"public"},"permissions":[],"until":0}]})",
       "unknown field `until`, expected `subject` or `permissions`"},
      {R"({"grants":[{"subject":{"kind":"public"},"permissions":["admin"]}]})",
       "unknown variant `admin`, expected one of `read`, `write`, `append`, "
       "`manage_permissions`"},
      {R"({"grants":[{"subject":{"kind":"group"},"permissions":[]}]})",
       "unknown variant `group`, expected `public` or `principal`"},
      {R"({"grants":[{"subject":{"kind":"principal"},"permissions":[]}]})",
       "missing field `principal`"},
      {R"({"grants":[{"subject":{"kind":"principal","principal":{"kind":"robot","id":"x"}},)"
       R"("permissions":[]}]})",
       "unknown variant `robot`, expected `human` or `service`"},
      {R"({"grants":[{"subject":{"kind":"principal","principal":{"kind":"human","id":"x"}},)"
       R"("permissions":[]}]})",
       "ID must contain 32 lowercase hexadecimal characters"},
      {R"({"grants":[{"subject":{"kind":"public"}}]})", "missing field `permissions`"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error<Acl>(c.text), c.message) << c.text;

  // The tagged enumerations themselves ignore keys they do not know.
  auto subject = json::from_json<Subject>(R"({"kind":"public","note":"x"})");
  ASSERT_TRUE(subject);
  EXPECT_EQ(subject->kind(), Subject::Kind::Public);
}

TEST(Acl, DecodesRecordsFromTheArrayForm) {
  // The array form nests Acl, its grants list and each Grant as arrays, and the output is written
  // in object form.
  auto acl = json::from_json<Acl>(R"([[[{"kind":"public"},["read","write"]]]])");
  ASSERT_TRUE(acl) << acl.error().to_string();
  EXPECT_EQ(json::to_json(*acl),
            R"({"grants":[{"subject":{"kind":"public"},"permissions":["read","write"]}]})");
  // A grant array lacking its permissions element is refused by its length.
  EXPECT_EQ(decode_error<Acl>(R"([[[{"kind":"public"}]]])"),
            "invalid length 1, expected struct Grant with 2 elements");
}

}  // namespace
}  // namespace tovanel::store
