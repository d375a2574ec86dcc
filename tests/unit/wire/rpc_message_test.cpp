// The JSON-RPC envelope: requests, replies with the changed by-reference
// values, errors, and the codes (and ids) of malformed requests.
#include "wire/rpc_message.hpp"

#include <gtest/gtest.h>

namespace kiv::wire {
namespace {

TEST(RpcMessage, RequestRoundTrip) {
  auto body = EncodeRequest("Elements", {Variant("cs"), Variant(0), Variant(-1)}, 42);
  // The exact text is checked, so the order of the members and the absence of spaces are part of
  // the expectation.
  EXPECT_EQ(body, R"({"jsonrpc":"2.0","id":42,"method":"Elements","params":["cs",0,-1]})");
  auto request = ParseRequest(ParseBody(body));
  EXPECT_EQ(request.method, "Elements");
  EXPECT_EQ(request.id, 42);
  EXPECT_FALSE(request.notification);
  auto params = DecodeParams(request.params);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[2], Variant(-1));
}

TEST(RpcMessage, ResultAnswersItsOwnIdWithTheChangedPositionsOnly) {
  // The pairs are parameter positions and their new values. On the wire the positions become
  // member names, so 12 is written as "12".
  auto body = EncodeResult(5, Variant(true), {{0, Variant("new cs")}, {12, Variant(7)}});
  EXPECT_EQ(body,
            R"({"jsonrpc":"2.0","id":5,"result":{"value":true,"byref":{"0":"new cs","12":7}}})");
  auto response = ParseResponse(body, 5);
  EXPECT_FALSE(response.failed);
  EXPECT_EQ(response.value, Variant(true));
  EXPECT_EQ(response.byref, (Changes{{0, Variant("new cs")}, {12, Variant(7)}}));
  // The caller passes the id it sent; a reply to request 5 is refused when 6 was asked, so it
  // cannot be taken for the answer to another call.
  EXPECT_THROW(ParseResponse(body, 6), DecodeError);

  // Positions come back in ascending order whatever order the members had.
  auto unordered =
      ParseResponse(R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{"10":1,"2":2}}})", 1);
  // Compared as text, "10" would come before "2"; the positions are ordered as numbers.
  EXPECT_EQ(unordered.byref, (Changes{{2, Variant(2)}, {10, Variant(1)}}));
  // Without changes the reply must still be readable, since a result lacking "byref" is refused.
  auto nothing = ParseResponse(EncodeResult(1, Variant(), {}), 1);
  EXPECT_TRUE(nothing.byref.empty());
}

TEST(RpcMessage, ErrorsCarryNumberSourceDescription) {
  auto body = EncodeError(3, rpc::kServiceError, {-2147217900, "KivPortal.KivData", "Boom"});
  auto response = ParseResponse(body, 3);
  // Fatal, since the error fields below mean something only for a failed response.
  ASSERT_TRUE(response.failed);
  EXPECT_EQ(response.code, rpc::kServiceError);
  EXPECT_EQ(response.error.number, -2147217900);
  EXPECT_EQ(response.error.source, "KivPortal.KivData");
  EXPECT_EQ(response.error.description, "Boom");

  // A foreign server's error without our data: the code and message.
  auto foreign =
      ParseResponse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"nope"}})", 3);
  // The code stands in for the missing number and the source stays empty. The null id is accepted
  // although 3 was expected, because a JSON-RPC server answers with null when it could not read
  // the request's id.
  EXPECT_EQ(foreign.error.number, -32601);
  EXPECT_EQ(foreign.error.source, "");
  EXPECT_EQ(foreign.error.description, "nope");
}

TEST(RpcMessage, MalformedRequestsGetTheirCodesAndTheirIdWhereItCanBeRead) {
  // The id is the one the error must carry for its reply, with nullptr standing for JSON null.
  struct Case {
    const char* body;
    int code;
    Json id;
  };
  // Text that cannot be parsed gives kParseError; valid JSON that is no single request gives
  // kInvalidRequest, and so does an array holding a good request. The id survives a missing or
  // wrong version, a bad method or bad params, but an array such as [1] is no usable id and
  // becomes null.
  const Case cases[] = {
      {"{", rpc::kParseError, nullptr},
      {"", rpc::kParseError, nullptr},
      {"[]", rpc::kInvalidRequest, nullptr},
      {R"([{"jsonrpc":"2.0","method":"Icons","id":1}])", rpc::kInvalidRequest, nullptr},
      {"17", rpc::kInvalidRequest, nullptr},
      {R"({"method":"Icons","id":1})", rpc::kInvalidRequest, 1},
      {R"({"jsonrpc":"1.0","method":"Icons","id":"a"})", rpc::kInvalidRequest, "a"},
      {R"({"jsonrpc":"2.0","method":5,"id":1})", rpc::kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","method":"Icons","params":"cs","id":2})", rpc::kInvalidRequest, 2},
      {R"({"jsonrpc":"2.0","method":"Icons","id":[1]})", rpc::kInvalidRequest, nullptr},
  };
  for (const auto& c : cases) {
    try {
      // Both calls belong inside the try: broken text fails in ParseBody, a bad envelope in
      // ParseRequest.
      ParseRequest(ParseBody(c.body));
      ADD_FAILURE() << c.body;
    } catch (const RequestError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.body;
      EXPECT_EQ(e.Id(), c.id) << c.body;
    }
  }
  // Unusable params: a value that is no wire value, and named params.
  for (const char* body : {R"({"jsonrpc":"2.0","method":"Icons","params":[{"$t":"x"}]})",
                           R"({"jsonrpc":"2.0","method":"Icons","params":{"cs":"x"},"id":3})"}) {
    // Outside the try, because the envelope is accepted; the params are judged only when
    // DecodeParams reads them.
    auto request = ParseRequest(ParseBody(body));
    try {
      DecodeParams(request.params);
      ADD_FAILURE() << body;
    } catch (const RequestError& e) {
      EXPECT_EQ(e.Code(), rpc::kInvalidParams) << body;
    }
  }
  // A missing id marks a notification, which gets no reply, whereas an id of null does not.
  EXPECT_TRUE(ParseRequest(ParseBody(R"({"jsonrpc":"2.0","method":"Icons"})")).notification);
  auto nullId = ParseRequest(ParseBody(R"({"jsonrpc":"2.0","method":"Icons","id":null})"));
  EXPECT_FALSE(nullId.notification) << "an id of null is answered";
}

