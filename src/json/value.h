// A read-only JSON value tree.
//
// Values are handles into the Document that parsed them: strings, array items
// and object members live in the document's arena (or point straight into its
// copy of the source text), so a Value is only valid while its Document lives.
// A Value is 24 bytes and trivially copyable; copying one never copies the
// tree beneath it.
//
// Numbers keep their exact integer value when the text is an integer:
// non-negative integers that fit 64 bits are `UInt`, negative ones that fit
// are `Int`; everything else (fractions, exponents, out-of-range integers,
// and "-0") is a `Double`.
//
// A document parsed with ParseOptions::packed_members may also hold `Bytes`
// values: arrays whose items are all integers 0..255, kept as the bytes
// themselves rather than as one Value per item. They stand for exactly the
// array they were read from (describe, equality and the writer treat them
// as that array), but only codecs of byte strings read them: items() is
// empty for them, their bytes() are the items.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovanel::json {

enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object, Bytes };

// Byte offsets into the parsed text, `end` exclusive.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Member;

class Value {
 public:
  Value() = default;  // null, empty span

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_null() const { return kind_ == Kind::Null; }
  [[nodiscard]] bool is_bool() const { return kind_ == Kind::Bool; }
  [[nodiscard]] bool is_number() const {
    return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double;
  }
  [[nodiscard]] bool is_integer() const { return kind_ == Kind::Int || kind_ == Kind::UInt; }
  [[nodiscard]] bool is_string() const { return kind_ == Kind::String; }
  [[nodiscard]] bool is_array() const { return kind_ == Kind::Array; }
  [[nodiscard]] bool is_object() const { return kind_ == Kind::Object; }
  // A packed byte array (see above); is_array() is false for it.
  [[nodiscard]] bool is_bytes() const { return kind_ == Kind::Bytes; }

  // Accessors below require the matching kind; they return a neutral value
  // (false, 0, empty) for any other kind rather than reading the wrong field.
  [[nodiscard]] bool boolean() const { return kind_ == Kind::Bool && payload_.b; }
  [[nodiscard]] std::string_view string() const {
    return kind_ == Kind::String ? std::string_view(payload_.s, size_) : std::string_view();
  }
  [[nodiscard]] std::span<const Value> items() const {
    return kind_ == Kind::Array ? std::span<const Value>(payload_.a, size_)
                                : std::span<const Value>();
  }
  [[nodiscard]] std::span<const Member> members() const;
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return kind_ == Kind::Bytes ? std::span<const std::uint8_t>(payload_.bytes, size_)
                                : std::span<const std::uint8_t>();
  }

  // The exact integer when it fits the target type; nullopt otherwise
  // (including for doubles, even integral ones).
  [[nodiscard]] std::optional<std::int64_t> to_i64() const;
  [[nodiscard]] std::optional<std::uint64_t> to_u64() const;
  // Any number as a double (integers convert with rounding); 0 otherwise.
  [[nodiscard]] double to_double() const;

  // First member named `key`, or nullptr (also for non-objects).
  [[nodiscard]] const Value* find(std::string_view key) const;
  // The first member named `key` when it is a string, a bool, an object;
  // nullopt / nullptr when it is missing or of another kind (also for
  // non-objects). A reply read by these never mistakes a member of the
  // wrong kind for an empty or false one.
  [[nodiscard]] std::optional<std::string_view> string_member(std::string_view key) const;
  [[nodiscard]] std::optional<bool> bool_member(std::string_view key) const;
  [[nodiscard]] const Value* object_member(std::string_view key) const;

  // Where the value's text lies in the source, from its first to one past its
  // last character.
  [[nodiscard]] Span span() const { return {begin_, end_}; }

  // Structural equality: same kinds, numbers, strings, items and members in
  // the same order; a packed byte array equals the array of the same
  // integers. Positions are ignored.
  friend bool operator==(const Value& a, const Value& b);

  static Value make_null(Span s) { return Value(Kind::Null, s); }
  static Value make_bool(bool v, Span s) {
    Value r(Kind::Bool, s);
    r.payload_.b = v;
    return r;
  }
  static Value make_int(std::int64_t v, Span s) {
    Value r(Kind::Int, s);
    r.payload_.i = v;
    return r;
  }
  static Value make_uint(std::uint64_t v, Span s) {
    Value r(Kind::UInt, s);
    r.payload_.u = v;
    return r;
  }
  static Value make_double(double v, Span s) {
    Value r(Kind::Double, s);
    r.payload_.d = v;
    return r;
  }
  // The pointed-to storage must outlive the value (the document's arena).
  static Value make_string(const char* data, std::uint32_t size, Span s) {
    Value r(Kind::String, s);
    r.payload_.s = data;
    r.size_ = size;
    return r;
  }
  static Value make_array(const Value* items, std::uint32_t size, Span s) {
    Value r(Kind::Array, s);
    r.payload_.a = items;
    r.size_ = size;
    return r;
  }
  static Value make_bytes(const std::uint8_t* bytes, std::uint32_t size, Span s) {
    Value r(Kind::Bytes, s);
    r.payload_.bytes = bytes;
    r.size_ = size;
    return r;
  }
  static Value make_object(const Member* members, std::uint32_t size, Span s) {
    Value r(Kind::Object, s);
    r.payload_.m = members;
    r.size_ = size;
    return r;
  }

  // Raw payload of numbers for callers that already checked the kind.
  [[nodiscard]] std::int64_t int_value() const { return kind_ == Kind::Int ? payload_.i : 0; }
  [[nodiscard]] std::uint64_t uint_value() const { return kind_ == Kind::UInt ? payload_.u : 0; }
  [[nodiscard]] double double_value() const { return kind_ == Kind::Double ? payload_.d : 0.0; }

 private:
  Value(Kind k, Span s) : size_(0), begin_(s.begin), end_(s.end), kind_(k) {}

  union Payload {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
    const char* s;
    const Value* a;
    const Member* m;
    const std::uint8_t* bytes;
  } payload_{.u = 0};
  std::uint32_t size_ = 0;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  Kind kind_ = Kind::Null;
};

struct Member {
  const char* key_data = nullptr;
  std::uint32_t key_size = 0;
  Span key_span;  // the key's text including its quotes
  Value value;

  [[nodiscard]] std::string_view key() const { return {key_data, key_size}; }
};

inline std::span<const Member> Value::members() const {
  return kind_ == Kind::Object ? std::span<const Member>(payload_.m, size_)
                               : std::span<const Member>();
}

}  // namespace tovanel::json
