/*
 * Implements the numeric conversions, member lookups and structural equality of Value. Lookups
 * scan an object's members in order and stop at the first matching key, and the typed lookups
 * build on find by rejecting members of the wrong kind. Equality recurses through arrays and
 * objects in order and treats a packed Bytes value as equal to an Array holding the same UInt
 * items.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovanel::json {

std::optional<std::int64_t> Value::to_i64() const {
  if (kind_ == Kind::Int) return payload_.i;
  // A UInt above the int64 maximum, such as 9223372036854775808, does not fit and falls through to
  // nullopt.
  if (kind_ == Kind::UInt &&
      payload_.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(payload_.u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::to_u64() const {
  if (kind_ == Kind::UInt) return payload_.u;
  return std::nullopt;  // Int is negative by construction
}

// Integers above 2^53 may round here; 9007199254740993 becomes 9007199254740992.
double Value::to_double() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(payload_.i);
    case Kind::UInt:
      return static_cast<double>(payload_.u);
    case Kind::Double:
      return payload_.d;
    default:
      return 0.0;
  }
}

// Linear scan, so with duplicate keys only the first is ever found; for a non-object, members() is
// empty and the result is nullptr.
const Value* Value::find(std::string_view key) const {
  for (const Member& m : members()) {
    if (m.key() == key) return &m.value;
  }
  return nullptr;
}

std::optional<std::string_view> Value::string_member(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->string();
}

std::optional<bool> Value::bool_member(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->boolean();
}

const Value* Value::object_member(std::string_view key) const {
  const Value* v = find(key);
  return v != nullptr && v->is_object() ? v : nullptr;
}

namespace {

// A packed array against an ordinary one: the same integers in order.
bool same_items(std::span<const std::uint8_t> packed, std::span<const Value> items) {
  // Each item must be a UInt of equal value, so an array holding the double 5.0 never equals a
  // packed 5.
  if (packed.size() != items.size()) return false;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (items[i].kind() != Kind::UInt || items[i].uint_value() != packed[i]) return false;
  }
  return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // Mixed Bytes/Array pairs are handled before the kind check below, which would otherwise call
  // them unequal.
  if (a.kind_ == Kind::Bytes && b.kind_ == Kind::Array) return same_items(a.bytes(), b.items());
  if (a.kind_ == Kind::Array && b.kind_ == Kind::Bytes) return same_items(b.bytes(), a.items());
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.payload_.b == b.payload_.b;
    case Kind::Int:
      return a.payload_.i == b.payload_.i;
    case Kind::UInt:
      return a.payload_.u == b.payload_.u;
    // 0.0 and -0.0 pass the == test but differ in signbit, so they are unequal; NaN never equals
    // anything, itself included.
    case Kind::Double:
      // Bitwise, so that NaN-free round trips also keep the sign of zero.
      return a.payload_.d == b.payload_.d &&
             std::signbit(a.payload_.d) == std::signbit(b.payload_.d);
    case Kind::String:
      return a.string() == b.string();
    case Kind::Array: {
      auto x = a.items(), y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case Kind::Bytes: {
      auto x = a.bytes(), y = b.bytes();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case Kind::Object: {
      auto x = a.members(), y = b.members();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Order matters: {"a":1,"b":2} is not equal to {"b":2,"a":1}.
        if (x[i].key() != y[i].key() || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
  }
  // Reached only when kind_ holds a value outside the enumeration.
  return false;
}

}  // namespace tovanel::json
