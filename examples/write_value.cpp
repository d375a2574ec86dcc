// Write one value of a single-value attribute, such as a set point.
//
//   export KIV_PASSWORD=secret
//   write_value 127.0.0.1:8080 demo admin "Demo Plant/North Area/Pump P-101/Setpoint" 45.5
#include <iostream>

#include "connect.hpp"
#include "kiv/kiv.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: write_value HOST:PORT DATABASE USER ATTRIBUTE-PATH VALUE"
                 " (password in KIV_PASSWORD)\n";
    return 2;
  }
  try {
    const auto connection = example::Connect(argv[1], argv[2], argv[3]);
    if (!connection) {
      std::cerr << "login refused\n";
      return 1;
    }

    const auto element = kiv::FindElement(*connection, argv[4]);
    if (!element.attribute) {
      std::cerr << "no attribute " << argv[4] << '\n';
      return 1;
    }
    // The value goes as text; the portal converts it to the attribute's
    // data type and refuses it (a kiv::Error) when it does not fit or the
    // login may not write.
    element.attribute->WriteData(kiv::Variant(argv[5]));
    std::cout << "wrote " << argv[5] << " to " << kiv::PathOf(*element.attribute) << '\n';
    connection->CloseConnection();
  } catch (const kiv::Error& error) {
    std::cerr << "error " << error.Number() << ": " << error.Description() << '\n';
    return 1;
  }
  return 0;
}
