/*
 * Checks the request wire format for every alternative of the Request variant, driven by each
 * operation's member table rather than by texts written by hand. sample gives the canonical JSON
 * for each member type, wire_members turns an operation's members() tuple into names, samples and
 * optional flags, and object assembles the request text. for_each_operation then runs a generic
 * check once per alternative, in variant order, passing its index. The table tests require exact
 * round trips, tolerance of reordering, and the correct handling of absent, null and repeated
 * members. The other tests pin the list of wire names, a few exact encodings and the exact refusal
 * texts, positions included.
 */
#include "node/request.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>

namespace tovanel::node {
namespace {

// Two distinct ids in JSON form, quotes included, so they can be pasted in both as values and as
// object keys.
constexpr std::string_view kId = "\"00112233445566778899aabbccddeeff\"";
constexpr std::string_view kId2 = "\"ffeeddccbbaa99887766554433221100\"";

// Matches only std::vector, so that sample can build a list from its element type's sample.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The canonical JSON of a sample value of each member type: what the
// encoder writes for it, so that decoding it and encoding again must give
// the same text back. Texts carry characters that need escaping and
// non-ASCII; numbers sit at their type's limits.
template <class T>
std::string sample() {
  if constexpr (std::is_same_v<T, store::Id>) {
    return std::string(kId);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // An escaped quote and backslash plus a raw é; the round trip compares texts, so the encoder
    // must write exactly these escapes and leave é unescaped.
    return R"("q\"b\\ é")";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "true";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // The largest u64 and u32 values, so decoding and encoding are checked at the top of each
    // range.
    return "18446744073709551615";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "4294967295";
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return "[0,104,255]";
  } else if constexpr (std::is_same_v<T, store::Cursor>) {
    return "\"01" + std::string(130, 'a') + "\"";
  } else if constexpr (std::is_same_v<T, ChangeToken>) {
    return R"({"generation":)" + std::string(kId) + R"(,"sequence":42})";
  } else if constexpr (std::is_same_v<T, LogCursor>) {
    return R"({"service":"svc","instance":3,"next":18446744073709551615})";
  } else if constexpr (std::is_same_v<T, store::Acl>) {
    return R"({"grants":[{"subject":{"kind":"principal","principal":{"kind":"human","id":)" +
           std::string(kId) +
           R"(}},"permissions":["read","manage_permissions"]},{"subject":{"kind":"public"},"permissions":[]}]})";
  } else if constexpr (std::is_same_v<T, store::Schema>) {
    // kId serves as a type id and as the reference's type_id, and kId2 as a field id, so the map
    // keys are ids rather than names.
    return R"({"types":{)" + std::string(kId) + R"(:{"name":"Note","deprecated":false,"fields":{)" +
           std::string(kId2) + R"(:{"name":"parent","value_type":{"kind":"reference","type_id":)" +
           std::string(kId) + R"(},"repeated":true,"deprecated":true}}}}})";
  } else if constexpr (std::is_same_v<T, ObjectFields>) {
    // One field holds a value of each of four kinds, including a negative integer and a reference;
    // the other field is null. kId sorts before kId2, matching the id order in which the encoder
    // writes fields, as the last test shows.
    return "{" + std::string(kId) +
           R"(:[{"kind":"text","value":"x"},{"kind":"integer","value":-1},{"kind":"float","value":1.5},{"kind":"reference","value":{"volume_id":)" +
           std::string(kId) + R"(,"object_id":)" + std::string(kId2) + "}}]," + std::string(kId2) +
           ":null}";
  } else if constexpr (std::is_same_v<T, store::PersonalVolumeGrant>) {
    return R"({"volume":)" + std::string(kId) + R"(,"write":true})";
  } else if constexpr (kIsOptional<T>) {
    // An optional member's sample is its value type's sample. Absence is covered separately by
    // leaving the member out or setting it to null.
    return sample<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    // Two entries, so that list order is checked too.
    return "[" + sample<typename T::value_type>() + "," + sample<typename T::value_type>() + "]";
  } else {
    // !sizeof(T) depends on T, so the assertion fires only if this branch is instantiated, that
    // is, at compile time for a member type that has no sample.
    static_assert(!sizeof(T), "add a sample for this member type");
  }
}

// One member as it appears on the wire.
struct WireMember {
  std::string_view name;
  std::string json;
  // Decides whether omitting the member must succeed or be refused as missing.
  bool optional;
};

// The operation's wire name and its members with sample values, in table
// order.
template <class Op>
std::vector<WireMember> wire_members() {
  // Expands the members() tuple into one WireMember per element. decltype(f) gives each element's
  // type, whose Type names the member's C++ type.
  return std::apply(
      [](auto... f) {
        return std::vector<WireMember>{WireMember{f.name, sample<typename decltype(f)::Type>(),
                                                  kIsOptional<typename decltype(f)::Type>}...};
      },
      Op::members());
}

// `{"op":"<wire>",<members...>}` with `json` replacing a member's value
// (nullopt leaves the member out).
std::string object(std::string_view wire, const std::vector<WireMember>& members) {
  // op comes first, then the members in the given order with no spaces. The round-trip test
  // compares the encoder's output with this text, so the layout must match the encoder's.
  std::string out = R"({"op":")" + std::string(wire) + "\"";
  for (const auto& m : members) out += ",\"" + std::string(m.name) + "\":" + m.json;
  return out + "}";
}

