#pragma once
// The identifier patterns of requests and folders (full-string matches, compiled once).
#include <regex>
#include <string>

const std::regex& companyIdPattern();   // ^[a-z0-9-]{1,40}$
const std::regex& fileIdPattern();      // ^[A-Za-z0-9]{8,40}$
const std::regex& trashNamePattern();   // ^([a-z0-9-]{1,40})_(\d{8}-\d{6})$
const std::regex& sealHeadPattern();    // ^(\d{1,9}) ([a-f0-9]{64})$
bool isCompanyId(const std::string& s);
