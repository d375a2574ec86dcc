// What the client does with one untrusted answer with binary columns, or
// streamed tables (a body that begins "KIVSTRM1"): the body read in one
// piece and in small pieces (their size from its first byte), each against
// its own length as announced (a streamed body against a limit of twice its
// length); what decodes is encoded again with binary columns and read back. Anything but
// DecodeError escaping, a crash, a hang or a leak is a fault.
#pragma once

#include <string>
#include <string_view>

#include "wire/binary_answer_reader.hpp"
#include "wire/rpc_message.hpp"
#include "wire/stream_answer_reader.hpp"

namespace kiv::fuzz {

template <class Reader>
wire::Response ReadInPieces(Reader& reader, std::string_view body, std::size_t piece) {
  for (std::size_t at = 0; at < body.size(); at += piece) reader.Feed(body.substr(at, piece));
  return reader.Finish();
}

inline wire::Response ReadBinaryAnswer(std::string_view body, std::size_t piece) {
  if (body.starts_with(wire::kStreamMagic)) {
    wire::StreamAnswerReader reader(1, 2 * body.size());
    return ReadInPieces(reader, body, piece);
  }
  wire::BinaryAnswerReader reader(1, body.size());
  return ReadInPieces(reader, body, piece);
}

inline void DecodeBinaryAnswerInput(std::string_view body) {
  const std::size_t small = body.empty() ? 1 : 1 + static_cast<unsigned char>(body[0]) % 17;
  const std::size_t pieces[] = {body.size() + 1, small};
  for (auto piece : pieces) {
    try {
      auto response = ReadBinaryAnswer(body, piece);
      auto again = wire::EncodeBinaryResult(1, response.value, response.byref);
      std::string bytes(again->Size(), '\0');
      again->Read(0, bytes.data(), bytes.size());
      ReadBinaryAnswer(bytes, piece);
    } catch (const wire::DecodeError&) {
    }
  }
}

}  // namespace kiv::fuzz
