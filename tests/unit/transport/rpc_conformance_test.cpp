// The server's JSON-RPC 2.0 conformance on raw bodies: batches, the id in
// errors, named params, and answers that carry only the by-reference
// arguments the service changed (so no connection string travels back);
// and the proxy keeping its own values for the rest.
#include <gtest/gtest.h>

#include "kiv/transport.hpp"
#include "support/tables.hpp"
#include "transport/http_channel.hpp"
#include "unit/transport/rpc_test_server.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

using testing::FakePortalService;
using testing::MakeTable;
using wire::Json;

// Posts raw bodies, so that a test can send what the proxy would never write and see the exact
// JSON that comes back. Each test gets a fresh server, so scripted answers do not carry over.
class RpcConformance : public ::testing::Test {
 protected:
  // The answer to body: its HTTP status and JSON (null when it has none).
  std::pair<long, Json> Post(const std::string& body) {
    auto reply = channel.Post(server.Url("/rpc"), body, 5000);
    // An empty text is not a JSON document, so a reply without a body, such as a 204, is turned
    // into null instead of being parsed.
    return {reply.status, reply.body.empty() ? Json() : wire::ParseJson(reply.body)};
  }

  testing::RpcTestServer server;
  transport::HttpChannel channel;
};

// Five entries go in and four answers come out. The notification, second in the batch, leaves no
// gap, so answer[1] belongs to the bare 5, answer[2] to "b" and answer[3] to "c".
TEST_F(RpcConformance, ABatchIsAnsweredInOrderWithoutItsNotifications) {
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  auto [status, answer] = Post(R"([
    {"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["cs"]},
    {"jsonrpc":"2.0","method":"TestConnection","params":["cs"]},
    5,
    {"jsonrpc":"2.0","id":"b","method":"FormatDisk"},
    {"jsonrpc":"2.0","id":"c","method":"Elements","params":{"cs":"x"}}])");
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(answer.is_array()) << answer;
  ASSERT_EQ(answer.size(), 4u) << answer;
  EXPECT_EQ(answer[0]["id"], 1);
  EXPECT_EQ(answer[0]["result"]["value"], true);
  // The bare 5 has no id to repeat, so its error carries null.
  EXPECT_EQ(answer[1]["id"], nullptr);
  EXPECT_EQ(answer[1]["error"]["code"], wire::rpc::kInvalidRequest);
  EXPECT_EQ(answer[2]["id"], "b");
  EXPECT_EQ(answer[2]["error"]["code"], wire::rpc::kMethodNotFound);
  EXPECT_EQ(answer[3]["id"], "c");
  EXPECT_EQ(answer[3]["error"]["code"], wire::rpc::kInvalidParams);
  // One call comes from id 1 and one from the notification, which is run although it is not
  // answered.
  EXPECT_EQ(server.fake->CallsTo("TestConnection").size(), 2u) << "the notification ran too";

  // With nothing to answer there is no empty array either, only status 204 without a body.
  auto [onlyNotifications, nothing] = Post(R"([{"jsonrpc":"2.0","method":"Icons","params":["cs"]},
                                               {"jsonrpc":"2.0","method":"Icons","params":["cs"]}])");
  EXPECT_EQ(onlyNotifications, 204);
  EXPECT_TRUE(nothing.is_null());

  auto [emptyStatus, empty] = Post("[]");
  EXPECT_EQ(emptyStatus, 200);
  ASSERT_TRUE(empty.is_object()) << "an empty batch is one invalid request";
  EXPECT_EQ(empty["error"]["code"], wire::rpc::kInvalidRequest);
  EXPECT_EQ(empty["id"], nullptr);
}

