// The one procedure by which library operations turn a caught failure into
// the error they raise: capture the inner error, substitute for a missing
// connection or service, compose source and description, raise.
//
//   catch (...) {
//     auto inner = CaptureInnerError();
//     if (!connection) inner = WithoutConnection();
//     Raise(Compose(kivErrUnableToSave, kSourceItem, "Could not save item", inner));
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::detail {

inline constexpr std::string_view kSourceConnection = "KivClient.KivConnection";
inline constexpr std::string_view kSourceItem = "KivClient.KivItem";
inline constexpr std::string_view kSourceItems = "KivClient.KivItems";
inline constexpr std::string_view kSourceAttribute = "KivClient.KivAttribute";
inline constexpr std::string_view kSourceLogins = "KivClient.KivLogins";
inline constexpr std::string_view kProgIdPortal = "KivPortal.KivData";

struct ErrorInfo {
  std::int32_t number = 0;
  std::string source;
  std::string description;
};

// The error being handled; call only inside a catch block. A kiv::Error keeps
// its three values; std::bad_alloc becomes 7 "Out of memory"; any other
// exception becomes 5 with its what() text and an empty source.
ErrorInfo CaptureInnerError();

// Inner error of an element that has no connection (empty source).
ErrorInfo WithoutConnection(std::string description = "No connection");

// Number := number; Source := ComposeErrorText(classSource, inner.source);
// Description := ComposeErrorText(message, inner.description).
ErrorInfo Compose(std::int32_t number, std::string_view classSource, std::string_view message,
                  const ErrorInfo& inner);

// The appended variant for an element without a connection: Source is the
// class source alone, Description the message followed by suffix
// (" - No connection" or " - No Connection", as the operation spells it).
ErrorInfo ComposeAppended(std::int32_t number, std::string_view classSource,
                          std::string_view message, std::string_view suffix);

// Failures over the distributed transport: the caller appends this to the
// source it raises, and passes the inner error through WithProgIdFor463.
inline constexpr std::string_view kDistributedSuffix = " DCOM/COM+";
// For number 463, the description followed by " (KivPortal.KivData)".
ErrorInfo WithProgIdFor463(ErrorInfo inner);

[[noreturn]] void Raise(const ErrorInfo& error);

}  // namespace kiv::detail
