/*
 * Cleans up after an interrupted run before serving: temporaries of cut-off writes are removed
 * from the data directory and from each company folder with its backups/ and belege/, and each
 * staged pin is committed or dropped.
 */
#include "store/recovery.h"

#include "app/log.h"
#include "base/files.h"
#include "net/ids.h"
#include "store/writekey.h"

namespace {

namespace fs = std::filesystem;

void logged(const Status& s, const fs::path& where) {
  if (!s) logFailure("Aufräumen nach Absturz " + where.string(), s.error());
}

}  // namespace

void recoverStore(const fs::path& dataDir) {
  logged(removeTemporaries(dataDir), dataDir);
  auto folders = listFolder(dataDir / "mandanten");
  if (!folders) return logged(folders.error(), dataDir / "mandanten");
  for (const fs::path& folder : *folders) {
    std::error_code ec;
    // Only folders named as company ids are touched, and each failure is only logged.
    if (!fs::is_directory(folder, ec) || !isCompanyId(folder.filename().string())) continue;
    logged(removeTemporaries(folder), folder);
    logged(removeTemporaries(folder / "backups"), folder / "backups");
    logged(removeTemporaries(folder / "belege"), folder / "belege");
    logged(settlePin(folder), folder);
  }
}
