// What the client does with one untrusted answer with binary columns: the
// body read in one piece and in small pieces (their size from its first
// byte), each against its own length as announced; what decodes is encoded
// again with binary columns and read back. Anything but DecodeError
// escaping, a crash, a hang or a leak is a fault.
#pragma once

#include <string>
#include <string_view>

#include "wire/binary_answer_reader.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::fuzz {

inline wire::Response ReadBinaryAnswer(std::string_view body, std::size_t piece) {
  wire::BinaryAnswerReader reader(1, body.size());
  for (std::size_t at = 0; at < body.size(); at += piece) reader.Feed(body.substr(at, piece));
  return reader.Finish();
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