// An id is repeated even when another part of the request is wrong, as with version "1.0" or a
// method of 5. It becomes null when it has a type that an id may not have, such as [1], or when
// the text does not parse, although a 1 can be seen in it.
TEST_F(RpcConformance, ErrorsCarryTheIdWhereItCouldBeRead) {
  struct Case {
    const char* body;
    int code;
    Json id;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"1.0","id":7,"method":"Icons","params":["cs"]})", wire::rpc::kInvalidRequest,
       7},
      {R"({"jsonrpc":"2.0","id":"x","method":5})", wire::rpc::kInvalidRequest, "x"},
      {R"({"jsonrpc":"2.0","id":8,"method":"Icons","params":{"cs":"x"}})",
       wire::rpc::kInvalidParams, 8},
      {R"({"jsonrpc":"2.0","id":9,"method":"Icons","params":[{"$t":"x"}]})",
       wire::rpc::kInvalidParams, 9},
      {R"({"jsonrpc":"2.0","id":[1],"method":"Icons"})", wire::rpc::kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":1,)", wire::rpc::kParseError, nullptr},
  };
  for (const auto& c : cases) {
    auto [status, answer] = Post(c.body);
    // A JSON-RPC error is still an HTTP success; the failure is told only in the body.
    EXPECT_EQ(status, 200) << c.body;
    EXPECT_EQ(answer["error"]["code"], c.code) << c.body;
    EXPECT_EQ(answer["id"], c.id) << c.body;
  }
  // Named params: the error says so, from the RPC server.
  auto [status, named] = Post(R"({"jsonrpc":"2.0","id":8,"method":"Icons","params":{"cs":"x"}})");
  EXPECT_EQ(named["error"]["data"]["source"], "KivPortal.RpcServer");
  EXPECT_NE(named["error"]["message"].get<std::string>().find("named"), std::string::npos);

  // A missing id makes a notification, but an id that is present and null asks for an answer.
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  auto [nullStatus, answered] =
      Post(R"({"jsonrpc":"2.0","id":null,"method":"TestConnection","params":["cs"]})");
  EXPECT_EQ(nullStatus, 200) << "an id of null is no notification";
  EXPECT_EQ(answered["id"], nullptr);
  EXPECT_EQ(answered["result"]["value"], true);
}

TEST_F(RpcConformance, AnswersSendBackOnlyTheArgumentsTheServiceChanged) {
  // Changes argument 2 from -1 to 99 and leaves the other two alone.
  server.fake->On("Elements", FakePortalService::WritesBack(2, Variant(99)));
  auto [status, answer] =
      Post(R"({"jsonrpc":"2.0","id":1,"method":"Elements","params":["db,u,0,secret",0,-1]})");
  // The changed arguments are keyed by their position, counted from 0 and written as text.
  // Argument 0, the connection string, is unchanged and so must not appear anywhere in the answer.
  EXPECT_EQ(answer["result"]["byref"], Json::parse(R"({"2":99})")) << answer;
  EXPECT_EQ(answer.dump().find("secret"), std::string::npos);

  // A table is changed when its content is, also in place.
  auto table = [] {
    return MakeTable({{"AttribID", adInteger, 4}, {"ArrayIndex", adInteger, 4}},
                     {{Variant(10), Variant::Null()}});
  };
  // Builds and encodes a new table at each call, so both requests start from the same content with
  // ArrayIndex null.
  auto request = [&] {
    return R"({"jsonrpc":"2.0","id":2,"method":"DataRequest","params":["cs",false,)" +
           wire::EncodeVariant(Variant(ObjectPtr(table()))) + "]}";
  };
  server.fake->On("DataRequest", FakePortalService::Returns(Variant()));
  // When nothing changed, byref is present as an empty object, not left out.
  EXPECT_EQ(Post(request()).second["result"]["byref"], Json::object());
  // Edits the table that args[2] already refers to and never assigns a new value to args[2]. A
  // check for a replaced object would miss this, so the change has to be found in the content.
  server.fake->On("DataRequest", [](std::vector<Variant>& args) {
    auto sent = args[2].As<Recordset>();
    sent->MoveFirst();
    sent->SetValue("ArrayIndex", Variant(0));
    sent->Update();
    return Variant();
  });
  auto changed = Post(request()).second["result"]["byref"];
  // Needed before the last check, which reads the table under this key.
  ASSERT_TRUE(changed.contains("2")) << changed;
  EXPECT_EQ(changed.size(), 1u);
  // Tables are encoded column by column: columns[1] is ArrayIndex and [0] its first row, which
  // went from null to 0.
  EXPECT_EQ(changed["2"]["columns"][1][0], 0);
}

// The counterpart on the client side: an argument that is absent from byref must keep the value
// the caller passed in.
TEST_F(RpcConformance, TheProxyKeepsItsOwnValuesForWhatDidNotComeBack) {
  auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", server.Address());
  server.fake->On("Elements", FakePortalService::WritesBack(2, Variant(99)));
  std::string cs = "db,u,0,secret";
  std::int32_t id = -1;
  // Both cs and id are passed by reference. Only id comes back in the answer, so it becomes 99
  // while cs stays as it was.
  proxy->Elements(cs, 0, id);
  EXPECT_EQ(cs, "db,u,0,secret");
  EXPECT_EQ(id, 99);

  server.fake->On("DataRequest", FakePortalService::Returns(Variant()));
  auto mine = MakeTable({{"AttribID", adInteger, 4}}, {{Variant(10)}});
  // A second pointer to the same table, since the call may replace the one it is given.
  auto table = mine;
  proxy->DataRequest(cs, false, table);
  // Compares the pointers, so a decoded copy with equal content would fail. Callers can go on
  // using other references to their table after the call.
  EXPECT_EQ(table, mine) << "an unchanged table stays the caller's own object";
}

}  // namespace
}  // namespace kiv
