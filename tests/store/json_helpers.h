// Small helpers for the store records' JSON tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/codec.h"

namespace tovanel::store::testing {

// The decoding error's message (without its position) for `text`, or a
// failure when `text` decodes.
template <class T>
std::string decode_error(std::string_view text) {
  auto got = json::from_json<T>(text);
  EXPECT_FALSE(got.has_value()) << "decoded: " << text;
  return got ? std::string() : got.error().message;
}

// Decodes `text`, which must succeed, and checks that writing the result
// gives `text` back unchanged. Empty when decoding failed.
template <class T>
std::optional<T> round_trip(std::string_view text) {
  auto got = json::from_json<T>(text);
  EXPECT_TRUE(got.has_value()) << text << ": " << (got ? "" : got.error().to_string());
  if (!got) return std::nullopt;
  EXPECT_EQ(json::to_json(*got), text);
  return std::move(*got);
}

}  // namespace tovanel::store::testing
