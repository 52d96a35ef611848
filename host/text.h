#pragma once
// Small text helpers shared by the handlers.
#include <string>

// s without ASCII white space at both ends.
inline std::string trimSpace(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}
