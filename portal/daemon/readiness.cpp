/*
 * Refreshes a cached answer once it is old enough; the try-lock picks the one probe that does so,
 * and the answer is false until a first check has succeeded.
 */
#include "readiness.hpp"

#include <filesystem>

#include "kiv/error.hpp"
#include "postgres.hpp"

namespace kiv::portal::daemon {
namespace {

constexpr std::chrono::seconds kCheckEvery{1};

}  // namespace

bool Readiness::operator()() {
  // A probe that comes while another one checks gets the last answer.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return ready_;
  auto now = std::chrono::steady_clock::now();
  if (checked_ == std::chrono::steady_clock::time_point{} || now - checked_ >= kCheckEvery) {
    ready_ = Check();
    // Read again after the check, so that one that takes 5 seconds is still followed by a full
    // second of cached answers.
    checked_ = std::chrono::steady_clock::now();
  }
  return ready_;
}

bool Readiness::Check() const {
  std::error_code error;
  if (!std::filesystem::is_directory(stores_.folder, error)) return false;
  for (const auto& [name, uri] : stores_.postgres) {
    try {
      PostgresConnection connection(uri);
      connection.Execute("SELECT 1");
    } catch (const Error&) {
      return false;
    }
  }
  return true;
}

}  // namespace kiv::portal::daemon
