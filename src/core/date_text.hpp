// The library's date-time text: year without leading zeros (four digits for
// 1000-9999), then "-mm-dd hh:mm:ss" with two digits each, e.g.
// "2004-10-31 02:30:00" or "999-02-01 00:00:00".
#pragma once

#include <string>

#include "kiv/variant.hpp"

namespace kiv::detail {

// "yyyy-mm-dd".
void AppendDateText(std::string& out, const DateParts& parts);
// "hh:mm:ss".
void AppendTimeText(std::string& out, const DateParts& parts);
// "yyyy-mm-dd hh:mm:ss". Error 5 when the date is outside the years 100-9999.
void AppendDateTimeText(std::string& out, Date date);

}  // namespace kiv::detail
