#pragma once
// What a crash or power cut can leave in the data directory, finished before serving.
#include <filesystem>

// Removes the temporary files of cut-off writes in the data directory and in every company
// folder and its backups/, and settles each company's staged pin (settlePin). Failures are
// logged; the start goes on. Runs before serving, so without storeMu.
void recoverStore(const std::filesystem::path& dataDir);
