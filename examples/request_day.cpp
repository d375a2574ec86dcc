// Request the last day of a time series, in hourly averages, and print it.
//
//   export KIV_PASSWORD=secret
//   request_day 127.0.0.1:8080 demo admin "Demo Plant/North Area/Pump P-101/Flow"
#include <iostream>

#include "connect.hpp"
#include "kiv/kiv.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: request_day HOST:PORT DATABASE USER ATTRIBUTE-PATH"
                 " (password in KIV_PASSWORD)\n";
    return 2;
  }
  try {
    const auto connection = example::Connect(argv[1], argv[2], argv[3]);
    if (!connection) {
      std::cerr << "login refused\n";
      return 1;
    }

    // Find the attribute by its path of names (letter case does not matter).
    const auto element = kiv::FindElement(*connection, argv[4]);
    if (!element.attribute) {
      std::cerr << "no attribute " << argv[4] << '\n';
      return 1;
    }

    // What to fetch: from a day ago until now (expressions the portal
    // evaluates), one row per hour (3600 s) with the average of its samples.
    auto parameters = kiv::KivDataParameters::Create();
    parameters->Add("STARTDATETIME", "=NOW()-1", kiv::kivTypeDateTime);
    parameters->Add("ENDDATETIME", "=NOW()", kiv::kivTypeDateTime);
    parameters->Add("INTERVAL", 3600, kiv::kivTypeLong);
    parameters->Add("AGGREGATE", "AVG", kiv::kivTypeString);

    // One request per attribute; a single exchange fetches them all.
    auto requests = kiv::KivDataRequests::Create();
    requests->Add(element.attribute, parameters);
    connection->DataRequest(requests);

    // Time series come back in one table for all the requests (the
    // connection asks the portal to combine them); other data in each
    // request's own table. Either way: a time column (local time), then a
    // value column per attribute.
    const auto table = requests->Data() ? requests->Data() : requests->ItemByIndex(1)->Data();
    if (!table) {
      std::cerr << "no data\n";
      return 1;
    }
    for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
      std::cout << kiv::FormatDateTimeText(table->Value(0)) << "  " << kiv::TextOf(table->Value(1))
                << '\n';
    }
    connection->CloseConnection();
  } catch (const kiv::Error& error) {
    std::cerr << "error " << error.Number() << ": " << error.Description() << '\n';
    return 1;
  }
  return 0;
}
