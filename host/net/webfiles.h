#pragma once
// The browser application's files, carried inside the executable (generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

struct WebFile {
  std::string_view path;   // relative to the application root, e.g. "js/core.js"
  std::string_view bytes;
};

std::span<const WebFile> webFiles();
