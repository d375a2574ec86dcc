/*
 * Finds where an HTTP/1.1 request ends from the bytes received so far. ReadRequestHead waits for
 * the blank line, has EachField walk the header lines into a RequestHead, then picks the body
 * framing from the method and those headers. For a chunked body, ChunkedBodyScanner keeps its
 * place between Feed calls, so a size, CRLF or trailer may be split at any byte. Its kDone and
 * kFailed states are final: Feed consumes nothing more after either.
 */
#include "rpc/request_framing.hpp"

#include <algorithm>
#include <cctype>

namespace kiv::portal {
namespace {

constexpr std::uint64_t kMaxChunkSize = std::uint64_t{1} << 40;
constexpr std::size_t kMaxChunkLine = 4096;

bool SameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for a negative char, hence the casts for bytes above 127.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The methods whose body cpp-httplib reads.
bool HasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" ||
         method == "DELETE";
}

// Calls field(name, value) for each header line of head (after the request
// line, before the blank line).
template <class Field>
std::string_view EachField(std::string_view head, Field field) {
  // The head must contain a CRLF, which ReadRequestHead ensures by passing a block that ends with
  // the blank line.
  auto lineEnd = head.find("\r\n");
  auto requestLine = head.substr(0, lineEnd);
  auto at = lineEnd + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string_view::npos || end == at) break;
    auto line = head.substr(at, end - at);
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      field(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
    at = end + 2;
  }
  return requestLine;
}

}  // namespace

std::optional<RequestHead> ReadRequestHead(std::string_view received) {
  auto end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  RequestHead head;
  head.size = end + 4;
  bool chunked = false;
  bool hasLength = false;
  auto requestLine = EachField(received.substr(0, head.size), [&](auto name, auto value) {
    if (SameText(name, "Content-Length")) {
      std::uint64_t length = 0;
      // At most 15 digits, so the sum below cannot overflow 64 bits for an accepted number.
      bool number = !value.empty() && value.size() <= 15 &&
                    value.find_first_not_of("0123456789") == std::string_view::npos;
      for (char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
      // Repeated equal lengths pass; 5 followed by 7 leaves the head unframed.
      if (!number || (hasLength && length != head.contentLength)) head.unframed = true;
      hasLength = true;
      head.contentLength = length;
    } else if (SameText(name, "Transfer-Encoding")) {
      if (!SameText(value, "chunked") || chunked) head.unframed = true;
      chunked = true;
    } else if (SameText(name, "Expect")) {
      head.expectContinue = value == "100-continue";
    }
  });
  if (!HasBody(requestLine.substr(0, requestLine.find(' ')))) {
    head.body = BodyFraming::kNone;
  } else if (chunked) {
    head.body = BodyFraming::kChunked;
  } else if (hasLength) {
    head.body = head.contentLength > 0 ? BodyFraming::kLength : BodyFraming::kNone;
  } else {
    head.body = BodyFraming::kUntilClose;
  }
  // Without a body to wait for, there is nothing to invite with a 100 Continue.
  if (head.body == BodyFraming::kNone) head.expectContinue = false;
  return head;
}

std::string WithoutExpect(std::string_view head) {
  std::string kept;
  kept.reserve(head.size());
  std::size_t at = 0;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    end = end == std::string_view::npos ? head.size() : end + 2;
    auto line = head.substr(at, end - at);
    auto colon = line.find(':');
    // The line at 0 is the request line, kept whatever it looks like; the blank line has no colon
    // and stays too.
    if (at == 0 || colon == std::string_view::npos || !SameText(line.substr(0, colon), "Expect")) {
      kept += line;
    }
    at = end;
  }
  return kept;
}

// Fed "5\r\nhello\r\n0\r\n\r\nGET", it returns 15 and leaves "GET" unconsumed.
std::size_t ChunkedBodyScanner::Feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ != State::kDone && state_ != State::kFailed) {
    char c = bytes[at];
    switch (state_) {
      case State::kSize:
        if (std::isxdigit(static_cast<unsigned char>(c))) {
          int digit =
              std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
          // Hex digits accumulate across calls: "1a" gives 1, then 1 * 16 + 10 = 26.
          left_ = left_ * 16 + static_cast<std::uint64_t>(digit);
          digits_ = true;
          // Checked after each digit, so left_ is at most 2^40 before the next multiplication and
          // cannot wrap.
          if (left_ > kMaxChunkSize) state_ = State::kFailed;
        } else if (!digits_) {
          state_ = State::kFailed;
        } else if (c == '\r') {
          state_ = State::kSizeEnd;
        } else {
          state_ = State::kExtension;
          lineLength_ = 0;
        }
        ++at;
        break;
      case State::kExtension:
        if (c == '\r') {
          state_ = State::kSizeEnd;
        } else if (++lineLength_ > kMaxChunkLine) {
          state_ = State::kFailed;
        }
        ++at;
        break;
      case State::kSizeEnd:
        state_ = c != '\n' ? State::kFailed : left_ == 0 ? State::kTrailer : State::kData;
        // Clears what an extension counted, or it would add to the length of the first trailer
        // line.
        lineLength_ = 0;
        ++at;
        break;
      case State::kData: {
        // The minimum is taken in 64 bits and never exceeds the bytes at hand, so narrowing it
        // loses nothing.
        auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_, static_cast<std::uint64_t>(bytes.size() - at)));
        left_ -= n;
        at += n;
        if (left_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd:
        state_ = c == '\r' ? State::kDataEndLf : State::kFailed;
        ++at;
        break;
      case State::kDataEndLf:
        state_ = c == '\n' ? State::kSize : State::kFailed;
        // The next chunk needs a digit of its own; left_ is already 0 here, so its size starts
        // afresh.
        digits_ = false;
        ++at;
        break;
      case State::kTrailer:
        if (c == '\n') {
          // The CR is counted, so an empty line has length 1 at its LF and ends the body, while
          // "a: b" has 5 and reading goes on.
          state_ = lineLength_ <= 1 ? State::kDone : State::kTrailer;
          lineLength_ = 0;
        } else if (++lineLength_ > kMaxHeaderBytes) {
          state_ = State::kFailed;
        }
        ++at;
        break;
      case State::kDone:
      case State::kFailed:
        break;
    }
  }
  return at;
}

}  // namespace kiv::portal
