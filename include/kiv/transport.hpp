// How a connection reaches the portal data service: the HTTP remoting object
// and the object broker (distributed object creation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/portal_service.hpp"

namespace kiv {

// How the HTTP transports check a server reached at an "https://" address.
// Verification is always on: the server's certificate must chain to a
// trusted authority, be valid at the time, and name the host of the address
// (its DNS name or IP address). A server that fails any check is refused;
// nothing falls back to plain HTTP.
struct TlsSettings {
  // A PEM file of certificate authorities trusted besides the system's trust
  // store (e.g. a site's own CA); empty: the system's store only. It is read
  // when a secure connection is made; a file that cannot be read fails that
  // call.
  std::string caFile;
};

// The HTTP remoting object: creates remote service objects at an
// "http://host[:port]" or "https://host[:port]" address and applies its
// time-out to connecting and to every call of the objects it created.
class KIV_API RemotingObject : public Object {
 public:
  // Milliseconds.
  virtual std::int32_t Timeout() const = 0;
  virtual void Timeout(std::int32_t milliseconds) = 0;
  // A proxy for progId at address, or an empty pointer when the address is
  // not an HTTP address ("http://host[:port]" or "https://host[:port]", port
  // 8417 when none is given). Does not contact the server: a server that cannot be reached
  // fails the first call. Raises 463 for a progId other than
  // "KivPortal.KivData". The errors of calls are listed in docs/protocol.md.
  virtual PortalServicePtr CreateObject(std::string_view progId, std::string_view address) = 0;
};

// The real HTTP remoting object (JSON-RPC 2.0 over HTTP POST, libcurl);
// tls applies to its https:// addresses.
KIV_API std::shared_ptr<RemotingObject> CreateHttpRemoting(TlsSettings tls = {});

// Distributed object creation. Without a machine name, the class comes from
// the local registry, where an application registers a factory (the CLI and
// tests register the in-process portal); an unregistered class fails with
// 463. With a machine name ("host" or "host:port", port 8417 when none is
// given), the object is activated remotely on that machine's portal daemon,
// over HTTPS when the name is "https://host[:port]" (checked as tls says);
// a name that is neither, or a machine whose daemon does not answer within
// 5 s, fails at creation with 462. Thread-safe.
class KIV_API ObjectBroker {
 public:
  using Factory = std::function<PortalServicePtr()>;
  static void RegisterLocalClass(const std::string& progId, Factory factory);
  static void UnregisterLocalClass(const std::string& progId);
  static PortalServicePtr CreateObject(std::string_view progId, std::string_view machine = {},
                                       const TlsSettings& tls = {});
};

// The two transports a connection uses; replace them to reach services some
// other way (tests, embedding applications).
struct KIV_API Transports {
  std::function<std::shared_ptr<RemotingObject>()> newRemoting = [] {
    return CreateHttpRemoting();
  };
  std::function<PortalServicePtr(std::string_view progId, std::string_view machine)>
      createDistributed = [](std::string_view progId, std::string_view machine) {
        return ObjectBroker::CreateObject(progId, machine);
      };

  // The real transports, checking https:// servers as tls says:
  //   connection->SetTransports(Transports::WithTls({.caFile = "/etc/kiv/ca.pem"}));
  //   connection->OpenConnection("", "https://portal.example:8417");
  static Transports WithTls(TlsSettings tls);
};

}  // namespace kiv
