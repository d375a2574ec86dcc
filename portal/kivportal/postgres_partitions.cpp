// The partitions of the samples on PostgreSQL: made as time moves on, one
// per span of time (a year or a month, kept in kiv_partition_span), with
// the rows the default partition holds for a new partition's span moved
// into it in the same transaction, so no sample is ever refused.
#include <cstdint>
#include <string>
#include <vector>

#include "database.hpp"

namespace kiv::portal {

// Migration 2: databases made before keep their yearly span.
const std::string& PostgresPartitionsMigration() {
  // The pieces lean on one another. kiv_partition_bounds parses the printed bound of a partition,
  // and the default partition prints no numbers, so its bounds are Null and it neither counts as
  // covering a span nor is dropped. Rows leave samples_other before ATTACH because PostgreSQL
  // refuses to attach a range while the default partition still holds rows of it. For example, at
  // = 1709251200 (2024-03-01 UTC) with span 'year' gives samples_2024 over [1704067200,
  // 1735689600), and with 'month' samples_202403 over [1709251200, 1711929600).
  static const std::string text = R"sql(
CREATE TABLE kiv_partition_span(span TEXT NOT NULL CHECK (span IN ('year', 'month')));
INSERT INTO kiv_partition_span(span) VALUES ('year');

-- The bounds [low, high) of a range partition of the samples, or Nulls.
CREATE FUNCTION kiv_partition_bounds(partition REGCLASS, OUT low BIGINT, OUT high BIGINT)
LANGUAGE sql STABLE AS $$
  SELECT b[1]::bigint, b[2]::bigint
  FROM (SELECT regexp_match(pg_get_expr(c.relpartbound, c.oid),
                            'FROM \(''?(-?\d+)''?\) TO \(''?(-?\d+)''?\)') AS b
        FROM pg_class c WHERE c.oid = partition) m
$$;

-- Makes the partition of the span holding time at unless a partition
-- covers part of that span already; the name made, or Null. Times outside
-- the years 1 to 9999 stay in the default partition.
CREATE FUNCTION kiv_make_sample_partition(at BIGINT) RETURNS TEXT LANGUAGE plpgsql AS $$
DECLARE
  span TEXT := (SELECT s.span FROM kiv_partition_span s);
  start TIMESTAMP;
  span_low BIGINT;
  span_high BIGINT;
  name TEXT;
BEGIN
  IF at IS NULL OR at NOT BETWEEN -62135596800 AND 253402300799 - 31622400 THEN
    RETURN NULL;
  END IF;
  start := date_trunc(span, to_timestamp(at) AT TIME ZONE 'UTC');
  span_low := extract(epoch FROM start)::bigint;
  span_high := extract(epoch FROM start + ('1 ' || span)::interval)::bigint;
  name := 'samples_' || to_char(start, CASE span WHEN 'year' THEN 'YYYY' ELSE 'YYYYMM' END);
  -- One maker at a time; writers of samples go on meanwhile.
  LOCK TABLE samples IN SHARE UPDATE EXCLUSIVE MODE;
  IF EXISTS (SELECT 1 FROM pg_inherits i, kiv_partition_bounds(i.inhrelid) b
             WHERE i.inhparent = 'samples'::regclass AND b.low < span_high AND b.high > span_low)
     OR to_regclass(name) IS NOT NULL THEN
    RETURN NULL;
  END IF;
  EXECUTE format('CREATE TABLE %I (LIKE samples INCLUDING DEFAULTS INCLUDING CONSTRAINTS)', name);
  EXECUTE format('WITH moved AS (DELETE FROM samples_other WHERE t >= %s AND t < %s RETURNING *)'
                 ' INSERT INTO %I SELECT * FROM moved', span_low, span_high, name);
  EXECUTE format('ALTER TABLE samples ATTACH PARTITION %I FOR VALUES FROM (%s) TO (%s)',
                 name, span_low, span_high);
  RETURN name;
END $$;

-- Makes the partitions of the spans the default partition holds rows of,
-- and of the current span and the next two; the names made.
CREATE FUNCTION kiv_make_sample_partitions() RETURNS SETOF TEXT LANGUAGE plpgsql AS $$
DECLARE
  span TEXT := (SELECT s.span FROM kiv_partition_span s);
  at BIGINT;
  made TEXT;
BEGIN
  -- Before reading the default partition: a second maker waits here, not
  -- holding a lock the first needs to attach.
  LOCK TABLE samples IN SHARE UPDATE EXCLUSIVE MODE;
  FOR at IN
    SELECT min(t) FROM samples_other WHERE t BETWEEN -62135596800 AND 253402300799 - 31622400
    GROUP BY date_trunc(span, to_timestamp(t) AT TIME ZONE 'UTC')
    UNION ALL
    SELECT extract(epoch FROM now() + n * ('1 ' || span)::interval)::bigint
    FROM generate_series(0, 2) n
  LOOP
    made := kiv_make_sample_partition(at);
    IF made IS NOT NULL THEN
      RETURN NEXT made;
    END IF;
  END LOOP;
END $$;

-- Detaches and drops every partition whose span ends at or before cut; the
-- names dropped. A partition holding a time at or after cut is kept whole.
CREATE FUNCTION kiv_drop_sample_partitions(cut BIGINT) RETURNS SETOF TEXT LANGUAGE plpgsql AS $$
DECLARE
  name TEXT;
BEGIN
  LOCK TABLE samples IN SHARE UPDATE EXCLUSIVE MODE;
  FOR name IN
    SELECT i.inhrelid::regclass::text FROM pg_inherits i, kiv_partition_bounds(i.inhrelid) b
    WHERE i.inhparent = 'samples'::regclass AND b.high <= cut ORDER BY b.low
  LOOP
    EXECUTE format('ALTER TABLE samples DETACH PARTITION %I', name);
    EXECUTE format('DROP TABLE %I', name);
    RETURN NEXT name;
  END LOOP;
END $$;

SELECT count(*) FROM kiv_make_sample_partitions();
)sql";
  return text;
}

