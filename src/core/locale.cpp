#include "kiv/locale.hpp"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/locale_cache.hpp"

namespace kiv {
namespace {

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

// Separator of each locale name read so far, and the override; both under Guard().
std::map<std::string, std::string, std::less<>>& SeparatorsByName() {
  static std::map<std::string, std::string, std::less<>> separators;
  return separators;
}
std::optional<std::string>& Override() {
  static std::optional<std::string> separator;
  return separator;
}
// Bumped on every override so that threads drop their cached answer.
std::atomic<unsigned> override_generation{0};

const char* LocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

std::string ReadSeparator(const char* name) {
  locale_t locale = newlocale(LC_NUMERIC_MASK, name, locale_t{});
  if (locale == locale_t{}) return ".";
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
  freelocale(locale);
  return separator;
}

struct ThreadCache {
  unsigned generation = ~0u;
  bool overridden = false;
  std::string name;
  std::string separator = ".";
};

}  // namespace

namespace detail {

std::string_view CurrentDecimalSeparator() {
  thread_local ThreadCache cache;
  const unsigned generation = override_generation.load(std::memory_order_acquire);
  if (generation != cache.generation) {
    std::lock_guard lock(Guard());
    cache.generation = generation;
    cache.overridden = Override().has_value();
    if (cache.overridden) cache.separator = *Override();
    cache.name.assign(1, '\0');  // forces a fresh look at the environment
  }
  if (cache.overridden) return cache.separator;
  const char* name = LocaleName();
  const std::string_view wanted = name != nullptr ? name : "";
  if (wanted == cache.name) return cache.separator;
  std::lock_guard lock(Guard());
  auto& known = SeparatorsByName();
  auto found = known.find(wanted);
  if (found == known.end()) {
    found = known.emplace(std::string(wanted), name != nullptr ? ReadSeparator(name) : ".").first;
  }
  cache.name = wanted;
  cache.separator = found->second;
  return cache.separator;
}

}  // namespace detail

std::string DecimalSeparator() {
  return std::string(detail::CurrentDecimalSeparator());
}

void OverrideDecimalSeparator(std::optional<std::string> separator) {
  std::lock_guard lock(Guard());
  Override() = std::move(separator);
  override_generation.fetch_add(1, std::memory_order_release);
}

}  // namespace kiv
