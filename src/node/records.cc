/*
 * Gives ChangeToken, LogCursor and Presentation their JSON form through one constexpr record
 * description each, built from the type's members(). The json::Codec specialisations forward
 * encoding and decoding to these descriptions. UpdateNotice is read by hand instead, keeping the
 * whole object re-encoded plus three optional text members.
 */
#include "node/records.h"

namespace tovanel::node {
namespace {

constexpr auto kChangeToken = json::record<ChangeToken>("ChangeToken", {}, ChangeToken::members());
constexpr auto kLogCursor = json::record<LogCursor>("LogCursor", {}, LogCursor::members());
constexpr auto kPresentation =
    json::record<Presentation>("Presentation", {}, Presentation::members());

// A missing member and one that is not a string both give nullopt, so {"kind":5} leaves kind_
// empty rather than failing.
std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->string());
}

}  // namespace

json::Decoded<UpdateNotice> UpdateNotice::from_value(const json::Decoder& d, const json::Value& v) {
  // Only an object is accepted. Any other JSON value fails with the decoder's type error naming a
  // map.
  if (!v.is_object()) return tl::unexpected(d.invalid_type(v, "a map"));
  UpdateNotice out;
  // Re-encoded rather than copied from the source so that what is sent on
  // is compact whatever white space the service used.
  out.json_ = json::encode(v);
  out.kind_ = text_member(v, "kind");
  out.message_ = text_member(v, "message");
  out.build_id_ = text_member(v, "build_id");
  return out;
}

}  // namespace tovanel::node

namespace tovanel::json {

void Codec<node::ChangeToken>::encode(Writer& w, const node::ChangeToken& v) {
  node::kChangeToken.encode(w, v);
}
Decoded<node::ChangeToken> Codec<node::ChangeToken>::decode(const Decoder& d, const Value& v) {
  return node::kChangeToken.decode(d, v);
}

void Codec<node::LogCursor>::encode(Writer& w, const node::LogCursor& v) {
  node::kLogCursor.encode(w, v);
}
Decoded<node::LogCursor> Codec<node::LogCursor>::decode(const Decoder& d, const Value& v) {
  return node::kLogCursor.decode(d, v);
}

void Codec<node::Presentation>::encode(Writer& w, const node::Presentation& v) {
  node::kPresentation.encode(w, v);
}
Decoded<node::Presentation> Codec<node::Presentation>::decode(const Decoder& d, const Value& v) {
  return node::kPresentation.decode(d, v);
}
std::span<const std::string_view> Codec<node::Presentation>::packed_members() {
  return node::kPresentation.packed_members();
}

}  // namespace tovanel::json