namespace {

// Reads the first column of every row. The query itself runs at the first Step, so the partition
// functions take effect here and not at Prepare.
std::vector<std::string> Names(Statement& statement) {
  std::vector<std::string> names;
  while (statement.Step()) names.push_back(statement.Text(0));
  // The statement stays in the connection's cache after this call, so its result is released here
  // and not held until the next use.
  statement.Reset();
  return names;
}

}  // namespace

// Though written as a SELECT, this changes tables, so it can't run in a read-only transaction.
// Only newly made names come back: a repeated call with nothing left to cover returns an empty
// list.
std::vector<std::string> MakeSamplePartitions(Connection& connection) {
  return Names(connection.Prepare("SELECT kiv_make_sample_partitions()"));
}

// Whole partitions go, or nothing: with yearly spans, before = 1735689600 drops samples_2024,
// whose upper bound equals it, while 1735689599 keeps that partition and all its rows. Old rows in
// the default partition stay, whatever their time.
std::vector<std::string> DropSamplePartitions(Connection& connection, std::int64_t before) {
  return Names(
      connection.Prepare("SELECT kiv_drop_sample_partitions(CAST(?1 AS BIGINT))").Bind(1, before));
}

// Works only while samples is empty, the default partition included; otherwise the RAISE undoes
// the block and nothing changes. No monthly partition is made here: until MakeSamplePartitions
// runs, new rows land in samples_other, and that call moves them out.
void PartitionSamplesByMonth(Connection& connection) {
  // The yearly partitions have to go first, since a month inside a remaining year would count as
  // covered and never get its own partition. As one DO statement, the drops and the new span take
  // effect together or not at all.
  connection.Execute(R"sql(DO $$
DECLARE
  name TEXT;
BEGIN
  IF EXISTS (SELECT 1 FROM samples) THEN
    RAISE 'The samples are partitioned already';
  END IF;
  FOR name IN SELECT inhrelid::regclass::text FROM pg_inherits
              WHERE inhparent = 'samples'::regclass AND inhrelid <> 'samples_other'::regclass LOOP
    EXECUTE format('DROP TABLE %I', name);
  END LOOP;
  UPDATE kiv_partition_span SET span = 'month';
END $$)sql");
}

}  // namespace kiv::portal
