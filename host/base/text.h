#pragma once
// Small text helpers shared by the handlers.
#include <string>
#include <string_view>
#include <vector>

// s without ASCII white space at both ends.
inline std::string trimSpace(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// The non-empty pieces of s between the separators sep.
inline std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t at = s.find(sep);
    if (at != 0) out.push_back(s.substr(0, at));
    s = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
  }
  return out;
}
