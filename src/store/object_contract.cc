/*
 * Translates the store's object-contract types to and from JSON through the json Writer and
 * Decoder. Each plain record is described once by a constexpr table of key and member pairs, and
 * its Codec specialization forwards both encode and decode to that table. Tagged enumerations are
 * written by hand as objects with a kind key. ValueType, Principal and Subject read the tag first
 * and then the chosen variant's own key from the same object. Value keeps its payload under a
 * separate value key and dispatches on the tag through a table of per-alternative decoders built
 * at compile time.
 */
#include "store/object_contract.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "json/record.h"

namespace tovanel::json {
namespace {

// The wire names of ValueKind, shared by ValueType's and Value's tags.
constexpr std::array<std::string_view, store::kValueKindCount> kValueKinds{
    "text", "boolean", "integer", "float", "bytes", "file", "reference"};

// Encode indexes these arrays with the cast enumerator and decode casts the found index back, so
// each array must follow its Kind enumerators' order; e.g. Subject::Kind::Public is 0, so "public"
// must stay first.
constexpr std::array<std::string_view, 2> kPrincipalKinds{"human", "service"};
constexpr std::array<std::string_view, 2> kSubjectKinds{"public", "principal"};

// One-element arrays let a single key serve both as the key list of a StructShape and, through
// element 0, as the name written with w.key.
constexpr std::array<std::string_view, 1> kTypeIdKey{"type_id"};
constexpr std::array<std::string_view, 1> kIdKey{"id"};
constexpr std::array<std::string_view, 1> kPrincipalKey{"principal"};

// StringEnum maps an index straight to the enumerator, so these names must follow Permission's
// declaration order.
constexpr StringEnum<store::Permission, 4> kPermission{
    "Permission", {"read", "write", "append", "manage_permissions"}};

// Members are listed in the order their keys are written. The schema records use
// UnknownFields::Refuse, unlike FileValue and ObjectReference below, which use Ignore.
constexpr auto kFieldDeclaration =
    record<store::FieldDeclaration>("FieldDeclaration", {.unknown = UnknownFields::Refuse},
                                    member("name", &store::FieldDeclaration::name),
                                    member("value_type", &store::FieldDeclaration::value_type),
                                    member("repeated", &store::FieldDeclaration::repeated),
                                    member("deprecated", &store::FieldDeclaration::deprecated));

constexpr auto kTypeDeclaration =
    record<store::TypeDeclaration>("TypeDeclaration", {.unknown = UnknownFields::Refuse},
                                   member("name", &store::TypeDeclaration::name),
                                   member("deprecated", &store::TypeDeclaration::deprecated),
                                   member("fields", &store::TypeDeclaration::fields));

constexpr auto kSchema = record<store::Schema>("Schema", {.unknown = UnknownFields::Refuse},
                                               member("types", &store::Schema::types));

using Bytes32 = ByteArrayCodec<32>;

// digest and encrypted are coded by Bytes32 rather than by their member type's own Codec, so each
// is written as an array of 32 integers.
constexpr auto kFileValue =
    record<store::FileValue>("FileValue", {.unknown = UnknownFields::Ignore},
                             member("byte_len", &store::FileValue::byte_len),
                             member_with<Bytes32>("digest", &store::FileValue::digest),
                             member_with<Bytes32>("encrypted", &store::FileValue::encrypted));

constexpr auto kObjectReference =
    record<store::ObjectReference>("ObjectReference", {.unknown = UnknownFields::Ignore},
                                   member("volume_id", &store::ObjectReference::volume_id),
                                   member("object_id", &store::ObjectReference::object_id));

// Grant and Acl refuse unknown keys, like the schema records.
constexpr auto kGrant = record<store::Grant>("Grant", {.unknown = UnknownFields::Refuse},
                                             member("subject", &store::Grant::subject),
                                             member("permissions", &store::Grant::permissions));

constexpr auto kAcl = record<store::Acl>("Acl", {.unknown = UnknownFields::Refuse},
                                         member("grants", &store::Acl::grants));

// Decodes a Value's payload as the alternative `I` of Value::Data.
template <std::size_t I>
Decoded<store::Value> decode_payload(const Decoder& d, const Value& v) {
  using Alternative = std::variant_alternative_t<I, store::Value::Data>;
  // The alternative's own Codec reads the raw payload, and a failure is passed up unchanged.
  auto got = Codec<Alternative>::decode(d, v);
  if (!got) return tl::unexpected(std::move(got.error()));
  // Building with in_place_index fixes the alternative to I, so the result's index, and hence its
  // kind, always equals the tag index that chose this decoder.
  return store::Value{store::Value::Data(std::in_place_index<I>, std::move(*got))};
}

// Expands to one function pointer per index; with kValueKindCount at 7 that is decode_payload<0>
// through decode_payload<6>. An index past Value::Data's last alternative would not compile.
template <std::size_t... I>
constexpr auto payload_decoders(std::index_sequence<I...>) {
  return std::array<Decoded<store::Value> (*)(const Decoder&, const Value&), sizeof...(I)>{
      &decode_payload<I>...};
}

// Indexed by ValueKind.
constexpr auto kPayloadDecoders =
    payload_decoders(std::make_index_sequence<store::kValueKindCount>{});

}  // namespace

// type_id is written only when it is set, which ValueType limits to Reference; e.g. of(Boolean)
// becomes {"kind":"boolean"} and reference(X) becomes {"kind":"reference","type_id":X}.
void Codec<store::ValueType>::encode(Writer& w, const store::ValueType& v) {
  w.begin_object();
  w.key("kind");
  w.string(kValueKinds[static_cast<std::size_t>(v.kind())]);
  if (v.type_id()) {
    w.key(kTypeIdKey[0]);
    Codec<store::Id>::encode(w, *v.type_id());
  }
  w.end_object();
}

Decoded<store::ValueType> Codec<store::ValueType>::decode(const Decoder& d, const Value& v) {
  // The returned index is cast straight to ValueKind, which relies on kValueKinds following the
  // enumerators' order.
  auto kind = internal_tag(d, v, "ValueType", "kind", kValueKinds);
  if (!kind) return tl::unexpected(std::move(kind.error()));
  const auto value_kind = static_cast<store::ValueKind>(*kind);
  // Kinds other than Reference carry no other keys, so nothing else in the object is read.
  if (value_kind != store::ValueKind::Reference) return store::ValueType::of(value_kind);
  // type_id is read from the same object as the tag. Because kind sits beside it there, this shape
  // has to ignore unknown keys.
  auto type_id = variant_field<store::Id>(
      d, v, StructShape{"ValueType::Reference", kTypeIdKey, UnknownFields::Ignore});
  if (!type_id) return tl::unexpected(std::move(type_id.error()));
  return store::ValueType::reference(*type_id);
}

// Each plain record's Codec only forwards to its table, so the keys and their order are defined in
// one place.
void Codec<store::FieldDeclaration>::encode(Writer& w, const store::FieldDeclaration& v) {
  kFieldDeclaration.encode(w, v);
}
Decoded<store::FieldDeclaration> Codec<store::FieldDeclaration>::decode(const Decoder& d,
                                                                        const Value& v) {
  return kFieldDeclaration.decode(d, v);
}

void Codec<store::TypeDeclaration>::encode(Writer& w, const store::TypeDeclaration& v) {
  kTypeDeclaration.encode(w, v);
}
Decoded<store::TypeDeclaration> Codec<store::TypeDeclaration>::decode(const Decoder& d,
                                                                      const Value& v) {
  return kTypeDeclaration.decode(d, v);
}

void Codec<store::Schema>::encode(Writer& w, const store::Schema& v) {
  kSchema.encode(w, v);
}
Decoded<store::Schema> Codec<store::Schema>::decode(const Decoder& d, const Value& v) {
  return kSchema.decode(d, v);
}

void Codec<store::FileValue>::encode(Writer& w, const store::FileValue& v) {
  kFileValue.encode(w, v);
}
Decoded<store::FileValue> Codec<store::FileValue>::decode(const Decoder& d, const Value& v) {
  return kFileValue.decode(d, v);
}

void Codec<store::ObjectReference>::encode(Writer& w, const store::ObjectReference& v) {
  kObjectReference.encode(w, v);
}
Decoded<store::ObjectReference> Codec<store::ObjectReference>::decode(const Decoder& d,
                                                                      const Value& v) {
  return kObjectReference.decode(d, v);
}

// The variant index doubles as the kinds-array index because Data's alternatives follow ValueKind;
// e.g. an int64 of -1 is index 2 and is written as {"kind":"integer","value":-1}.
void Codec<store::Value>::encode(Writer& w, const store::Value& v) {
  w.begin_object();
  w.key("kind");
  w.string(kValueKinds[v.data.index()]);
  w.key("value");
  // std::visit selects the Codec of whichever alternative is held, e.g. the FileValue or
  // ObjectReference codec defined above.
  std::visit(
      [&w](const auto& payload) {
        // Doubles that are not finite come out as null.
        Codec<std::decay_t<decltype(payload)>>::encode(w, payload);
      },
      v.data);
  w.end_object();
}

// The members are scanned once, keeping pointers to kind and value wherever they appear and
// skipping other keys. The tag may therefore come after the payload, and the payload is decoded
// only once the tag is known.
Decoded<store::Value> Codec<store::Value>::decode(const Decoder& d, const Value& v) {
  if (!v.is_object()) return tl::unexpected(d.invalid_type(v, "adjacently tagged enum Value"));
  const Member* tag = nullptr;
  const Member* payload = nullptr;
  for (const Member& m : v.members()) {
    // Points at the pointer this member would fill, or yields null for any other key.
    const Member** slot = m.key() == "kind" ? &tag : m.key() == "value" ? &payload : nullptr;
    if (slot == nullptr) continue;
    // A second kind or value is refused instead of replacing the first.
    if (*slot != nullptr) return tl::unexpected(d.duplicate_field(m));
    *slot = &m;
  }
  // Errors come in a fixed order: a missing kind, a non-string kind, an unknown kind, then a
  // missing value. An object lacking both keys therefore reports kind.
  if (tag == nullptr) return tl::unexpected(d.missing_field(v, "kind"));
  if (!tag->value.is_string()) {
    return tl::unexpected(d.invalid_type(tag->value, "variant identifier"));
  }
  // Linear search by name; ending at size() means no name matched.
  std::size_t kind = 0;
  while (kind < kValueKinds.size() && kValueKinds[kind] != tag->value.string()) ++kind;
  if (kind == kValueKinds.size()) return tl::unexpected(d.unknown_variant(tag->value, kValueKinds));
  if (payload == nullptr) return tl::unexpected(d.missing_field(v, "value"));
  // e.g. kind "float" is index 3, so the payload is decoded as a double.
  return kPayloadDecoders[kind](d, payload->value);
}

void Codec<store::Principal>::encode(Writer& w, const store::Principal& v) {
  w.begin_object();
  w.key("kind");
  w.string(kPrincipalKinds[static_cast<std::size_t>(v.kind)]);
  w.key(kIdKey[0]);
  Codec<store::Id>::encode(w, v.id);
  w.end_object();
}

Decoded<store::Principal> Codec<store::Principal>::decode(const Decoder& d, const Value& v) {
  // Human and Service both carry a single id key, so the two shapes differ only in their name.
  auto kind = internal_tag(d, v, "Principal", "kind", kPrincipalKinds);
  if (!kind) return tl::unexpected(std::move(kind.error()));
  const auto principal_kind = static_cast<store::Principal::Kind>(*kind);
  const std::string_view shape_name =
      principal_kind == store::Principal::Kind::Human ? "Principal::Human" : "Principal::Service";
  auto id = variant_field<store::Id>(d, v, StructShape{shape_name, kIdKey, UnknownFields::Ignore});
  if (!id) return tl::unexpected(std::move(id.error()));
  return store::Principal{principal_kind, *id};
}

// principal is written only when it is set, which is exactly the Principal kind; e.g. everyone()
// becomes {"kind":"public"}.
void Codec<store::Subject>::encode(Writer& w, const store::Subject& v) {
  w.begin_object();
  w.key("kind");
  w.string(kSubjectKinds[static_cast<std::size_t>(v.kind())]);
  if (v.principal()) {
    w.key(kPrincipalKey[0]);
    Codec<store::Principal>::encode(w, *v.principal());
  }
  w.end_object();
}

Decoded<store::Subject> Codec<store::Subject>::decode(const Decoder& d, const Value& v) {
  auto kind = internal_tag(d, v, "Subject", "kind", kSubjectKinds);
  if (!kind) return tl::unexpected(std::move(kind.error()));
  // Public has no other keys, so the rest of the object is not read.
  if (static_cast<store::Subject::Kind>(*kind) == store::Subject::Kind::Public) {
    return store::Subject::everyone();
  }
  // The principal key holds a nested object, which Principal's own Codec decodes with its own kind
  // tag.
  auto principal = variant_field<store::Principal>(
      d, v, StructShape{"Subject::Principal", kPrincipalKey, UnknownFields::Ignore});
  if (!principal) return tl::unexpected(std::move(principal.error()));
  return store::Subject::of(*principal);
}

void Codec<store::Permission>::encode(Writer& w, store::Permission v) {
  kPermission.encode(w, v);
}
Decoded<store::Permission> Codec<store::Permission>::decode(const Decoder& d, const Value& v) {
  return kPermission.decode(d, v);
}

void Codec<store::Grant>::encode(Writer& w, const store::Grant& v) {
  kGrant.encode(w, v);
}
Decoded<store::Grant> Codec<store::Grant>::decode(const Decoder& d, const Value& v) {
  return kGrant.decode(d, v);
}

void Codec<store::Acl>::encode(Writer& w, const store::Acl& v) {
  kAcl.encode(w, v);
}
Decoded<store::Acl> Codec<store::Acl>::decode(const Decoder& d, const Value& v) {
  return kAcl.decode(d, v);
}

}  // namespace tovanel::json
