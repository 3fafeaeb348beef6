// Object-contract records: the schema of the typed objects apps keep in
// volumes, the values of their fields, and access control.
//
// JSON conventions: record keys are written in the order of the members
// below and are all required; a repeated key is refused; a record may also be
// given as an array of its fields in order. `Schema`, `TypeDeclaration`,
// `FieldDeclaration`, `Acl` and `Grant` refuse unknown keys; the other
// records and the tagged enumerations ignore them. Enumerations are bare
// strings (`Permission`), objects with a `kind` key beside the variant's own
// keys (`ValueType`, `Subject`, `Principal`), or objects with a `kind` and a
// `value` key (`Value`).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/codec.h"
#include "store/id.h"

namespace tovanel::store {

// The kinds of field values, in wire order; shared by `ValueType` and
// `Value`.
enum class ValueKind : std::uint8_t { Text, Boolean, Integer, Float, Bytes, File, Reference };

inline constexpr std::size_t kValueKindCount = 7;

// The type of a field's values. JSON: {"kind":"text"}, ...,
// {"kind":"reference","type_id":<Id>}.
class ValueType {
 public:
  // Text.
  ValueType() = default;
  // A type without parameters; `Reference` should come from `reference`, and
  // here refers to the all-zero type Id.
  [[nodiscard]] static ValueType of(ValueKind kind) {
    ValueType t;
    t.kind_ = kind;
    if (kind == ValueKind::Reference) t.type_id_ = Id();
    return t;
  }
  // A reference to an object of the type `type_id`.
  [[nodiscard]] static ValueType reference(Id type_id) {
    ValueType t;
    t.kind_ = ValueKind::Reference;
    t.type_id_ = type_id;
    return t;
  }

  [[nodiscard]] ValueKind kind() const { return kind_; }
  // The referenced type; set exactly when the kind is `Reference`.
  [[nodiscard]] const std::optional<Id>& type_id() const { return type_id_; }

  friend bool operator==(const ValueType&, const ValueType&) = default;

 private:
  ValueKind kind_ = ValueKind::Text;
  std::optional<Id> type_id_;
};

struct FieldDeclaration {
  std::string name;
  ValueType value_type;
  bool repeated = false;  // the field holds a list of values
  bool deprecated = false;

  friend bool operator==(const FieldDeclaration&, const FieldDeclaration&) = default;
};

struct TypeDeclaration {
  std::string name;
  bool deprecated = false;
  std::map<Id, FieldDeclaration> fields;  // JSON: object keyed by Id text, ascending

  friend bool operator==(const TypeDeclaration&, const TypeDeclaration&) = default;
};

struct Schema {
  std::map<Id, TypeDeclaration> types;  // JSON: object keyed by Id text, ascending

  friend bool operator==(const Schema&, const Schema&) = default;
};

// A stored file: its length and two 32-byte values the service gives meaning
// to; both are carried unchanged. JSON 32-byte values: arrays of exactly 32
// integers 0..255.
struct FileValue {
  std::uint64_t byte_len = 0;
  std::array<std::uint8_t, 32> digest{};
  std::array<std::uint8_t, 32> encrypted{};

  friend bool operator==(const FileValue&, const FileValue&) = default;
};

// A reference to an object in a volume.
struct ObjectReference {
  Id volume_id;
  Id object_id;

  friend bool operator==(const ObjectReference&, const ObjectReference&) = default;
};

// A field value. The alternatives follow `ValueKind`'s order, so
// `data.index()` is the kind. JSON: {"kind":"integer","value":-1}, ...; a
// float that is not finite is written as null (and null reads back as NaN).
struct Value {
  using Data = std::variant<std::string, bool, std::int64_t, double, std::vector<std::uint8_t>,
                            FileValue, ObjectReference>;
  Data data;

  [[nodiscard]] ValueKind kind() const { return static_cast<ValueKind>(data.index()); }

  // NaN floats compare unequal, as doubles do.
  friend bool operator==(const Value&, const Value&) = default;
};

// A person's account or a service identity. JSON: {"kind":"human","id":...}
// or {"kind":"service","id":...}.
struct Principal {
  enum class Kind : std::uint8_t { Human, Service };
  Kind kind = Kind::Human;
  Id id;

  friend bool operator==(const Principal&, const Principal&) = default;
};

// To whom a grant applies. JSON: {"kind":"public"} (everyone) or
// {"kind":"principal","principal":<Principal>}.
class Subject {
 public:
  enum class Kind : std::uint8_t { Public, Principal };

  // Everyone.
  Subject() = default;
  [[nodiscard]] static Subject everyone() { return Subject(); }
  [[nodiscard]] static Subject of(store::Principal principal) {
    Subject s;
    s.principal_ = principal;
    return s;
  }

  [[nodiscard]] Kind kind() const { return principal_ ? Kind::Principal : Kind::Public; }
  // Set exactly when the kind is `Principal`.
  [[nodiscard]] const std::optional<store::Principal>& principal() const { return principal_; }

  friend bool operator==(const Subject&, const Subject&) = default;

 private:
  std::optional<store::Principal> principal_;
};

// JSON: "read", "write", "append" or "manage_permissions".
enum class Permission : std::uint8_t { Read, Write, Append, ManagePermissions };

struct Grant {
  Subject subject;
  std::vector<Permission> permissions;  // in the order given

  friend bool operator==(const Grant&, const Grant&) = default;
};

struct Acl {
  std::vector<Grant> grants;

  friend bool operator==(const Acl&, const Acl&) = default;
};

}  // namespace tovanel::store

namespace tovanel::json {

#define TOVANEL_STORE_CODEC(T, Param)                                  \
  template <>                                                          \
  struct Codec<store::T> {                                             \
    static void encode(Writer& w, Param v);                            \
    static Decoded<store::T> decode(const Decoder& d, const Value& v); \
  }

TOVANEL_STORE_CODEC(ValueType, const store::ValueType&);
TOVANEL_STORE_CODEC(FieldDeclaration, const store::FieldDeclaration&);
TOVANEL_STORE_CODEC(TypeDeclaration, const store::TypeDeclaration&);
TOVANEL_STORE_CODEC(Schema, const store::Schema&);
TOVANEL_STORE_CODEC(FileValue, const store::FileValue&);
TOVANEL_STORE_CODEC(ObjectReference, const store::ObjectReference&);
TOVANEL_STORE_CODEC(Value, const store::Value&);
TOVANEL_STORE_CODEC(Principal, const store::Principal&);
TOVANEL_STORE_CODEC(Subject, const store::Subject&);
TOVANEL_STORE_CODEC(Permission, store::Permission);
TOVANEL_STORE_CODEC(Grant, const store::Grant&);
TOVANEL_STORE_CODEC(Acl, const store::Acl&);

#undef TOVANEL_STORE_CODEC

}  // namespace tovanel::json