// Returns the error text, or an empty string when decoding unexpectedly succeeds; the failed
// EXPECT has then already reported it, and the caller's comparison fails too.
std::string decode_error(std::string_view text) {
  auto got = decode_request(text);
  EXPECT_FALSE(got.has_value()) << text;
  return got ? std::string() : got.error().to_string();
}

// Runs `check.template operator()<Op>()` for every operation, in order.
template <class F>
void for_each_operation(F&& check) {
  // An immediately invoked template lambda unpacks 0 to kOperationCount-1 and folds over the comma
  // operator, so the checks run in variant order and each gets its index.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check.template operator()<std::variant_alternative_t<I, Request>>(I), ...);
  }
  (std::make_index_sequence<kOperationCount>{});
}

TEST(Request, EveryOperationRoundTripsFromItsTable) {
  for_each_operation([]<class Op>(std::size_t index) {
    const auto members = wire_members<Op>();
    const std::string text = object(Op::kWire, members);
    SCOPED_TRACE(text);

    auto got = decode_request(text);
    ASSERT_TRUE(got) << got.error().to_string();
    // The decoded alternative must be the one whose table produced the text, so a wire name taken
    // by two operations would fail here.
    EXPECT_EQ(got->index(), index);
    EXPECT_EQ(wire_name(*got), Op::kWire);
    EXPECT_EQ(encode_request(*got), text);

    // clone must give a request equal to the decoded one that also encodes to the same text.
    const Request copy = clone(*got);
    EXPECT_EQ(copy, *got);
    EXPECT_EQ(encode_request(copy), text);

    // Members in reverse order, `op` last, white space and an unknown
    // member: the same request.
    std::string reordered = "{ \"extra\" : [1,{\"op\":0}]";
    // Each member goes on a new line with a space after its colon. The leading "extra" holds a
    // nested op key, which must not be taken for the request's own op.
    for (auto m = members.rbegin(); m != members.rend(); ++m) {
      reordered += ",\n\"" + std::string(m->name) + "\": " + m->json;
    }
    reordered += R"(, "op" : ")" + std::string(Op::kWire) + "\" }";
    auto again = decode_request(reordered);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *got);
  });
}

