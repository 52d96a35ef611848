#pragma once
// The process's place in the system: where user data lives, signals, memory hints.
// One implementation per system (system_posix.cpp here), chosen by CMake.
#include <cstddef>
#include <filesystem>

namespace platform {

// Makes writes to a closed pipe or connection fail with an error instead of ending the process
// (standard output may be a pipe nobody reads any more; the handshake writes to a socket).
void ignoreBrokenPipes();

// The user's application data folder (the data directory's parent) and, when that is not
// defined, the user's profile folder.
std::filesystem::path appDataDir();

// Hints that the buffer at data (size bytes) will be filled whole: the system may back it with
// large pages, which makes filling a buffer of hundreds of MiB several times cheaper. A hint only.
void adviseLargeBuffer(void* data, size_t size);

// Makes freed buffers of a MiB and more go back to the system at once, so that memory held for
// one large document is not kept while the next one is read. Called once at start.
void releaseLargeBuffersPromptly();

}  // namespace platform
