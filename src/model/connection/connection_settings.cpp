// Settings and the connection string: server, user, "1"/"0", password.
#include "kiv/connection.hpp"

namespace kiv {

// Each setting rebuilds the stored string at once, so the text the service
// calls pass always matches the settings (except while connected, below).
void KivConnection::KivServer(std::string value) {
  kivServer_ = std::move(value);
  BuildConnectionString();
}

void KivConnection::IntegratedSecurity(bool value) {
  integratedSecurity_ = value;
  BuildConnectionString();
}

void KivConnection::Password(std::string value) {
  password_ = std::move(value);
  BuildConnectionString();
}

void KivConnection::UserID(std::string value) {
  userId_ = std::move(value);
  BuildConnectionString();
}

void KivConnection::UseHTTP(bool value) {
  // The transport is picked when opening, so it only changes while
  // disconnected: a session keeps the transport it was made with.
  if (state_ == kivStateDisconnected) useHttp_ = value;
}

std::int32_t KivConnection::Timeout() const {
  // The time-out lives on the remoting object, which only an HTTP session
  // has; without one there is none to read or set.
  return remoting_ ? remoting_->Timeout() : -1;
}

void KivConnection::Timeout(std::int32_t value) {
  if (remoting_) remoting_->Timeout(value);
}

std::string KivConnection::BuildConnectionString() {
  // While connected the stored string is left alone: the session keeps the
  // credentials it was opened with (or the text the service wrote back).
  if (state_ != kivStateConnected) {
    connectionString_ = kivServer_ + "," + userId_ + "," + (integratedSecurity_ ? "1" : "0") + "," +
                        (integratedSecurity_ ? std::string() : password_);
  }
  return connectionString_;
}

std::string KivConnection::ParseConnectionString(const std::string& text) {
  if (state_ == kivStateConnected) return {};
  std::string::size_type commas[3];
  std::string::size_type from = 0;
  for (auto& comma : commas) {
    comma = text.find(',', from);
    if (comma == std::string::npos) return {};
    from = comma + 1;
  }
  kivServer_ = text.substr(0, commas[0]);
  userId_ = text.substr(commas[0] + 1, commas[1] - commas[0] - 1);
  integratedSecurity_ = text.compare(commas[1] + 1, commas[2] - commas[1] - 1, "1") == 0;
  // The password is everything after the third comma, so it may itself hold
  // commas; with integrated security no password is kept.
  password_ = integratedSecurity_ ? std::string() : text.substr(commas[2] + 1);
  return BuildConnectionString();
}

}  // namespace kiv
