/*
 * Tries the text as an HTTP or HTTPS URL first and as a plain host and port second, then writes
 * one uniform string in which only https keeps its scheme.
 */
#include "address.hpp"

#include <fmt/core.h>

#include "cli.hpp"
#include "transport/host_port.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::cli {

std::string ServerAddress(const std::string& text) {
  auto hostPort = transport::ParseHttpAddress(text, wire::kDefaultPortalPort);
  if (!hostPort) hostPort = transport::ParseHostPort(text, wire::kDefaultPortalPort);
  if (!hostPort) {
    throw Failure(fmt::format("not a portal address: '{}'; use {}", text, kServerForms),
                  kExitUsage);
  }
  return fmt::format("{}{}:{}", hostPort->https ? "https://" : "", hostPort->host, hostPort->port);
}

}  // namespace kiv::cli
