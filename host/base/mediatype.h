#pragma once
// The one table of media types by file extension: for the application's files the host serves
// and for mail attachments.
#include <string_view>

// The media type for a file name by its extension (letter case does not matter);
// "application/octet-stream" when unknown.
std::string_view mediaType(std::string_view fileName);
