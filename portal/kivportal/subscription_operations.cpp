// The subscription operations of the reference portal: live values of
// attributes, delivered from the change log by the subscription broker
// (subscription_broker.hpp). Every call checks its login; the attributes'
// rights are checked when they are subscribed and again by the broker when
// rights change.
#include <cmath>

#include "access.hpp"
#include "kiv/enums.hpp"
#include "kivportal_service.hpp"
#include "portal_errors.hpp"
#include "result_tables.hpp"
#include "stored_values.hpp"
#include "subscription_broker.hpp"
#include "utc_time.hpp"
#include "wire/call_context.hpp"

namespace kiv::portal {
namespace {

// The first test is negated so that NaN, which compares false with everything, is refused along
// with negative numbers. 12.5 fails the floor comparison, while 0 and 2^53 itself pass, so the
// cast is exact.
std::int64_t SequenceArgument(double sequence) {
  // 2^53: the largest whole number a Double holds exactly.
  if (!(sequence >= 0) || sequence > 9007199254740992.0 || std::floor(sequence) != sequence) {
    RaisePortal(PortalError::kInvalidArgument, "The sequence must be a whole number, 0 or more");
  }
  return static_cast<std::int64_t>(sequence);
}

// The attributes as the caller may follow them: each visible, with ReadData.
std::vector<FollowedAttribute> Followable(Connection& connection, const Caller& caller,
                                          const IdList& ids) {
  // The result keeps the order of ids, and one refused id raises for the whole list, so no partial
  // list is returned.
  std::vector<FollowedAttribute> attributes;
  attributes.reserve(ids.size());
  for (auto id : ids) {
    auto rights = AttributeRights(connection, caller, id);
    // An attribute for which no rights come back and one the login may not view raise the same
    // error, so the reply does not tell hidden from absent. This must come before the ReadData
    // test, whose message admits that the attribute exists.
    if (!rights || !Has(rights->rights, kivAccessView)) {
      RaisePortal(PortalError::kNotFound, "No such attribute: " + std::to_string(id));
    }
    if (!Has(rights->rights, kivAccessDataRead)) {
      RaisePortal(
          PortalError::kAccessDenied,
          "Access denied: the login may not read the data of attribute " + std::to_string(id));
    }
    attributes.push_back({id, rights->dataType});
  }
  return attributes;
}

Variant ChangesTable(const Delivery& delivery) {
  auto table = MakeResultTable({{"Sequence", adDouble, 8},
                                {"AttributeID", adInteger, 4},
                                {"DateTime", adDate, 8},
                                {"Value", adVariant, 16}});
  for (const auto& [change, dataType] : delivery.changes) {
    // Text wins over the number and is converted by the attribute's data type; a number goes out
    // as it is, and a change with neither becomes Null.
    Variant value = change.text    ? TypedValue(dataType, *change.text)
                    : change.value ? Variant(*change.value)
                                   : Variant::Null();
    table->AppendRow({Variant(static_cast<double>(change.sequence)),
                      Variant(static_cast<std::int32_t>(*change.attributeId)),
                      DateFromSeconds(change.time), std::move(value)});
  }
  Rewind(table);
  return Variant(ObjectPtr(table));
}

// A gap may lack its attribute, its end or its times, and those cells are then Null; FromSequence
// and Reason are filled in every row.
Variant GapsTable(const Delivery& delivery) {
  auto table = MakeResultTable({{"AttributeID", adInteger, 4},
                                {"FromSequence", adDouble, 8},
                                {"ToSequence", adDouble, 8},
                                {"StartTime", adDate, 8},
                                {"EndTime", adDate, 8},
                                {"Reason", adVarChar, 32}});
  for (const auto& gap : delivery.gaps) {
    table->AppendRow(
        {gap.attributeId ? Variant(static_cast<std::int32_t>(*gap.attributeId)) : Variant::Null(),
         Variant(static_cast<double>(gap.from)),
         gap.to ? Variant(static_cast<double>(*gap.to)) : Variant::Null(),
         gap.startTime ? Variant(DateFromSeconds(*gap.startTime)) : Variant::Null(),
         gap.endTime ? Variant(DateFromSeconds(*gap.endTime)) : Variant::Null(),
         Variant(gap.reason)});
  }
  Rewind(table);
  return Variant(ObjectPtr(table));
}

}  // namespace

// Creates the broker on first use; the lock makes simultaneous first calls share one. It is
// released on return, so a call that waits inside the broker does not hold it.
SubscriptionBroker& KivPortalService::Broker() {
  std::lock_guard lock(mutex_);
  if (!broker_) broker_ = std::make_unique<SubscriptionBroker>(options_.subscriptions);
  return *broker_;
}

// An empty text means that no PostgreSQL store has this name. The result is a copy, usable after
// the lock is gone.
std::string KivPortalService::PostgresUriOf(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto store = options_.postgresStores.find(name);
  return store == options_.postgresStores.end() ? std::string() : store->second;
}

std::size_t KivPortalService::WaitingChanges() {
  return Broker().WaitingCalls();
}

void KivPortalService::ChangesCommitted(const std::string& connectionString) {
  auto fields = ParseConnectionString(connectionString);
  // A text that cannot be parsed names no store to poke, so it is ignored here instead of raising.
  if (!fields) return;
  Broker().Poke(fields->server, DatabaseFor(fields->server), PostgresUriOf(fields->server));
}

// sequence is both input and output. It is written only after the broker has returned, so a
// refusal on the way leaves the caller's value as it was.
Variant KivPortalService::Subscribe(std::string& connectionString, IdList attributeIds,
                                    double& sequence) {
  auto after = SequenceArgument(sequence);
  std::vector<FollowedAttribute> attributes;
  // The rights are checked inside the callback, where the connection of the login check is at
  // hand; the list leaves through the captured variable.
  auto caller = CheckedCaller(connectionString, [&](Connection& connection, const Caller& login) {
    attributes = Followable(connection, login, attributeIds);
  });
  // Login has read the connection string.
  auto name = ParseConnectionString(connectionString)->server;
  auto id = Broker().Subscribe(name, DatabaseFor(name), PostgresUriOf(name), caller,
                               std::move(attributes), after);
  sequence = static_cast<double>(after);
  return id;
}

Variant KivPortalService::ChangeSubscription(std::string& connectionString,
                                             std::string subscriptionId, IdList added,
                                             IdList removed) {
  std::vector<FollowedAttribute> followed;
  auto caller = CheckedCaller(connectionString, [&](Connection& connection, const Caller& login) {
    // Only the added attributes are checked here. Removed ones go to the broker as they are, so a
    // lost right does not stop a removal at this point.
    followed = Followable(connection, login, added);
  });
  auto name = ParseConnectionString(connectionString)->server;
  Broker().Change(name, caller, subscriptionId, std::move(followed),
                  std::vector<std::int64_t>(removed.begin(), removed.end()));
  return true;
}

Variant KivPortalService::Changes(std::string& connectionString, std::string subscriptionId,
                                  double& sequence, std::int32_t waitMs) {
  auto after = SequenceArgument(sequence);
  if (waitMs < 0) RaisePortal(PortalError::kInvalidArgument, "The wait must be 0 or more");
  // The login is checked, and its connection given back, before the wait.
  auto caller = CheckedCaller(connectionString);
  auto name = ParseConnectionString(connectionString)->server;
  auto delivery = Broker().Collect(name, caller, subscriptionId, after,
                                   std::chrono::milliseconds(waitMs), wire::CurrentCall().parking);
  // The position only moves forward: asked after 40 with 57 covered, the caller gets 57 to pass
  // next time; with 40 covered it keeps 40.
  if (delivery.covered > after) sequence = static_cast<double>(delivery.covered);
  // Callers tell the two tables apart by position: changes first, gaps second, both present even
  // when they have no rows.
  return Variant(VariantArray{ChangesTable(delivery), GapsTable(delivery)});
}

Variant KivPortalService::Unsubscribe(std::string& connectionString, std::string subscriptionId) {
  auto caller = CheckedCaller(connectionString);
  Broker().Unsubscribe(ParseConnectionString(connectionString)->server, caller, subscriptionId);
  return true;
}

}  // namespace kiv::portal
