#pragma once
// Helpers for the settings tests: read a text or fail the test, read a text
// expecting a refusal, and check that written text reads back equal.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/settings_json.h"

namespace quibra::app::settings::testing {

template <class T>
T read_ok(std::string_view text, const ReadOptions& options = {}) {
  auto result = deserialize<T>(text, options);
  EXPECT_TRUE(result.has_value()) << "refused " << text << ": "
                                  << (result ? std::string() : result.error().message);
  return result ? *result : T{};
}

// The error text, or "" (and a test failure) when the text was accepted.
template <class T>
std::string read_error(std::string_view text, const ReadOptions& options = {}) {
  auto result = deserialize<T>(text, options);
  EXPECT_FALSE(result.has_value()) << "accepted " << text;
  if (result) return {};
  EXPECT_EQ(result.error().kind, base::IoErrorKind::InvalidData) << text;
  return result.error().message;
}

// Writes the value, reads the text back and expects the same value and,
// written again, the same text.
template <class T>
void expect_round_trip(const T& value) {
  std::string text = serialize(value);
  auto back = deserialize<T>(text);
  ASSERT_TRUE(back.has_value()) << text << "\n" << back.error().message;
  EXPECT_TRUE(*back == value) << text;
  EXPECT_EQ(serialize(*back), text);
}

}  // namespace quibra::app::settings::testing
