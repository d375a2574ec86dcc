/*
 * Supplies the time zone in force and the present UTC time, each replaceable by an override.
 * CurrentTimeZone takes the calling thread's override, then the process-wide one, then
 * SystemTimeZone. That one resolves TZ to a zone file on each call but parses again only when TZ,
 * the path or the file's identity has changed. The process-wide state sits in one Shared object
 * behind one mutex.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kiv/time_zone.hpp"
#include "time/linear_time.hpp"

namespace kiv {
namespace {

constexpr std::size_t kMaxZoneFileSize = 1 << 20;
constexpr std::int64_t kUnixEpochDay = 25569;

// What identifies a zone file's content without reading it.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A path that is empty, cannot be examined or is no regular file gives the default identity, so
// all such cases compare equal. stat follows symbolic links, so pointing a linked zone file at
// another target changes the identity too.
FileIdentity Identify(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return {true,
          static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// Compares whole path components: "a/../b" is caught, "a..b" is not. After the last component
// begin becomes size + 1, which ends the loop.
bool HasParentStep(std::string_view name) {
  std::size_t begin = 0;
  while (begin <= name.size()) {
    const std::size_t end = std::min(name.find('/', begin), name.size());
    if (name.substr(begin, end - begin) == "..") return true;
    begin = end + 1;
  }
  return false;
}

// The file a TZ value names, or the empty text.
std::string ZoneFilePath(const char* tz) {
  // An unset TZ means the machine's own zone file; a TZ of "" or ":" names no file and gives the
  // empty path.
  if (tz == nullptr) return "/etc/localtime";
  std::string_view name(tz);
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  if (name.empty()) return {};
  if (name.front() == '/') return std::string(name);
  if (HasParentStep(name)) return {};
  const char* folder = std::getenv("TZDIR");
  std::string path = (folder != nullptr && *folder != '\0') ? folder : "/usr/share/zoneinfo";
  return path + "/" + std::string(name);
}

std::optional<TimeZoneInformation> ReadZoneFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  // Reads at most kMaxZoneFileSize bytes, then trims the buffer to what arrived. A longer file is
  // cut off, and the footer is looked for in that part.
  bytes.resize(kMaxZoneFileSize);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  const auto footer = ReadTzifFooter(bytes);
  if (!footer) return std::nullopt;
  return ParsePosixTimeZone(*footer);
}

TimeZoneInformation ReadSystemZone(const char* tz, const std::string& path,
                                   const FileIdentity& identity) {
  if (identity.exists) {
    if (auto zone = ReadZoneFile(path)) return *zone;
  }
  // Reached when no file was usable, so a file wins over a rule text of the same name. A leading
  // ':' marks a file name, so such a value is not tried as a rule.
  if (tz != nullptr && *tz != ':') {
    if (auto zone = ParsePosixTimeZone(tz)) return *zone;
  }
  return {};
}

// The mutex guards every other field; the thread's override lives outside and needs no lock.
struct Shared {
  std::mutex mutex;
  std::optional<TimeZoneInformation> override;
  std::function<Date()> clock;
  // The last system zone read, and what it was read from.
  bool read = false;
  std::optional<std::string> tz;
  std::string path;
  FileIdentity identity;
  TimeZoneInformation zone;
};

thread_local std::optional<TimeZoneInformation> threadOverride;

Shared& State() {
  static Shared state;
  return state;
}

}  // namespace

TimeZoneInformation SystemTimeZone() {
  const char* tz = std::getenv("TZ");
  std::optional<std::string> tzValue;
  if (tz != nullptr) tzValue.emplace(tz);
  std::string path = ZoneFilePath(tz);
  const FileIdentity identity = Identify(path);
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  // The environment and file identity were taken before the lock, but the file is read under it,
  // so concurrent callers wait for one read instead of repeating it. A failed read is remembered
  // as well, as the default zone, until one of the compared values changes.
  if (!state.read || state.tz != tzValue || state.path != path || state.identity != identity) {
    state.zone = ReadSystemZone(tz, path, identity);
    state.read = true;
    state.tz = std::move(tzValue);
    state.path = std::move(path);
    state.identity = identity;
  }
  return state.zone;
}

TimeZoneInformation CurrentTimeZone() {
  if (threadOverride) return *threadOverride;
  {
    // The inner block releases the lock before SystemTimeZone takes the same mutex, which is not
    // recursive; holding it here would deadlock.
    Shared& state = State();
    std::lock_guard lock(state.mutex);
    if (state.override) return *state.override;
  }
  return SystemTimeZone();
}

// nullopt removes the override; a thread's own override still goes first.
void OverrideTimeZone(std::optional<TimeZoneInformation> zone) {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  state.override = zone;
}

void OverrideThreadTimeZone(std::optional<TimeZoneInformation> zone) {
  threadOverride = std::move(zone);
}

Date UtcNow() {
  std::function<Date()> clock;
  {
    Shared& state = State();
    std::lock_guard lock(state.mutex);
    // The clock is copied out and called without the lock, so it may itself use the functions here
    // that lock the state.
    clock = state.clock;
  }
  if (clock) return clock();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // floor rounds down before 1970 as well, where a plain cast would round towards zero.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now).count();
  return detail::FromLinearSeconds(seconds + kUnixEpochDay * detail::kSecondsPerDay);
}

// An empty function brings the system clock back.
void OverrideClock(std::function<Date()> utcNow) {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  state.clock = std::move(utcNow);
}

}  // namespace kiv