TEST(Request, EveryMemberIsRequiredOrOptionalAndRefusedTwice) {
  for_each_operation([]<class Op>(std::size_t) {
    const auto members = wire_members<Op>();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string name(members[i].name);
      SCOPED_TRACE(std::string(Op::kWire) + " " + name);

      // Three variants of the member list are built: one without member i, one with it set to
      // null, and later one with it repeated.
      auto without = members;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      const std::string omitted = object(Op::kWire, without);
      auto as_null = members;
      as_null[i].json = "null";
      if (members[i].optional) {
        // Omitted and null are both absent, and absent is written as null.
        auto a = decode_request(omitted);
        auto b = decode_request(object(Op::kWire, as_null));
        ASSERT_TRUE(a) << a.error().to_string();
        ASSERT_TRUE(b) << b.error().to_string();
        EXPECT_EQ(*a, *b);
        EXPECT_EQ(encode_request(*a), object(Op::kWire, as_null));
      } else {
        // The text ends with the closing brace, where the missing member is noticed, so the column
        // equals the text's length.
        EXPECT_EQ(decode_error(omitted), "missing field `" + name + "` at line 1 column " +
                                             std::to_string(omitted.size()));
        // Only the start of the error is checked, because the rest names the member's expected
        // type.
        EXPECT_NE(decode_error(object(Op::kWire, as_null)).find("invalid type: null"),
                  std::string::npos);
      }

      auto twice = members;
      twice.push_back(members[i]);
      const std::string repeated = object(Op::kWire, twice);
      // rfind finds the appended second copy of the key. Its 0-based start plus the name length
      // plus two quotes is the 1-based column of its closing quote. For {"op":"x","a":1,"a":1} the
      // second "a" starts at index 16, which gives column 19.
      const std::size_t key_end = repeated.rfind("\"" + name + "\"") + name.size() + 2;
      EXPECT_EQ(decode_error(repeated),
                "duplicate field `" + name + "` at line 1 column " + std::to_string(key_end));
    }
  });
}

TEST(Request, WireNamesAreTheVocabularyInOrder) {
  // Written out on their own so that a reordered or misspelt table shows.
  constexpr std::array<std::string_view, 67> kExpected = {"local-protocol",
                                                          "status",
                                                          "bloblog-put",
                                                          "bloblog-get",
                                                          "order-sessions",
                                                          "forget-session",
                                                          "wait-changes",
                                                          "session-events",
                                                          "session-send",
                                                          "file-write",
                                                          "file-read",
                                                          "cache-budget",
                                                          "service-default",
                                                          "set-display-name",
                                                          "usage",
                                                          "prepare-sign-in",
                                                          "request-code",
                                                          "sign-in",
                                                          "begin-device-recovery",
                                                          "inspect-device-recovery",
                                                          "approve-device-recovery",
                                                          "device-recovery-status",
                                                          "cancel-device-recovery",
                                                          "recovery-status",
                                                          "prepare-recovery",
                                                          "save-recovery",
                                                          "recover-credentials",
                                                          "sync",
                                                          "start-sync",
                                                          "start-join",
                                                          "start-run",
                                                          "transfer-status",
                                                          "cancel-transfer",
                                                          "disconnect",
                                                          "join",
                                                          "preview-invitation",
                                                          "watch-invitation",
                                                          "resume-invitation",
                                                          "pause-invitation",
                                                          "provision",
                                                          "permissions",
                                                          "revoke",
                                                          "grant-volume",
                                                          "label-volume",
                                                          "create-volume",
                                                          "schema",
                                                          "create-object",
                                                          "objects",
                                                          "create-deployment",
                                                          "list-deployments",
                                                          "get-deployment-display",
                                                          "set-deployment-enabled",
                                                          "delete-deployment",
                                                          "publish-deployment",
                                                          "update-session",
                                                          "create-deployment-session",
                                                          "create-build-session",
                                                          "personal-volumes",
                                                          "select-personal-volumes",
                                                          "check-updates",
                                                          "create-session",
                                                          "run",
                                                          "stop",
                                                          "frame",
                                                          "input",
                                                          "invitation",
                                                          "logs"};
  // The count is checked first, so the indexed loop below stays within wire_names().
  ASSERT_EQ(wire_names().size(), kExpected.size());
  std::string listed;
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    EXPECT_EQ(wire_names()[i], kExpected[i]);
    // Builds the backquoted, comma-separated list that the unknown-variant error quotes, in the
    // same order.
    listed += (i ? ", `" : "`") + std::string(kExpected[i]) + "`";
  }
  // Column 12 is the closing quote of "nope".
  EXPECT_EQ(decode_error(R"({"op":"nope"})"),
            "unknown variant `nope`, expected one of " + listed + " at line 1 column 12");
}

