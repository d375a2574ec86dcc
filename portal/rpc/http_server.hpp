// The HTTP server under the RPC server: plain HTTP, or HTTPS when a
// certificate and its private key are named.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

namespace kiv::portal {

// certFile: PEM certificate of the server, followed by any intermediate
// certificates; keyFile: its PEM private key (not encrypted). Both empty:
// plain HTTP. Throws kiv::Error (source "KivPortal.RpcServer") when only one
// of them is given, a file cannot be read, or the key does not belong to the
// certificate.
std::unique_ptr<httplib::Server> MakeHttpServer(const std::string& certFile,
                                                const std::string& keyFile);

}  // namespace kiv::portal
