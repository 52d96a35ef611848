#pragma once
// The one reader of decimal integers in text (headers, files, environment variables, JSON tokens).
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

// The whole of text as a decimal integer of type Int: an optional sign ("+", or "-" where Int
// has negative values) followed by digits, nothing before or after. Nothing when it does not
// read or does not fit in Int.
template <std::integral Int>
std::optional<Int> parseInteger(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  Int value{};
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}
