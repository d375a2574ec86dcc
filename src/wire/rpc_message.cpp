#include "wire/rpc_message.hpp"

namespace kiv::wire {
namespace {

Json EncodeAll(const std::vector<Variant>& values) {
  Json array = Json::array();
  for (const auto& value : values) array.push_back(EncodeVariant(value));
  return array;
}

std::vector<Variant> DecodeAll(const Json& array) {
  if (!array.is_array()) throw DecodeError("an array of values expected");
  std::vector<Variant> values;
  values.reserve(array.size());
  for (const auto& value : array) values.push_back(DecodeVariant(value));
  return values;
}

bool ValidId(const Json& id) {
  return id.is_null() || id.is_string() || id.is_number();
}

detail::ErrorInfo ErrorOf(const Json& error) {
  if (!error.is_object()) throw DecodeError("\"error\" must be an object");
  auto code = error.find("code");
  if (code == error.end() || !code->is_number_integer()) throw DecodeError("error without code");
  detail::ErrorInfo info;
  auto wide = code->get<std::int64_t>();
  info.number = wide >= INT32_MIN && wide <= INT32_MAX ? static_cast<std::int32_t>(wide) : 0;
  if (auto message = error.find("message"); message != error.end() && message->is_string()) {
    info.description = message->get<std::string>();
  }
  auto data = error.find("data");
  if (data == error.end() || !data->is_object()) return info;
  auto number = data->find("number");
  auto source = data->find("source");
  auto description = data->find("description");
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

std::string EncodeRequest(std::string_view method, const std::vector<Variant>& params,
                          std::int64_t id) {
  return DumpJson(
      {{"jsonrpc", "2.0"}, {"method", method}, {"params", EncodeAll(params)}, {"id", id}});
}

Request ParseRequest(std::string_view body) {
  Json json;
  try {
    json = ParseJson(body);
  } catch (const DecodeError& e) {
    throw RequestError(rpc::kParseError, e.what());
  }
  if (!json.is_object()) throw RequestError(rpc::kInvalidRequest, "a request must be an object");
  auto version = json.find("jsonrpc");
  if (version == json.end() || *version != "2.0") {
    throw RequestError(rpc::kInvalidRequest, "\"jsonrpc\" must be \"2.0\"");
  }
  auto method = json.find("method");
  if (method == json.end() || !method->is_string()) {
    throw RequestError(rpc::kInvalidRequest, "\"method\" must be a text");
  }
  Request request;
  request.method = method->get<std::string>();
  auto params = json.find("params");
  if (params == json.end()) {
    request.params = Json::array();
  } else if (params->is_array()) {
    request.params = std::move(*params);
  } else {
    throw RequestError(rpc::kInvalidRequest, "\"params\" must be an array");
  }
  auto id = json.find("id");
  request.notification = id == json.end();
  if (!request.notification) {
    if (!ValidId(*id)) throw RequestError(rpc::kInvalidRequest, "bad \"id\"");
    request.id = *id;
  }
  return request;
}

std::vector<Variant> DecodeParams(const Json& params) {
  try {
    return DecodeAll(params);
  } catch (const DecodeError& e) {
    throw RequestError(rpc::kInvalidParams, e.what());
  }
}

std::string EncodeResult(const Json& id, const Variant& value, const std::vector<Variant>& byref) {
  return DumpJson({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"result", {{"value", EncodeVariant(value)}, {"byref", EncodeAll(byref)}}}});
}

std::string EncodeError(const Json& id, int code, const detail::ErrorInfo& error) {
  Json data{{"number", error.number}, {"source", error.source}, {"description", error.description}};
  return DumpJson({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"error",
                    {{"code", code},
                     {"message", error.description.empty() ? "Error" : error.description},
                     {"data", std::move(data)}}}});
}

Response ParseResponse(std::string_view body, std::int64_t id) {
  auto json = ParseJson(body);
  if (!json.is_object()) throw DecodeError("a response must be an object");
  auto version = json.find("jsonrpc");
  if (version == json.end() || *version != "2.0") throw DecodeError("not a JSON-RPC 2.0 response");
  Response response;
  if (auto error = json.find("error"); error != json.end()) {
    response.failed = true;
    response.error = ErrorOf(*error);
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
  response.value = DecodeVariant(*value);
  response.byref = DecodeAll(*byref);
  return response;
}

}  // namespace kiv::wire
