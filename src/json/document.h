// JSON reader: parses RFC 8259 text into a Document that owns the tree.
//
// This is our own small reader rather than a library because the wire needs
// things general-purpose readers do not give together: exact line/column
// positions on every error, the raw text span of any value (the agent tool
// server echoes request ids byte for byte), duplicate object keys kept so that
// typed decoders can refuse them, members in input order, and exact signed
// and unsigned 64-bit integers.
//
// Rules: the whole input is one value with only white space around it;
// strings must be valid UTF-8 with escapes (surrogate pairs decoded, lone
// surrogates refused); nesting is bounded by `kMaxDepth`. On error nothing is
// returned but the ParseError, whose position is the line and column of the
// last character consumed when the error was found (1-based line; the column
// counts bytes on that line, so 0 means nothing of the line was consumed).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "json/value.h"

namespace tovanel::json {

inline constexpr unsigned kMaxDepth = 128;
// Offsets are 32-bit; larger inputs are refused before parsing.
inline constexpr std::size_t kMaxInput = 0xFFFF'FFF0u;

struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct ParseError {
  std::string message;
  Position position;
  // "<message> at line L column C"
  [[nodiscard]] std::string to_string() const;
};

// How a parse may store what it reads; the text accepted and every error
// (message and position) are the same whatever the options.
struct ParseOptions {
  // Members of the root object whose value, when it is an array of integers
  // 0..255 written without sign, fraction or exponent, is stored packed as
  // a Kind::Bytes value instead of one Value per item (a view of a megabyte
  // is a million items). Any other value of these members is stored as
  // usual. Only name members that a byte-string codec reads: other readers
  // do not take packed values. The names must outlive the parse.
  std::span<const std::string_view> packed_members;
};

class Document {
 public:
  // Parses `text`. The document keeps its own copy of the text, so `text`
  // may be discarded afterwards.
  [[nodiscard]] static tl::expected<Document, ParseError> parse(std::string_view text,
                                                                const ParseOptions& options = {});

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  [[nodiscard]] const Value& root() const { return root_; }
  [[nodiscard]] std::string_view source() const { return {source_, source_size_}; }
  // The exact source text of a value of this document (or of a span of it).
  [[nodiscard]] std::string_view raw(Span span) const {
    return source().substr(span.begin, span.end - span.begin);
  }
  [[nodiscard]] std::string_view raw(const Value& v) const { return raw(v.span()); }
  // Line and column after consuming `offset` bytes of the source.
  [[nodiscard]] Position position(std::uint32_t offset) const;

  // An independent deep copy. Packed byte arrays come back as ordinary
  // arrays, which compare equal to them.
  [[nodiscard]] Document clone() const;

  // Bump allocator owning every string, item and member of the tree. Blocks
  // never move, so values stay valid when the document is moved.
  class Arena {
   public:
    [[nodiscard]] void* allocate(std::size_t bytes, std::size_t align);
    template <class T>
    [[nodiscard]] T* allocate_array(std::size_t n) {
      return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    }

   private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = 1024;
  };

 private:
  Document() = default;
  friend class Parser;

  std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
  const char* source_ = "";
  std::uint32_t source_size_ = 0;
  Value root_;
};

// Line/column of `offset` within `text` (same rule as Document::position).
[[nodiscard]] Position position_in(std::string_view text, std::size_t offset);

}  // namespace tovanel::json
