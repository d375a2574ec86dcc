// The daemon's log on standard error: a line per call served and per
// refused login, as text for people or as one JSON object per line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "rpc/request_log.hpp"

namespace kiv::portal::daemon {

enum class LogFormat { Text, Json };

// text: kiv-portal: request time=... address="..." user="..." database="..."
//       method="..." ms=1.234 rows=12 result=ok|error error=N
// json: {"time":"...","address":"...","user":...,"result":"ok",...}
// Fields the record does not have are left out; texts from outside are cut
// to 64 bytes.
std::string FormatRequest(const RequestRecord& record, LogFormat format);
// Another line of the service (a refused login): as it is after
// "kiv-portal: ", or {"time":"...","message":"..."}.
std::string FormatMessage(std::chrono::system_clock::time_point time, std::string_view message,
                          LogFormat format);
// Writes one line to standard error, whole even when several threads log at
// once.
void WriteLogLine(const std::string& line);

}  // namespace kiv::portal::daemon
