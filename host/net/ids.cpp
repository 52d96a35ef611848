/*
 * Compiles each identifier pattern once, on first call, as a function-local static that every
 * caller then shares.
 */
#include "net/ids.h"

const std::regex& companyIdPattern() {
  static const std::regex re("^[a-z0-9-]{1,40}$");
  return re;
}
const std::regex& fileIdPattern() {
  static const std::regex re("^[A-Za-z0-9]{8,40}$");
  return re;
}
const std::regex& trashNamePattern() {
  // Group 1 holds a company id and group 2 an eight-digit, six-digit stamp.
  static const std::regex re(R"(^([a-z0-9-]{1,40})_(\d{8}-\d{6})$)");
  return re;
}
const std::regex& sealHeadPattern() {
  static const std::regex re("^(\\d{1,9}) ([a-f0-9]{64})$");
  return re;
}
bool isCompanyId(const std::string& s) { return std::regex_match(s, companyIdPattern()); }
