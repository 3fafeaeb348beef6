#include "ui/text/boundaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text/utf8.h"

namespace tovanel::ui::text {
namespace {

// Texts given as their extended grapheme clusters, so the expected
// boundaries are the cumulative lengths.
struct Clusters {
  const char* name;
  std::vector<std::string> clusters;
};

const Clusters kClusterCases[] = {
    {"combining marks", {"e\u0301", "x", "a\u0308\u0323", "!"}},
    {"emoji with skin tone", {"a", "\U0001F44D\U0001F3FD", "b"}},
    {"zwj family",
     {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F3F3\uFE0F\u200D\U0001F308"}},
    {"regional indicator pairs", {"\U0001F1EF\U0001F1F5", "\U0001F1EB\U0001F1F7", "\U0001F1E9"}},
    {"cjk", {"\u6f22", "\u5b57", "\u304b", "\u306a"}},
    {"arabic", {"\u0645", "\u0631", "\u062d", "\u0628\u064e", "\u0627"}},
    {"hangul jamo and syllables", {"\u1100\u1161\u11A8", "\uD55C"}},
    {"crlf stays together", {"a", "\r\n", "b", "\n"}},
};

TEST(TextGraphemeBoundaries, WalkRealUnicodeClusterByCluster) {
  for (const Clusters& c : kClusterCases) {
    std::string text;
    std::vector<std::size_t> bounds{0};
    for (const std::string& cluster : c.clusters) {
      text += cluster;
      bounds.push_back(text.size());
    }
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      EXPECT_EQ(next_grapheme_boundary(text, bounds[i]), bounds[i + 1])
          << c.name << " from " << bounds[i];
      EXPECT_EQ(previous_grapheme_boundary(text, bounds[i + 1]), bounds[i])
          << c.name << " from " << bounds[i + 1];
      // Every offset strictly inside a cluster (on or off character
      // boundaries) belongs to that cluster.
      for (std::size_t inside = bounds[i] + 1; inside < bounds[i + 1]; ++inside) {
        EXPECT_EQ(grapheme_range_at(text, inside), (ByteRange{bounds[i], bounds[i + 1]}))
            << c.name << " at " << inside;
        EXPECT_EQ(next_grapheme_boundary(text, inside), bounds[i + 1])
            << c.name << " at " << inside;
        // An offset inside the cluster's first character is that cluster's
        // start, so its previous boundary is the cluster before.
        const std::size_t previous =
            floor_char_boundary(text, inside) == bounds[i] ? bounds[i > 0 ? i - 1 : 0] : bounds[i];
        EXPECT_EQ(previous_grapheme_boundary(text, inside), previous) << c.name << " at " << inside;
      }
      EXPECT_EQ(grapheme_range_at(text, bounds[i]), (ByteRange{bounds[i], bounds[i + 1]}))
          << c.name;
    }
    // The ends: nothing before 0 or after the text; the end belongs to the last cluster.
    EXPECT_EQ(previous_grapheme_boundary(text, 0), 0u) << c.name;
    EXPECT_EQ(next_grapheme_boundary(text, text.size()), text.size()) << c.name;
    EXPECT_EQ(next_grapheme_boundary(text, text.size() + 10), text.size()) << c.name;
    EXPECT_EQ(grapheme_range_at(text, text.size()),
              (ByteRange{bounds[bounds.size() - 2], text.size()}))
        << c.name;
  }
}

TEST(TextGraphemeBoundaries, EmptyText) {
  EXPECT_EQ(previous_grapheme_boundary("", 5), 0u);
  EXPECT_EQ(next_grapheme_boundary("", 5), 0u);
  EXPECT_EQ(grapheme_range_at("", 5), (ByteRange{0, 0}));
}

struct WordCase {
  const char* text;
  std::size_t offset;
  std::size_t next;
  std::size_t previous;
};

TEST(TextWordBoundaries, SkipSpacesPunctuationAndSymbols) {
  const WordCase cases[] = {
      {"foo bar", 1, 3, 0},
      {"foo bar", 3, 7, 0},
      {"foo bar", 4, 7, 0},
      {"foo bar", 5, 7, 4},
      {"foo bar", 7, 7, 4},
      {"foo bar", 0, 3, 0},
      {"  ", 0, 2, 0},
      {"  ", 2, 2, 0},
      {"", 0, 0, 0},
      {"foo, bar!", 3, 8, 0},
      {"foo, bar!", 9, 9, 5},
      {"can't stop", 0, 5, 0},     // apostrophe inside a word
      {"pi 3.14 ok", 3, 7, 0},     // decimal number is one word
      {"foo\nbar", 4, 7, 0},       // line start: the previous line's last word
      {"foo\n\n  bar", 6, 10, 0},  // across an empty line
      {"a \n\n", 4, 4, 0},
      // 👍🏽 is a symbol, not a word: "hi" [0,2), emoji [3,11), "yo" [12,14).
      {"hi \U0001F44D\U0001F3FD yo", 2, 14, 0},
      {"hi \U0001F44D\U0001F3FD yo", 12, 14, 0},
      // Arabic: "مرحبا" [0,10), "بالعالم" [11,25).
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 0, 10, 0},
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 10, 25, 0},
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 25, 25, 11},
      // Hangul: "안녕" [0,6), "세상" [7,13); offset 4 is inside 녕.
      {"\uC548\uB155 \uC138\uC0C1", 4, 6, 0},
      {"\uC548\uB155 \uC138\uC0C1", 13, 13, 7},
      // A word with a combining mark: "cafe\u0301" [0,6).
      {"cafe\u0301 ok", 2, 6, 0},
      {"cafe\u0301 ok", 7, 9, 0},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(next_word_boundary(c.text, c.offset), c.next)
        << '"' << c.text << "\" from " << c.offset;
    EXPECT_EQ(previous_word_boundary(c.text, c.offset), c.previous)
        << '"' << c.text << "\" from " << c.offset;
  }
}