TEST(Request, WireExamples) {
  // An operation without members is written as its op alone.
  auto status = decode_request(R"({"op":"status"})");
  ASSERT_TRUE(status);
  EXPECT_TRUE(std::holds_alternative<Status>(*status));
  EXPECT_EQ(encode_request(Status{}), R"({"op":"status"})");

  // An unset optional member is still written, as null.
  EXPECT_EQ(encode_request(ListDeployments{}), R"({"op":"list-deployments","after":null})");
  EXPECT_EQ(encode_request(WaitChanges{}), R"({"op":"wait-changes","after":null})");

  // label does not come back, and bundle is written before root though it was read after it, so
  // the encoding follows the operation's member order, not the input's.
  auto session = decode_request(
      R"({"op":"create-session","root":"00112233445566778899aabbccddeeff","bundle":"/tmp/a.tnapp","label":"x"})");
  ASSERT_TRUE(session) << session.error().to_string();
  EXPECT_EQ(
      encode_request(*session),
      R"({"op":"create-session","bundle":"/tmp/a.tnapp","root":"00112233445566778899aabbccddeeff"})");

  // data is read as a list of bytes, which the check turns into a string.
  auto input =
      decode_request(R"({"op":"input","session":"s","kind":2,"target":7,"data":[104,105]})");
  ASSERT_TRUE(input) << input.error().to_string();
  const auto& in = std::get<Input>(*input);
  EXPECT_EQ(std::string(in.data.begin(), in.data.end()), "hi");
  EXPECT_EQ(in.kind, 2u);
  EXPECT_EQ(in.target, 7u);
}

TEST(Request, RefusalTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns point at the last character read, such as the closing brace for {} or the digit of
  // {"op":2}. An uppercase id is refused as not lowercase. A number beyond the u64 range is read
  // as floating point and then refused as not a u64. Text cut off before the closing brace ends in
  // an EOF error.
  const Case cases[] = {
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"[\"status\"]",
       "invalid type: sequence, expected internally tagged enum Request at line 1 column 10"},
      {"\"status\"",
       "invalid type: string \"status\", expected internally tagged enum Request at line 1 column "
       "8"},
      {"{}", "missing field `op` at line 1 column 2"},
      {R"({"session":"s"})", "missing field `op` at line 1 column 15"},
      {R"({"op":"status","op":"status"})", "duplicate field `op` at line 1 column 19"},
      // A repeated `op` is refused even when the first names no operation.
      {R"({"op":"nope","op":"status"})", "duplicate field `op` at line 1 column 17"},
      {R"({"op":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 7"},
      {R"({"op":"create-session","bundle":"/tmp/a.tnapp"})",
       "missing field `root` at line 1 column 47"},
      {R"({"op":"usage","volume":"00112233445566778899AABBCCDDEEFF"})",
       "ID must contain 32 lowercase hexadecimal characters at line 1 column 57"},
      {R"({"op":"input","session":"s","kind":-1,"target":7,"data":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 37"},
      {R"({"op":"input","session":"s","kind":1,"target":7,"data":[256]})",
       "invalid value: integer `256`, expected u8 at line 1 column 59"},
      {R"({"op":"service-default","enabled":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 35"},
      {R"({"op":"cache-budget","bytes":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 49"},
      {"{\"op\":\"status\"", "EOF while parsing an object at line 1 column 14"},
  };
  // Each refusal is compared as the whole error text.
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
}

// The fields map is read with ff... before 0a... and written back sorted by id, 0a... first.
TEST(Request, ObjectFieldsAreWrittenInIdOrderAndRefusedTwice) {
  auto got = decode_request(
      R"({"op":"create-object","volume":"00000000000000000000000000000001","type_id":"00000000000000000000000000000002",)"
      R"("fields":{"ff000000000000000000000000000000":null,"0a000000000000000000000000000000":[]}})");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(
      encode_request(*got),
      R"({"op":"create-object","volume":"00000000000000000000000000000001","type_id":"00000000000000000000000000000002",)"
      R"("fields":{"0a000000000000000000000000000000":[],"ff000000000000000000000000000000":null}})");

  // The same field id twice is refused like a duplicate member, at the closing quote of the second
  // key, column 193.
  const std::string twice =
      R"({"op":"create-object","volume":"00000000000000000000000000000001","type_id":"00000000000000000000000000000002",)"
      R"("fields":{"0a000000000000000000000000000000":[],"0a000000000000000000000000000000":null}})";
  EXPECT_EQ(decode_error(twice),
            "duplicate field `0a000000000000000000000000000000` at line 1 column 193");
}

}  // namespace
}  // namespace tovanel::node
