// The rows of a series table sent to the client while the store is read,
// for a call whose client takes streamed tables (wire/row_stream.hpp):
// every read of samples, whatever the store, hands them to Add in time
// order, and the daemon holds one batch of them at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv/recordset.hpp"
#include "kivportal.hpp"
#include "wire/row_stream.hpp"

namespace kiv::portal {

class SeriesStream {
 public:
  // A stream of rows of a date and a double, at most rowsAtMost of them.
  SeriesStream(wire::RowStreams& streams, std::size_t rowsAtMost);
  // Sends the sample with the batch it fills.
  void Add(const Sample& sample);
  // Sends what is left and names table (its fields those of the rows, no
  // rows of its own) as the stream's.
  void Finish(RecordsetPtr table);

 private:
  wire::RowStreams& streams_;
  std::uint32_t stream_;
  wire::RowBatch batch_;
};

}  // namespace kiv::portal
