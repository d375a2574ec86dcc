#include "kiv/locale.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/locale_cache.hpp"

namespace kiv {
namespace {

// What every thread copies its answer from; guarded by mutex.
struct Shared {
  std::mutex mutex;
  std::optional<std::string> override;
  std::optional<std::string> from_environment;  // empty until read
  std::map<std::string, std::string, std::less<>> by_locale_name;
};

Shared& State() {
  static Shared state;
  return state;
}

// Bumped by every override (and its removal) so that threads drop their copy.
std::atomic<unsigned> generation{0};

// The first of LC_ALL, LC_NUMERIC and LANG that is set and not empty.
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

// Call with the mutex held.
const std::string& SeparatorLocked(Shared& state) {
  if (state.override) return *state.override;
  if (!state.from_environment) {
    const char* name = LocaleName();
    if (name == nullptr) {
      state.from_environment.emplace(".");
    } else {
      auto found = state.by_locale_name.find(std::string_view(name));
      if (found == state.by_locale_name.end()) {
        found = state.by_locale_name.emplace(name, ReadSeparator(name)).first;
      }
      state.from_environment = found->second;
    }
  }
  return *state.from_environment;
}

// This thread's copy of the answer. Trivially destructible, so that
// thread_local access stays cheap (this runs once per number conversion).
struct ThreadCopy {
  static constexpr std::size_t kCapacity = 16;
  unsigned generation = ~0u;
  std::size_t size = 0;
  char text[kCapacity] = {};
};

}  // namespace

namespace detail {

std::string_view CurrentDecimalSeparator() {
  thread_local ThreadCopy copy;
  const unsigned current = generation.load(std::memory_order_acquire);
  if (copy.generation != current) {
    Shared& state = State();
    std::lock_guard lock(state.mutex);
    const std::string& separator = SeparatorLocked(state);
    copy.size = std::min(separator.size(), ThreadCopy::kCapacity);
    std::memcpy(copy.text, separator.data(), copy.size);
    copy.generation = current;
  }
  return {copy.text, copy.size};
}

}  // namespace detail

std::string DecimalSeparator() {
  return std::string(detail::CurrentDecimalSeparator());
}

void OverrideDecimalSeparator(std::optional<std::string> separator) {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  state.override = std::move(separator);
  state.from_environment.reset();
  generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace kiv
