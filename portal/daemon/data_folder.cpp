#include "data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "portal_errors.hpp"

namespace kiv::portal::daemon {
namespace {

[[noreturn]] void CannotMake(const std::filesystem::path& folder, const std::string& why) {
  RaisePortal(PortalError::kStorage, "Cannot make the data folder " + folder.string() + ": " + why);
}

}  // namespace

void MakeDataFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (std::filesystem::is_directory(status)) return;
  if (std::filesystem::exists(status)) CannotMake(folder, "it is not a folder");
  // Each missing level from the top down, so that every level made is
  // owner-only from the moment it exists (mkdir applies the mode at once).
  std::filesystem::path path;
  for (const auto& part : folder.lexically_normal()) {
    path /= part;
    if (part.empty()) continue;
    if (::mkdir(path.c_str(), 0700) == 0) continue;
    const int reason = errno;
    if (reason == EEXIST && std::filesystem::is_directory(path, error)) continue;
    CannotMake(folder, reason == EEXIST
                           ? path.string() + " is not a folder"
                           : std::error_code(reason, std::system_category()).message());
  }
}

}  // namespace kiv::portal::daemon
