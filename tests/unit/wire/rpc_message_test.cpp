// The JSON-RPC envelope: requests, replies with by-reference values, errors,
// and the codes of malformed requests.
#include "wire/rpc_message.hpp"

#include <gtest/gtest.h>

namespace kiv::wire {
namespace {

TEST(RpcMessage, RequestRoundTrip) {
  auto body = EncodeRequest("Elements", {Variant("cs"), Variant(0), Variant(-1)}, 42);
  EXPECT_EQ(body, R"({"jsonrpc":"2.0","id":42,"method":"Elements","params":["cs",0,-1]})");
  auto request = ParseRequest(body);
  EXPECT_EQ(request.method, "Elements");
  EXPECT_EQ(request.id, 42);
  EXPECT_FALSE(request.notification);
  auto params = DecodeParams(request.params);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[2], Variant(-1));
}

TEST(RpcMessage, ResultAnswersItsOwnId) {
  auto body = EncodeResult(5, Variant(true), {Variant("new cs"), Variant(7)});
  EXPECT_EQ(body, R"({"jsonrpc":"2.0","id":5,"result":{"value":true,"byref":["new cs",7]}})");
  auto response = ParseResponse(body, 5);
  EXPECT_FALSE(response.failed);
  EXPECT_EQ(response.value, Variant(true));
  ASSERT_EQ(response.byref.size(), 2u);
  EXPECT_EQ(response.byref[0], Variant("new cs"));
  EXPECT_THROW(ParseResponse(body, 6), DecodeError);
}

TEST(RpcMessage, ErrorsCarryNumberSourceDescription) {
  auto body = EncodeError(3, rpc::kServiceError, {-2147217900, "KivPortal.KivData", "Boom"});
  auto response = ParseResponse(body, 3);
  ASSERT_TRUE(response.failed);
  EXPECT_EQ(response.code, rpc::kServiceError);
  EXPECT_EQ(response.error.number, -2147217900);
  EXPECT_EQ(response.error.source, "KivPortal.KivData");
  EXPECT_EQ(response.error.description, "Boom");

  // A foreign server's error without our data: the code and message.
  auto foreign =
      ParseResponse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"nope"}})", 3);
  EXPECT_EQ(foreign.error.number, -32601);
  EXPECT_EQ(foreign.error.source, "");
  EXPECT_EQ(foreign.error.description, "nope");
}

TEST(RpcMessage, MalformedRequestsGetTheirCodes) {
  struct Case {
    const char* body;
    int code;
  };
  const Case cases[] = {
      {"{", rpc::kParseError},
      {"", rpc::kParseError},
      {"[]", rpc::kInvalidRequest},
      {R"([{"jsonrpc":"2.0","method":"Icons","id":1}])", rpc::kInvalidRequest},
      {"17", rpc::kInvalidRequest},
      {R"({"method":"Icons","id":1})", rpc::kInvalidRequest},
      {R"({"jsonrpc":"1.0","method":"Icons","id":1})", rpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","method":5,"id":1})", rpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","method":"Icons","params":{"a":1},"id":1})", rpc::kInvalidRequest},
      {R"({"jsonrpc":"2.0","method":"Icons","id":[1]})", rpc::kInvalidRequest},
  };
  for (const auto& c : cases) {
    try {
      ParseRequest(c.body);
      ADD_FAILURE() << c.body;
    } catch (const RequestError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.body;
    }
  }
  auto request = ParseRequest(R"({"jsonrpc":"2.0","method":"Icons","params":[{"$t":"x"}]})");
  EXPECT_TRUE(request.notification);
  try {
    DecodeParams(request.params);
    ADD_FAILURE();
  } catch (const RequestError& e) {
    EXPECT_EQ(e.Code(), rpc::kInvalidParams);
  }
}

TEST(RpcMessage, MalformedResponsesAreRefused) {
  const char* bad[] = {
      "",
      "<html>",
      R"({"id":1,"result":{"value":1,"byref":[]}})",
      R"({"jsonrpc":"2.0","id":1})",
      R"({"jsonrpc":"2.0","id":1,"result":5})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{}}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":{"$t":"?"},"byref":[]}})",
      R"({"jsonrpc":"2.0","id":1,"error":"bad"})",
      R"({"jsonrpc":"2.0","id":1,"error":{"message":"no code"}})",
  };
  for (const char* body : bad) EXPECT_THROW(ParseResponse(body, 1), DecodeError) << body;
}

}  // namespace
}  // namespace kiv::wire
