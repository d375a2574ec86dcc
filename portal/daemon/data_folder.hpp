// The data folder as init finds it: made when it is missing.
#pragma once

#include <filesystem>

namespace kiv::portal::daemon {

// Makes folder, and any missing folders above it, each readable by its owner
// only (0700); an existing folder is left as it is. Raises kStorage naming the
// folder and the system's reason when it cannot be made or is not a folder.
void MakeDataFolder(const std::filesystem::path& folder);

}  // namespace kiv::portal::daemon
