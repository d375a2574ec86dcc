// A portal service whose subscription operations follow a script, safe to
// call from a subscription's collecting thread and the test's thread at
// once. Each Changes call takes the next step of the script; with none left
// it waits until Unsubscribe or until its wait ends, as the portal does.
// The other operations are the scripted fake's (TestConnection answers
// true).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv/error.hpp"
#include "support/fake_portal_service.hpp"
#include "support/tables.hpp"

namespace kiv::testing {

// One row of the portal's changes table.
struct ChangeRow {
  double sequence;
  std::int32_t attribute;
  Date utc;
  Variant value;
};

inline RecordsetPtr ChangesTable(const std::vector<ChangeRow>& rows) {
  std::vector<std::vector<Variant>> values;
  for (const auto& r : rows) values.push_back({r.sequence, r.attribute, r.utc, r.value});
  return MakeTable({{"Sequence", adDouble, 8},
                    {"AttributeID", adInteger, 4},
                    {"DateTime", adDate, 8},
                    {"Value", adVariant, 0}},
                   values);
}

inline RecordsetPtr GapsTable(const std::vector<std::vector<Variant>>& rows) {
  return MakeTable({{"AttributeID", adInteger, 4},
                    {"FromSequence", adDouble, 8},
                    {"ToSequence", adDouble, 8},
                    {"StartTime", adDate, 8},
                    {"EndTime", adDate, 8},
                    {"Reason", adVarWChar, 20}},
                   rows);
}

// What one Changes call answers: tables and the sequence written back, or
// an error raised.
struct ChangesStep {
  RecordsetPtr changes;
  RecordsetPtr gaps;
  double coveredTo = 0;
  std::optional<Error> error;
};

inline ChangesStep Answer(RecordsetPtr changes, RecordsetPtr gaps, double coveredTo) {
  return {std::move(changes), std::move(gaps), coveredTo, std::nullopt};
}
inline ChangesStep Fails(Error error) {
  return {nullptr, nullptr, 0, std::move(error)};
}

struct SubscriptionCall {
  std::string method;
  std::string id;
  double sequence = 0;
  std::vector<std::int32_t> added;
  std::vector<std::int32_t> removed;
};

class ScriptedSubscriptions : public FakePortalService {
 public:
  ScriptedSubscriptions() { On("TestConnection", Returns(true)); }

  void Script(ChangesStep step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    changed_.notify_all();
  }
  // Subscribe's answer: IDs "sub1", "sub2", ... and the sequence given
  // here when the client starts at 0.
  void StartsAfter(double sequence) {
    std::lock_guard lock(mutex_);
    startsAfter_ = sequence;
  }
  std::optional<Error> subscribeError;

  std::vector<SubscriptionCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until the script is used up and a Changes call waits.
  bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return steps_.empty() && waiting_; });
  }

  Variant Subscribe(std::string&, IdList attributeIds, double& sequence) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"Subscribe", {}, sequence, attributeIds, {}});
    if (subscribeError) throw *subscribeError;
    if (sequence == 0) sequence = startsAfter_;
    current_ = "sub" + std::to_string(++subscriptions_);
    return Variant(current_);
  }
  Variant ChangeSubscription(std::string&, std::string id, IdList added, IdList removed) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"ChangeSubscription", id, 0, added, removed});
    return Variant(true);
  }
  Variant Unsubscribe(std::string&, std::string id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"Unsubscribe", id, 0, {}, {}});
    if (id == current_) current_.clear();
    unsubscribed_.insert(id);
    changed_.notify_all();
    return Variant(true);
  }
  Variant Changes(std::string&, std::string id, double& sequence, std::int32_t waitMs) override {
    std::unique_lock lock(mutex_);
    calls_.push_back({"Changes", id, sequence, {}, {}});
    waiting_ = steps_.empty();
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [&] { return !steps_.empty() || current_ != id; });
    waiting_ = false;
    if (current_ != id && unsubscribed_.contains(id)) ++endedByUnsubscribe_;
    if (current_ != id) {
      throw Error(-2147220983, "KivPortal.KivData", "No such subscription");
    }
    if (steps_.empty()) return VariantArray{Variant(ChangesTable({})), Variant(GapsTable({}))};
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (step.error) throw *step.error;
    if (step.coveredTo != 0) sequence = step.coveredTo;
    return VariantArray{Variant(step.changes ? step.changes : ChangesTable({})),
                        Variant(step.gaps ? step.gaps : GapsTable({}))};
  }
  // Changes calls that were waiting when their subscription was ended.
  int EndedByUnsubscribe() {
    std::lock_guard lock(mutex_);
    return endedByUnsubscribe_;
  }
  // Ends the current subscription as an expiry or a restart does.
  void Forget() {
    std::lock_guard lock(mutex_);
    current_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ChangesStep> steps_;
  std::vector<SubscriptionCall> calls_;
  std::string current_;
  double startsAfter_ = 0;
  int subscriptions_ = 0;
  bool waiting_ = false;
  std::set<std::string> unsubscribed_;
  int endedByUnsubscribe_ = 0;
};

}  // namespace kiv::testing
