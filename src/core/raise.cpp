/*
 * Turns the exception in flight into a number, a source and a description, lets the caller replace
 * or extend them, and throws the result as a new Error.
 */
#include "core/raise.hpp"

#include <new>

#include "kiv/error.hpp"

namespace kiv::detail {

ErrorInfo CaptureInnerError() {
  try {
    // Rethrowing lets the handlers below sort the exception by type; with none in flight, the bare
    // throw would end the program.
    throw;
  } catch (const Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  } catch (const std::bad_alloc&) {
    return {7, std::string(), PlatformErrorText(7)};
  } catch (const std::exception& e) {
    return {ErrorNumber::kInvalidArgument, std::string(), e.what()};
  } catch (...) {
    return {ErrorNumber::kInvalidArgument, std::string(),
            PlatformErrorText(ErrorNumber::kInvalidArgument)};
  }
}

ErrorInfo WithoutConnection(std::string description) {
  return {0, std::string(), std::move(description)};
}

ErrorInfo Compose(std::int32_t number, std::string_view classSource, std::string_view message,
                  const ErrorInfo& inner) {
  return {number, ComposeErrorText(std::string(classSource), inner.source),
          ComposeErrorText(std::string(message), inner.description)};
}

ErrorInfo ComposeAppended(std::int32_t number, std::string_view classSource,
                          std::string_view message, std::string_view suffix) {
  return {number, std::string(classSource), std::string(message) + std::string(suffix)};
}

ErrorInfo WithProgIdFor463(ErrorInfo inner) {
  if (inner.number == ErrorNumber::kClassNotRegistered) {
    inner.description += " (" + std::string(kProgIdPortal) + ")";
  }
  return inner;
}

void Raise(const ErrorInfo& error) {
  throw Error(error.number, error.source, error.description);
}

}  // namespace kiv::detail