TEST(RpcMessage, MalformedResponsesAreRefused) {
  // Among these are a missing version, a reply with neither result nor error, and an error without
  // a code. The names in "byref" must be plain positions: "x", the leading zero of "01", the sign
  // of "-1" and a number too large for a 32-bit integer are all refused.
  const char* bad[] = {
      "",
      "<html>",
      R"({"id":1,"result":{"value":1,"byref":[]}})",
      R"({"jsonrpc":"2.0","id":1})",
      R"({"jsonrpc":"2.0","id":1,"result":5})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":[]}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{"x":1}}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{"01":1}}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{"-1":1}}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":1,"byref":{"99999999999":1}}})",
      R"({"jsonrpc":"2.0","id":1,"result":{"value":{"$t":"?"},"byref":[]}})",
      R"({"jsonrpc":"2.0","id":1,"error":"bad"})",
      R"({"jsonrpc":"2.0","id":1,"error":{"message":"no code"}})",
  };
  for (const char* body : bad) EXPECT_THROW(ParseResponse(body, 1), DecodeError) << body;
}

// "[0,0,...]" of count zeros.
std::string Zeros(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
  return text + "]";
}

TEST(RpcMessage, RequestsOverTheBudgetAreRefusedAsInvalid) {
  // The object 5, four members 4 + 1 each, "x" and the inner array: 27.
  auto body = [](std::size_t zeros) {
    return R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x",)" + Zeros(zeros) +
           "]}";
  };
  // 27 plus the zeros lands exactly on the budget, which is still allowed; the next body is one
  // over.
  EXPECT_NO_THROW(ParseBody(body(kMaxRequestValues - 27)));
  try {
    ParseBody(body(kMaxRequestValues - 26));
    ADD_FAILURE() << "a request over the budget was read";
  } catch (const RequestError& e) {
    EXPECT_EQ(e.Code(), rpc::kInvalidRequest);
    EXPECT_NE(std::string(e.what()).find("Request too large"), std::string::npos) << e.what();
  }
  // The same edge with a budget passed in: 27 + 3 = 30 fits, 27 + 4 = 31 does not.
  EXPECT_NO_THROW(ParseBody(body(3), 30));
  EXPECT_THROW(ParseBody(body(4), 30), RequestError);
  // A batch is one body: the array 1 and its requests together.
  auto batch = [&](std::size_t zeros) { return "[" + body(zeros) + "," + body(zeros) + "]"; };
  // 1 + 2 * (27 + 7) = 69 fits exactly, while eight zeros in both requests make 71. Either request
  // alone would be far below the budget, so the sum is what counts.
  EXPECT_NO_THROW(ParseBody(batch(7), 69));
  EXPECT_THROW(ParseBody(batch(8), 69), RequestError);
}

TEST(RpcMessage, AnswersOverTheBudgetAreRefused) {
  // The object 5, two members 5 each, "result" 9 (a member and an
  // object), "value" 5 and "byref" 9: 38 and the zeros.
  auto body = [](std::size_t zeros) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"value":)" + Zeros(zeros) + R"(,"byref":{}}})";
  };
  // 38 + 10 = 48 is exactly the budget; the eleventh zero below exceeds it.
  auto within = ParseResponse(body(10), 1, 48);
  ASSERT_TRUE(within.value.IsArray());
  EXPECT_EQ(within.value.Get<VariantArray>()->size(), 10u);
  // An oversized answer raises BudgetError, where an oversized request raises RequestError.
  EXPECT_THROW(ParseResponse(body(11), 1, 48), BudgetError);
  EXPECT_GE(kMaxAnswerValues, kMaxRequestValues);
}

}  // namespace
}  // namespace kiv::wire
