#include "json/document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/utf8.h"

namespace tovanel::json {

std::string ParseError::to_string() const {
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

Position position_in(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  Position p;
  std::size_t line_start = 0;
  const char* base = text.data();
  const char* cur = base;
  const char* stop = base + offset;
  while (cur < stop) {
    const void* nl = std::memchr(cur, '\n', static_cast<std::size_t>(stop - cur));
    if (nl == nullptr) break;
    cur = static_cast<const char*>(nl) + 1;
    ++p.line;
    line_start = static_cast<std::size_t>(cur - base);
  }
  p.column = offset - line_start;
  return p;
}

Position Document::position(std::uint32_t offset) const {
  return position_in(source(), offset);
}

void* Document::Arena::allocate(std::size_t bytes, std::size_t align) {
  if (bytes == 0) bytes = 1;
  auto misalign = reinterpret_cast<std::uintptr_t>(next_) & (align - 1);
  std::size_t pad = misalign ? align - misalign : 0;
  if (next_ == nullptr || pad + bytes > left_) {
    // Blocks grow with demand; a large request gets a block of its own so
    // that the arena stays within a small constant of the input size.
    // Small documents stay in one small block; later blocks double up to
    // 64 KiB so that many small allocations do not each cost a malloc.
    constexpr std::size_t kMaxBlock = 64 * 1024;
    std::size_t block = blocks_.empty() ? 1024 : std::min(kMaxBlock, next_block_);
    next_block_ = std::min(kMaxBlock, block * 2);
    std::size_t size = std::max(bytes + align, block);
    // Not value-initialised: every byte handed out is written before use.
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
    next_ = blocks_.back().get();
    left_ = size;
    misalign = reinterpret_cast<std::uintptr_t>(next_) & (align - 1);
    pad = misalign ? align - misalign : 0;
  }
  std::byte* out = next_ + pad;
  next_ = out + bytes;
  left_ -= pad + bytes;
  return out;
}

namespace {

// Byte classes for the string scanner: 0 plain, 1 quote, 2 backslash,
// 3 control, 4 start of a multi-byte UTF-8 sequence (or an invalid byte).
constexpr auto kStringClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 3;
  t['"'] = 1;
  t['\\'] = 2;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 4;
  return t;
}();

// NUL bytes after the document's copy of the source, so that scanners may
// look a few characters ahead without checking for the end.
constexpr std::size_t kSourcePadding = 8;

bool is_ws(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Recursive descent over the document's own copy of the text. Recursion is
// bounded by kMaxDepth, so hostile nesting ends in an error, not a stack
// overflow. Children are gathered on scratch stacks and copied once into the
// arena when their container closes, which keeps the work linear.
class Parser {
 public:
  Parser(Document& doc, const ParseOptions& options)
      : doc_(doc),
        packed_members_(options.packed_members),
        begin_(doc.source_),
        p_(doc.source_),
        end_(doc.source_ + doc.source_size_) {
    // Every value takes at least two bytes of text (itself and a separator),
    // so this reservation is never outgrown for items; it is only address
    // space until touched, and it spares the copies of repeated growth.
    std::size_t size = doc.source_size_;
    items_.reserve(std::min<std::size_t>(size / 2 + 1, std::size_t{1} << 22));
    members_.reserve(std::min<std::size_t>(size / 6 + 1, std::size_t{1} << 20));
  }

  bool run() {
    if (!value(doc_.root_, 0)) return false;
    skip_ws();
    if (p_ != end_) return fail_consuming("trailing characters");
    return true;
  }

  ParseError take_error() { return std::move(error_); }

 private:
  std::uint32_t offset() const { return static_cast<std::uint32_t>(p_ - begin_); }

  bool fail_at(std::uint32_t consumed, const char* message) {
    error_.message = message;
    error_.position = doc_.position(consumed);
    return false;
  }
  // The offending character counts as consumed.
  bool fail_consuming(const char* message) {
    return fail_at(p_ < end_ ? offset() + 1 : offset(), message);
  }
  bool fail_eof(const char* message) {
    return fail_at(static_cast<std::uint32_t>(end_ - begin_), message);
  }

  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  bool packs(std::string_view key) const {
    for (std::string_view name : packed_members_) {
      if (name == key) return true;
    }
    return false;
  }

  // The value of a member listed in ParseOptions::packed_members. An array
  // of plain byte integers is read in one tight loop straight into the
  // arena; at the first thing that loop does not expect (another kind of
  // element, a number out of range, a syntax error, the end of the text)
  // the value is read again from its start by value(), so that what is
  // accepted, and every error with its position, stays that reader's.
  bool packed_value(Value& out, unsigned depth) {
    skip_ws();
    if (p_ == end_ || *p_ != '[') return value(out, depth);
    const char* open = p_;
    // Each item takes at least two bytes of text (itself and a separator):
    // a bound on the count that the loop cannot outgrow. Pages of the
    // bound that are never written are never touched.
    const auto bound = static_cast<std::size_t>(end_ - open) / 2 + 1;
    auto* const first = doc_.arena_->allocate_array<std::uint8_t>(bound);
    std::uint8_t* w = first;
    // The source copy is followed by kSourcePadding NUL bytes, so looking
    // up to three characters past any position before the end is safe; a
    // NUL is no digit, white space or separator and ends the fast loop.
    const char* p = open + 1;
    while (is_ws(*p)) ++p;
    if (*p != ']') {
      for (;;) {
        const unsigned a = digit_value(p[0]);
        if (a > 9) return reread(open, out, depth);
        const unsigned b = digit_value(p[1]);
        unsigned v = a;
        if (b > 9) {
          p += 1;
        } else {
          if (a == 0) return reread(open, out, depth);  // a leading zero
          const unsigned c = digit_value(p[2]);
          if (c > 9) {
            v = a * 10 + b;
            p += 2;
          } else {
            v = a * 100 + b * 10 + c;
            if (v > 255 || digit_value(p[3]) <= 9) return reread(open, out, depth);
            p += 3;
          }
        }
        // A fraction or exponent makes it a double.
        if (*p == '.' || *p == 'e' || *p == 'E') return reread(open, out, depth);
        *w++ = static_cast<std::uint8_t>(v);
        while (is_ws(*p)) ++p;
        if (*p == ',') {
          ++p;
          while (is_ws(*p)) ++p;
          continue;
        }
        if (*p == ']') break;
        return reread(open, out, depth);
      }
    }
    p_ = p + 1;
    const auto begin = static_cast<std::uint32_t>(open - begin_);
    out = Value::make_bytes(first, static_cast<std::uint32_t>(w - first), {begin, offset()});
    return true;
  }

  bool reread(const char* open, Value& out, unsigned depth) {
    p_ = open;
    return value(out, depth);
  }

  static unsigned digit_value(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
  }

  bool value(Value& out, unsigned depth) {
    skip_ws();
    if (p_ == end_) return fail_eof("EOF while parsing a value");
    std::uint32_t start = offset();
    switch (*p_) {
      case 'n':
        return literal("null", out, Value::make_null({start, start + 4}));
      case 't':
        return literal("true", out, Value::make_bool(true, {start, start + 4}));
      case 'f':
        return literal("false", out, Value::make_bool(false, {start, start + 5}));
      case '"':
        return string(out);
      case '[':
        return array(out, depth);
      case '{':
        return object(out, depth);
      default:
        if (*p_ == '-' || is_digit(*p_)) return number(out);
        return fail_consuming("expected value");
    }
  }

  bool literal(std::string_view word, Value& out, Value made) {
    for (char c : word) {
      if (p_ == end_) return fail_eof("EOF while parsing a value");
      if (*p_ != c) return fail_consuming("expected ident");
      ++p_;
    }
    out = made;
    return true;
  }

  bool number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a value");
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) return fail_consuming("invalid number");
    } else if (is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) {
        auto d = static_cast<std::uint64_t>(*p_ - '0');
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, d, &magnitude)) {
          overflow = true;
        }
        ++p_;
      }
    } else {
      return fail_consuming("invalid number");
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a value");
      if (!is_digit(*p_)) return fail_consuming("invalid number");
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a value");
      if (!is_digit(*p_)) return fail_consuming("invalid number");
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    Span span{static_cast<std::uint32_t>(start - begin_), offset()};
    if (!is_float && !overflow) {
      if (!negative) {
        out = Value::make_uint(magnitude, span);
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        out = Value::make_int(static_cast<std::int64_t>(0 - magnitude), span);
        return true;
      }
      // "-0" and integers below the i64 range fall through to double, which
      // keeps the sign of zero and the approximate magnitude.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow to zero is harmless; overflow to infinity is refused.
      bool huge = false;
      for (const char* c = start; c < p_ && *c != 'e' && *c != 'E'; ++c) {
        if (*c >= '1' && *c <= '9') huge = true;
      }
      const char* e = start;
      while (e < p_ && *e != 'e' && *e != 'E') ++e;
      bool negative_exponent = e + 1 < p_ && e[1] == '-';
      if (huge && !negative_exponent) return fail_at(offset(), "number out of range");
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      return fail_at(offset(), "invalid number");
    }
    out = Value::make_double(d, span);
    return true;
  }

  // Parses a string starting at the opening quote into (data, size).
  bool string_body(const char*& data, std::uint32_t& size) {
    ++p_;  // opening quote
    const char* run = p_;
    bool escaped = false;
    scratch_.clear();
    while (true) {
      // Fast path over plain ASCII.
      while (p_ < end_ && kStringClass[static_cast<unsigned char>(*p_)] == 0) ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a string");
      switch (kStringClass[static_cast<unsigned char>(*p_)]) {
        case 1: {  // closing quote
          if (!escaped) {
            data = run;
            size = static_cast<std::uint32_t>(p_ - run);
          } else {
            scratch_.append(run, p_);
            char* copy = doc_.arena_->allocate_array<char>(scratch_.size());
            std::memcpy(copy, scratch_.data(), scratch_.size());
            data = copy;
            size = static_cast<std::uint32_t>(scratch_.size());
          }
          ++p_;
          return true;
        }
        case 2: {
          scratch_.append(run, p_);
          escaped = true;
          if (!escape()) return false;
          run = p_;
          break;
        }
        case 3:
          return fail_consuming("control character (\\u0000-\\u001F) found while parsing a string");
        case 4: {
          std::size_t n = base::utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                     reinterpret_cast<const unsigned char*>(end_));
          if (n == 0) return fail_consuming("invalid UTF-8 in string");
          p_ += n;
          break;
        }
      }
    }
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return fail_eof("EOF while parsing a string");
      int h = hex_value(*p_);
      if (h < 0) return fail_consuming("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++p_;
    }
    return true;
  }

  bool escape() {
    ++p_;  // backslash
    if (p_ == end_) return fail_eof("EOF while parsing a string");
    char c = *p_++;
    switch (c) {
      case '"':
        scratch_.push_back('"');
        return true;
      case '\\':
        scratch_.push_back('\\');
        return true;
      case '/':
        scratch_.push_back('/');
        return true;
      case 'b':
        scratch_.push_back('\b');
        return true;
      case 'f':
        scratch_.push_back('\f');
        return true;
      case 'n':
        scratch_.push_back('\n');
        return true;
      case 'r':
        scratch_.push_back('\r');
        return true;
      case 't':
        scratch_.push_back('\t');
        return true;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail_at(offset(), "lone trailing surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed at once by an escaped low one.
          for (char want : {'\\', 'u'}) {
            if (p_ == end_) return fail_eof("EOF while parsing a string");
            if (*p_ != want) return fail_at(offset(), "lone leading surrogate in hex escape");
            ++p_;
          }
          std::uint32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail_at(offset(), "lone leading surrogate in hex escape");
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        return true;
      }
      default:
        return fail_at(offset(), "invalid escape");
    }
  }

  bool string(Value& out) {
    std::uint32_t start = offset();
    const char* data = nullptr;
    std::uint32_t size = 0;
    if (!string_body(data, size)) return false;
    out = Value::make_string(data, size, {start, offset()});
    return true;
  }

  bool array(Value& out, unsigned depth) {
    std::uint32_t start = offset();
    ++p_;
    if (depth + 1 > kMaxDepth) return fail_at(offset(), "recursion limit exceeded");
    std::size_t base = items_.size();
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = Value::make_array(nullptr, 0, {start, offset()});
      return true;
    }
    while (true) {
      Value item;
      if (!value(item, depth + 1)) return false;
      items_.push_back(item);
      skip_ws();
      if (p_ == end_) return fail_eof("EOF while parsing a list");
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == ']') return fail_consuming("trailing comma");
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return fail_consuming("expected `,` or `]`");
    }
    std::size_t n = items_.size() - base;
    Value* stored = doc_.arena_->allocate_array<Value>(n);
    std::memcpy(static_cast<void*>(stored), items_.data() + base, n * sizeof(Value));
    items_.resize(base);
    out = Value::make_array(stored, static_cast<std::uint32_t>(n), {start, offset()});
    return true;
  }

  bool object(Value& out, unsigned depth) {
    std::uint32_t start = offset();
    ++p_;
    if (depth + 1 > kMaxDepth) return fail_at(offset(), "recursion limit exceeded");
    std::size_t base = members_.size();
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Value::make_object(nullptr, 0, {start, offset()});
      return true;
    }
    while (true) {
      skip_ws();
      if (p_ == end_) return fail_eof("EOF while parsing an object");
      if (*p_ != '"') return fail_consuming("key must be a string");
      Member m;
      std::uint32_t key_start = offset();
      if (!string_body(m.key_data, m.key_size)) return false;
      m.key_span = {key_start, offset()};
      skip_ws();
      if (p_ == end_) return fail_eof("EOF while parsing an object");
      if (*p_ != ':') return fail_consuming("expected `:`");
      ++p_;
      if (depth == 0 && packs(m.key())) {
        if (!packed_value(m.value, depth + 1)) return false;
      } else if (!value(m.value, depth + 1)) {
        return false;
      }
      members_.push_back(m);
      skip_ws();
      if (p_ == end_) return fail_eof("EOF while parsing an object");
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == '}') return fail_consuming("trailing comma");
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return fail_consuming("expected `,` or `}`");
    }
    std::size_t n = members_.size() - base;
    Member* stored = doc_.arena_->allocate_array<Member>(n);
    std::memcpy(static_cast<void*>(stored), members_.data() + base, n * sizeof(Member));
    members_.resize(base);
    out = Value::make_object(stored, static_cast<std::uint32_t>(n), {start, offset()});
    return true;
  }

  Document& doc_;
  std::span<const std::string_view> packed_members_;
  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string scratch_;
  ParseError error_;
};

tl::expected<Document, ParseError> Document::parse(std::string_view text,
                                                   const ParseOptions& options) {
  if (text.size() > kMaxInput) {
    return tl::unexpected(ParseError{"input too large", Position{1, 0}});
  }
  Document doc;
  char* copy = doc.arena_->allocate_array<char>(text.size() + kSourcePadding);
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  std::memset(copy + text.size(), 0, kSourcePadding);
  doc.source_ = copy;
  doc.source_size_ = static_cast<std::uint32_t>(text.size());
  Parser parser(doc, options);
  if (!parser.run()) return tl::unexpected(parser.take_error());
  return doc;
}

Document Document::clone() const {
  // The source was accepted once, so parsing it again cannot fail.
  return std::move(*parse(source()));
}

}  // namespace tovanel::json
