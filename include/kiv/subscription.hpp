// KivSubscription: live values of attributes. The portal sends every new
// sample or value written to the subscribed attributes; the subscription
// hands each delivery out as one table holding all its changes.
//
//   auto live = connection->CreateSubscription();
//   live->Add(flow->ID());
//   live->Handlers().Delivery = [](const RecordsetPtr& changes) { ... };
//   live->Start();
//   ...
//   live->Stop();
//
// Threads. Start subscribes on the caller's thread (its errors raise there)
// and starts the subscription's own collecting thread, which waits for the
// portal's deliveries. Over HTTP it waits on a channel of its own, so the
// connection's other calls go on meanwhile; in-process it waits inside the
// portal. Handlers run on that collecting thread, one at a time, in the
// order of the deliveries; they must not use the connection's objects
// while the caller's thread may (the objects are not shared between
// threads). A handler that throws ends the collection with the Error event
// carrying its error. An event whose handler is unset at Start is queued
// instead, and Next takes it on the caller's thread.
//
// Time-outs and reconnection are the subscription's: a lost connection or a
// portal that restarted is retried (the Retrying event each time) and the
// subscription resumes after the last sequence it received, so nothing is
// lost or delivered twice. What the portal cannot give any more comes as
// the Gap event, never as a silent loss.
//
// Stop unsubscribes (which ends the portal's wait at once) and joins the
// collecting thread; no handler runs after it returns. Stop from a handler
// ends the collection after that handler. Closing or destroying the
// connection stops its subscriptions; destroying a subscription stops it.
//
// Errors are kiv::Error: kivErrSubscriptionFailed "Subscription failed" from
// "KivClient.KivSubscription", composed with the inner error ("Cannot
// connect to server" when the connection holds no service object); a portal
// that has no subscription operations gives 438 instead of that number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/recordset.hpp"

namespace kiv {

namespace detail {
struct SubscriptionState;
}  // namespace detail

class KivConnection;

// What Next takes from the queue of a subscription.
struct KIV_API SubscriptionEvent {
  enum class Kind {
    kNone,      // nothing came within the time given
    kDelivery,  // table: the delivery's changes
    kGap,       // table: what was lost
    kRetrying,  // number, description, source: why the portal is asked again
    kError,     // number, description, source: the collection ended
  };
  Kind kind = Kind::kNone;
  RecordsetPtr table;
  std::int32_t number = 0;
  std::string description;
  std::string source;
};

class KIV_API KivSubscription : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  struct Events {
    // One delivery: its changes, oldest first, in write order per
    // attribute. Columns: "AttributeID" (Long), "DateTime" (Date, local
    // time), "Daylight" (Boolean: the local time is daylight-saving time,
    // which tells the two passes of the repeated hour apart), "Value" (the
    // portal's value: a sample as Double or Null, a single value in its data
    // type), "Sequence" (Double: the portal's sequence), and "Quality" when
    // the portal sends one.
    std::function<void(const RecordsetPtr& Changes)> Delivery;
    // Changes the portal cannot deliver. Columns as the portal sends them:
    // "AttributeID" (Null: every attribute), "FromSequence", "ToSequence"
    // (Null: open-ended), "StartTime" and "EndTime" (local time: when the
    // lost changes were stored, as far as the portal knows; Null when not
    // known or open-ended), "Reason" ("trimmed": no longer held; "access": the login
    // lost the right to read the attribute, which is no longer followed).
    std::function<void(const RecordsetPtr& Gaps)> Gap;
    // The portal could not be reached or answered with a passing failure;
    // the collecting thread asks again after a pause (up to 5 s).
    std::function<void(std::int32_t Number, const std::string& Description,
                       const std::string& Source)>
        Retrying;
    // The collection ended on an error that asking again cannot mend (login
    // refused, rights, limits).
    std::function<void(std::int32_t Number, const std::string& Description,
                       const std::string& Source)>
        Error;
  };

  explicit KivSubscription(Token, std::weak_ptr<KivConnection> connection);
  ~KivSubscription() override;
  KivSubscription(const KivSubscription&) = delete;
  KivSubscription& operator=(const KivSubscription&) = delete;

  // Copied at Start: later changes apply from the next Start.
  Events& Handlers() { return events_; }

  // The attributes followed, by ID, in the order added. While running,
  // the portal is told at once (its errors raise).
  std::vector<std::int32_t> Attributes() const;
  void Add(const std::vector<std::int32_t>& AttribIDs);
  void Remove(const std::vector<std::int32_t>& AttribIDs);

  // Subscribes and starts collecting; raises when the portal refuses (an
  // attribute the login may not read, a limit) or cannot be reached. Start
  // while running does nothing.
  void Start();
  void Stop();
  bool Running() const;

  // The last sequence received (0 before any). Set before Start to resume
  // after a sequence received earlier (also by another subscription);
  // ignored while running. Error 5 for a negative one.
  double Sequence() const;
  void Sequence(double value);

  // Longest wait of one call for the portal's deliveries, in milliseconds
  // (100 to 60000, default 20000); over HTTP kept below the connection's
  // time-out. Read at Start.
  std::int32_t WaitTime() const { return waitTime_; }
  void WaitTime(std::int32_t milliseconds);

  // The next queued event of an unset handler, waiting up to timeoutMs
  // (kNone when none came, or at once when the subscription is not running
  // and nothing is queued).
  SubscriptionEvent Next(std::int32_t timeoutMs);

 private:
  friend class KivConnection;
  static std::shared_ptr<KivSubscription> Make(std::weak_ptr<KivConnection> connection);
  // Adds (or removes) the IDs not yet followed (or followed), telling the
  // portal while running.
  void ChangeAttributes(const std::vector<std::int32_t>& ids, bool adding);

  std::weak_ptr<KivConnection> connection_;
  Events events_;
  std::int32_t waitTime_ = 20000;
  std::shared_ptr<detail::SubscriptionState> state_;
  std::thread thread_;
};

using KivSubscriptionPtr = std::shared_ptr<KivSubscription>;

}  // namespace kiv
