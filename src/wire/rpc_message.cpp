/*
 * Turns calls and their answers into JSON-RPC 2.0 texts and back, for both ends of the wire. On
 * the serving end a body goes through ParseBody, ParseRequest and DecodeParams in that order, and
 * each step raises RequestError with the code that fits its own kind of failure. The answer is
 * then written by EncodeResult, EncodeBinaryResult or EncodeError. The calling end writes with
 * EncodeRequest and reads with ParseResponse, which raises DecodeError for a malformed answer but
 * returns a reported error as a failed Response. Changed arguments travel beside the result under
 * "byref", keyed by their position.
 */
#include "wire/rpc_message.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "wire/json_reader.hpp"

namespace kiv::wire {
namespace {

void WriteAll(JsonWriter& out, const std::vector<Variant>& values) {
  out.BeginArray();
  for (const auto& value : values) WriteVariant(out, value);
  out.EndArray();
}

// Leaves the object open: the caller adds its own members and ends it. An id that is neither a
// text nor a finite number is written as null, which is also how an error is answered when no id
// could be read.
void BeginMessage(JsonWriter& out, const Json& id) {
  out.BeginObject();
  out.Key("jsonrpc");
  out.String("2.0");
  out.Key("id");
  if (id.is_string()) {
    out.String(id.get_ref<const std::string&>());
  } else if (id.is_number_unsigned()) {
    out.Integer(static_cast<std::int64_t>(id.get<std::uint64_t>()));
  } else if (id.is_number_integer()) {
    out.Integer(id.get<std::int64_t>());
  } else if (id.is_number_float() && std::isfinite(id.get<double>())) {
    out.Double(id.get<double>());
  } else {
    out.Null();
  }
}

// One options object serves the whole array, so the elements are decoded under the same
// kMaxRequestValues limit.
std::vector<Variant> DecodeAll(const Json& array) {
  if (!array.is_array()) throw DecodeError("an array of values expected");
  std::vector<Variant> values;
  values.reserve(array.size());
  DecodeOptions options{false, kMaxRequestValues};
  for (const auto& value : array) values.push_back(DecodeVariant(value, 0, &options));
  return values;
}

// A member name of "byref": a position in decimal digits, no sign, no
// leading zero.
std::size_t PositionOf(const std::string& key) {
  // Nine digits at most keep the number within any unsigned long, so stoul cannot overflow. "0"
  // and "12" pass; "07" is refused, so one position has only one spelling.
  if (key.empty() || key.size() > 9 || (key.size() > 1 && key[0] == '0') ||
      key.find_first_not_of("0123456789") != std::string::npos) {
    throw DecodeError("bad \"byref\" position");
  }
  return static_cast<std::size_t>(std::stoul(key));
}

bool ValidId(const Json& id) {
  return id.is_null() || id.is_string() || id.is_number();
}

// Starts from the outer code and message, then lets "data" replace them. Only a missing or
// non-integer code raises; other parts that do not fit are passed over.
detail::ErrorInfo ErrorOf(const Json& error) {
  if (!error.is_object()) throw DecodeError("\"error\" must be an object");
  auto code = error.find("code");
  if (code == error.end() || !code->is_number_integer()) throw DecodeError("error without code");
  detail::ErrorInfo info;
  auto wide = code->get<std::int64_t>();
  // A code outside 32 bits, such as 2147483648, becomes 0 rather than being cut to another number.
  info.number = wide >= INT32_MIN && wide <= INT32_MAX ? static_cast<std::int32_t>(wide) : 0;
  if (auto message = error.find("message"); message != error.end() && message->is_string()) {
    info.description = message->get<std::string>();
  }
  auto data = error.find("data");
  if (data == error.end() || !data->is_object()) return info;
  auto number = data->find("number");
  auto source = data->find("source");
  auto description = data->find("description");
  // All or nothing: number, source and description are taken together, so an error never mixes one
  // part of "data" with the outer message.
  if (number != data->end() && number->is_number_integer() && source != data->end() &&
      source->is_string() && description != data->end() && description->is_string()) {
    auto n = number->get<std::int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) {
      info.number = static_cast<std::int32_t>(n);
      info.source = source->get<std::string>();
      info.description = description->get<std::string>();
    }
  }
  return info;
}

}  // namespace

