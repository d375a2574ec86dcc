/*
 * Reads and trims the table of logged changes, each function on the connection it is given. A
 * reader passes the last sequence it has handled to ReadChanges and gets the rows after it, while
 * the other two queries give the two ends of the log.
 */
#include "change_log.hpp"

namespace kiv::portal {

std::int64_t LastSequence(Connection& connection) {
  // Over an empty table max() still yields one row, holding NULL, so the null check is what gives
  // 0.
  auto& last = connection.Prepare("SELECT max(seq) FROM changes");
  std::int64_t sequence = last.Step() && !last.IsNull(0) ? last.Int(0) : 0;
  // On SQLite a SELECT left unfinished would keep its read transaction open.
  last.Reset();
  return sequence;
}

OldestChange OldestLoggedChange(Connection& connection) {
  auto& oldest = connection.Prepare("SELECT seq, written FROM changes ORDER BY seq LIMIT 1");
  OldestChange change;
  if (oldest.Step()) change = {oldest.Int(0), oldest.Int(1)};
  oldest.Reset();
  return change;
}

std::vector<LoggedChange> ReadChanges(Connection& connection, std::int64_t after,
                                      std::size_t limit) {
  auto& rows = connection.Prepare(
      "SELECT seq, attribute_id, t, value, text, written FROM changes WHERE seq > ?1 ORDER BY seq"
      " LIMIT ?2");
  rows.Bind(1, after).Bind(2, static_cast<std::int64_t>(limit));
  std::vector<LoggedChange> changes;
  while (rows.Step()) {
    LoggedChange change;
    change.sequence = rows.Int(0);
    if (!rows.IsNull(1)) change.attributeId = rows.Int(1);
    if (!rows.IsNull(2)) change.time = rows.Int(2);
    change.value = rows.RealOrNull(3);
    if (!rows.IsNull(4)) change.text = rows.Text(4);
    change.written = rows.Int(5);
    changes.push_back(std::move(change));
  }
  rows.Reset();
  return changes;
}

void TrimChanges(Connection& connection, std::int64_t before) {
  Transaction transaction(connection);
  connection
      .Prepare("DELETE FROM changes WHERE written < ?1 AND seq < (SELECT max(seq) FROM changes)")
      .Bind(1, before)
      .Run();
  transaction.Commit();
}

}  // namespace kiv::portal
