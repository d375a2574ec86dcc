// Uses an installed KivClient as an application would, through its public
// headers only: opens the portal given on the command line (password in
// KIV_PASSWORD), finds an attribute by its path, converts a time, and catches
// an error the library raises. Prints "consumer <version> <attribute ID>".
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "kiv/kiv.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: consumer HOST:PORT DATABASE USER\n";
    return 2;
  }
  try {
    const char* password = std::getenv("KIV_PASSWORD");
    auto connection = kiv::KivConnection::Create();
    connection->UseHTTP(true);
    connection->KivServer(argv[2]);
    connection->UserID(argv[3]);
    connection->Password(password ? password : "");
    if (!connection->OpenConnection("", argv[1])) {
      std::cerr << "login refused\n";
      return 1;
    }
    const auto flow = kiv::FindElement(*connection, "demo plant/north area/pump p-101/flow");
    if (!flow.attribute) {
      std::cerr << "no flow attribute\n";
      return 1;
    }
    const auto day0 = kiv::ToSysSeconds(kiv::Date(0));
    if (kiv::ToDate(day0).Serial() != 0) {
      std::cerr << "the time conversion failed\n";
      return 1;
    }
    try {
      kiv::CInt(kiv::Variant(100000));
      std::cerr << "no overflow raised\n";
      return 1;
    } catch (const kiv::Error& error) {
      if (error.Number() != kiv::ErrorNumber::kOverflow) throw;
    }
    std::cout << "consumer " << kiv::Version() << ' ' << flow.attribute->ID() << '\n';
    connection->CloseConnection();
  } catch (const kiv::Error& error) {
    std::cerr << "error " << error.Number() << ": " << error.Description() << '\n';
    return 1;
  }
  return 0;
}