bool AnnouncesColumnTexts(std::string_view headerValue) {
  return AnnouncesColumnForm(headerValue, kColumnTexts);
}

// Goes through the comma-separated items, trimming blanks and skipping empty items. Only the
// header's letters are lowered, so form must be given in lower case: with form "stream", the
// header "x, Stream " matches at its second item.
bool AnnouncesColumnForm(std::string_view headerValue, std::string_view form) {
  while (!headerValue.empty()) {
    auto comma = headerValue.find(',');
    auto token = headerValue.substr(0, comma);
    headerValue =
        comma == std::string_view::npos ? std::string_view() : headerValue.substr(comma + 1);
    auto first = token.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    // A non-blank character is known to exist here, so the last one is found too: " Stream " has
    // first 1 and last 6, giving 6 characters.
    token = token.substr(first, token.find_last_not_of(" \t") - first + 1);
    if (token.size() == form.size() &&
        std::equal(token.begin(), token.end(), form.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

std::string EncodeRequest(std::string_view method, const std::vector<Variant>& params,
                          std::int64_t id) {
  JsonWriter out;
  BeginMessage(out, id);
  out.Key("method");
  out.String(method);
  out.Key("params");
  WriteAll(out, params);
  out.EndObject();
  return std::move(out.Text());
}

Json ParseBody(std::string_view body, std::size_t maxValues) {
  try {
    return ParseJson(body, maxValues);
  } catch (const BudgetError& e) {
    throw RequestError(rpc::kInvalidRequest, std::string("Request too large: ") + e.what());
  } catch (const DecodeError& e) {
    throw RequestError(rpc::kParseError, e.what());
  }
}

// Errors raised before the id is stored carry none; the later ones pass request.id along.
Request ParseRequest(Json message) {
  if (!message.is_object()) throw RequestError(rpc::kInvalidRequest, "a request must be an object");
  // The id first, so that every later error can answer it.
  Request request;
  auto id = message.find("id");
  // Only an absent id makes a notification; "id": null is a request like others.
  request.notification = id == message.end();
  if (!request.notification) {
    if (!ValidId(*id)) throw RequestError(rpc::kInvalidRequest, "bad \"id\"");
    request.id = std::move(*id);
  }
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    throw RequestError(rpc::kInvalidRequest, "\"jsonrpc\" must be \"2.0\"", request.id);
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    throw RequestError(rpc::kInvalidRequest, "\"method\" must be a text", request.id);
  }
  request.method = method->get<std::string>();
  auto params = message.find("params");
  if (params == message.end()) {
    request.params = Json::array();
  } else if (params->is_array() || params->is_object()) {
    request.params = std::move(*params);
  } else {
    throw RequestError(rpc::kInvalidRequest, "\"params\" must be an array", request.id);
  }
  return request;
}

// Raises without an id, unlike the later checks of ParseRequest, so a caller that answers the
// error takes the id from the Request.
std::vector<Variant> DecodeParams(const Json& params) {
  if (params.is_object()) {
    throw RequestError(rpc::kInvalidParams,
                       "named \"params\" are not served: pass the arguments as an array");
  }
  try {
    return DecodeAll(params);
  } catch (const DecodeError& e) {
    throw RequestError(rpc::kInvalidParams, e.what());
  }
}

namespace {

void WriteResult(JsonWriter& out, const Json& id, const Variant& value, const Changes& byref) {
  BeginMessage(out, id);
  out.Key("result");
  out.BeginObject();
  out.Key("value");
  WriteVariant(out, value);
  out.Key("byref");
  out.BeginObject();
  for (const auto& [position, changed] : byref) {
    out.Key(std::to_string(position));
    WriteVariant(out, changed);
  }
  out.EndObject();
  out.EndObject();
  out.EndObject();
}

}  // namespace

std::string EncodeResult(const Json& id, const Variant& value, const Changes& byref,
                         bool columnTexts) {
  JsonWriter out;
  out.UseColumnTexts(columnTexts);
  WriteResult(out, id, value, byref);
  return std::move(out.Text());
}

// The variants are moved into the answer along with the blocks written from them, so they live as
// long as it does. They may be moved only after WriteResult has read them.
std::shared_ptr<BinaryAnswer> EncodeBinaryResult(const Json& id, Variant value, Changes byref) {
  JsonWriter out;
  std::vector<BinaryBlock> blocks;
  out.UseBinaryColumns(&blocks);
  WriteResult(out, id, value, byref);
  std::vector<Variant> keep;
  keep.reserve(byref.size() + 1);
  keep.push_back(std::move(value));
  for (auto& [position, changed] : byref) keep.push_back(std::move(changed));
  return std::make_shared<BinaryAnswer>(std::move(out.Text()), std::move(blocks), std::move(keep));
}

std::string EncodeError(const Json& id, int code, const detail::ErrorInfo& error) {
  JsonWriter out;
  BeginMessage(out, id);
  out.Key("error");
  out.BeginObject();
  out.Key("code");
  out.Integer(code);
  out.Key("message");
  out.String(error.description.empty() ? "Error" : error.description);
  out.Key("data");
  out.BeginObject();
  out.Key("number");
  out.Integer(error.number);
  out.Key("source");
  out.String(error.source);
  out.Key("description");
  out.String(error.description);
  out.EndObject();
  out.EndObject();
  out.EndObject();
  return std::move(out.Text());
}

// Both limits grow with the body's size but never fall below kMaxAnswerValues, so small answers
// share one floor.
AnswerBudget AnswerBudgetFor(std::size_t bytes) {
  return {std::max(kMaxAnswerValues, bytes / kAnswerBytesPerValue),
          std::max(kMaxAnswerValues, bytes / kAnswerBytesPerCell)};
}

Response ParseResponse(std::string body, std::int64_t id) {
  // Taken before the call, since moving body among the arguments could empty it before its size is
  // read.
  auto budget = AnswerBudgetFor(body.size());
  return ParseResponse(std::move(body), id, budget);
}

Response ParseResponse(std::string body, std::int64_t id, std::size_t maxValues) {
  return ParseResponse(std::move(body), id, AnswerBudget{maxValues, maxValues});
}

Response ParseResponse(std::string body, std::int64_t id, AnswerBudget budget) {
  return ParseResponse(std::move(body), id, budget, nullptr);
}

Response ParseResponse(std::string body, std::int64_t id, AnswerBudget budget,
                       BinaryColumns* binary) {
  auto json = ParseJson(body, budget.values);
  JsonRelease release(json);
  // Frees the text's buffer before decoding, so that text and decoded values are not held
  // together.
  std::string().swap(body);
  if (!json.is_object()) throw DecodeError("a response must be an object");
  auto version = json.find("jsonrpc");
  if (version == json.end() || *version != "2.0") throw DecodeError("not a JSON-RPC 2.0 response");
  Response response;
  // Comes before the id check, because an error may answer with a null id when the request's own
  // could not be read.
  if (auto error = json.find("error"); error != json.end()) {
    response.failed = true;
    response.error = ErrorOf(*error);
    // ErrorOf has already raised unless "code" is an integer, so the lookup finds one.
    auto code = (*error)["code"].get<std::int64_t>();
    response.code = code >= INT32_MIN && code <= INT32_MAX ? static_cast<int>(code) : 0;
    return response;
  }
  auto answered = json.find("id");
  if (answered == json.end() || *answered != id) throw DecodeError("response to another request");
  auto result = json.find("result");
  if (result == json.end() || !result->is_object()) throw DecodeError("bad \"result\"");
  auto value = result->find("value");
  auto byref = result->find("byref");
  if (value == result->end() || byref == result->end()) throw DecodeError("bad \"result\"");
  if (!byref->is_object()) throw DecodeError("bad \"byref\"");
  // Shared by the value and the byref entries, so both are decoded under the same cell limit.
  DecodeOptions options{true, budget.cells, binary};
  response.value = DecodeVariant(std::move(*value), 0, &options);
  for (const auto& [key, changed] : byref->items()) {
    response.byref.emplace_back(PositionOf(key), DecodeVariant(changed, 0, &options));
  }
  // Puts positions in numeric order; as texts, "10" would come before "2".
  std::sort(response.byref.begin(), response.byref.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return response;
}

}  // namespace kiv::wire