TEST(TextWordBoundaries, CjkWithoutSpacesStepsForwardAndBackOnClusterBoundaries) {
  // Dictionary segmentation decides where the words fall; whatever it picks,
  // word moves must make progress, land on grapheme boundaries and agree in
  // both directions.
  const std::string text = "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3092\u8aad\u3080";
  std::vector<std::size_t> forward{0};
  while (forward.back() < text.size()) {
    const std::size_t next = next_word_boundary(text, forward.back());
    ASSERT_GT(next, forward.back());
    if (next < text.size()) {
      EXPECT_EQ(grapheme_range_at(text, next).start, next);
    }
    forward.push_back(next);
  }
  EXPECT_GT(forward.size(), 2u);   // more than one word
  EXPECT_LT(forward.size(), 12u);  // not one per character
  std::vector<std::size_t> backward{text.size()};
  while (backward.back() > 0) backward.push_back(previous_word_boundary(text, backward.back()));
  EXPECT_EQ(std::vector<std::size_t>(backward.rbegin(), backward.rend()), forward);
}

TEST(TextWordRangeAt, WordOrElseTheGrapheme) {
  const struct {
    const char* text;
    std::size_t offset;
    ByteRange expected;
  } cases[] = {
      {"foo bar", 0, {0, 3}},
      {"foo bar", 2, {0, 3}},
      {"foo bar", 3, {3, 4}},  // the space is no word
      {"foo bar", 4, {4, 7}},
      {"foo bar", 7, {6, 7}},  // end of text: the last grapheme
      {"foo\nbar", 3, {3, 4}},
      {"hi \U0001F44D\U0001F3FD yo", 7, {3, 11}},  // inside the emoji: its cluster
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627", 3, {0, 10}},
      {"", 0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_range_at(c.text, c.offset), c.expected) << '"' << c.text << "\" at " << c.offset;
  }
}

TEST(TextMovedOffset, EveryMovement) {
  const std::string text = "ab cd\nef gh\n\u00e9\u00e9";  // é at 12 and 14, length 16
  const struct {
    std::size_t offset;
    Movement movement;
    std::size_t expected;
  } cases[] = {
      {4, Movement::PreviousGrapheme, 3},
      {4, Movement::NextGrapheme, 5},
      {13, Movement::NextGrapheme, 14},
      {7, Movement::PreviousWord, 6},
      {7, Movement::NextWord, 8},
      {6, Movement::PreviousWord, 3},
      {7, Movement::LineStart, 6},
      {6, Movement::LineStart, 6},
      {11, Movement::LineStart, 6},
      {12, Movement::LineStart, 12},
      {0, Movement::LineStart, 0},
      {7, Movement::LineEnd, 11},
      {5, Movement::LineEnd, 5},
      {13, Movement::LineEnd, 16},
      {7, Movement::DocumentStart, 0},
      {7, Movement::DocumentEnd, 16},
      {99, Movement::PreviousGrapheme, 14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moved_offset(text, c.offset, c.movement), c.expected)
        << "offset " << c.offset << " movement " << static_cast<int>(c.movement);
  }
}

TEST(TextLineRangeAt, IncludesTheLineFeed) {
  const std::string text = "ab\ncd\n";
  const struct {
    std::size_t offset;
    ByteRange expected;
  } cases[] = {{0, {0, 3}}, {2, {0, 3}}, {3, {3, 6}}, {5, {3, 6}}, {6, {6, 6}}, {60, {6, 6}}};
  for (const auto& c : cases)
    EXPECT_EQ(line_range_at(text, c.offset), c.expected) << "offset " << c.offset;
  EXPECT_EQ(line_range_at("no feed", 3), (ByteRange{0, 7}));
}

}  // namespace
}  // namespace tovanel::ui::text
