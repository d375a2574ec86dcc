// The RPC server's request log: one record per request and per call of a
// batch, with the caller named only from a well-formed connection string,
// the rows of the tables answered, the error number, and never a password.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "support/tables.hpp"
#include "unit/transport/rpc_test_server.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

using testing::Column;
using testing::FakePortalService;
using testing::MakeTable;

// Put into the requests below so that ExpectNoPassword can search the records for it.
constexpr const char* kPassword = "pass-w0rd";

// Runs a server whose log callback stores each record here, and hands a test the records that one
// request produced.
struct LoggedServer {
  LoggedServer() : server(Options(*this)) {}

  // Static because it runs while server is still being constructed; it only captures a reference
  // to self, whose mutex and records already exist by then.
  static portal::RpcServerOptions Options(LoggedServer& self) {
    portal::RpcServerOptions options;
    // Small enough that the 8000 character body in the second test goes over it.
    options.maxBodyBytes = 4096;
    options.requestLog = [&self](const portal::RequestRecord& record) {
      // The callback runs on the server's side while the test thread reads the same vector, so
      // both take the mutex.
      std::lock_guard lock(self.mutex);
      self.records.push_back(record);
    };
    return options;
  }

  // Returns a copy of the records of this request alone. The HTTP result is ignored, and the
  // records are read as soon as the client returns, so a test counts on them being logged before
  // the reply is complete.
  std::vector<portal::RequestRecord> Post(const std::string& body,
                                          const char* contentType = "application/json") {
    {
      // This lock must end before the request is sent: the callback needs the same mutex, and
      // holding it would leave the server unable to log while the client waits for it.
      std::lock_guard lock(mutex);
      records.clear();
    }
    httplib::Client("127.0.0.1", server.port).Post("/rpc", body, contentType);
    std::lock_guard lock(mutex);
    return records;
  }

  // Declared before server on purpose: members are built in order and destroyed in reverse, so the
  // mutex and the records exist for as long as the server can call back.
  std::mutex mutex;
  std::vector<portal::RequestRecord> records;
  testing::RpcTestServer server;
};

RecordsetPtr Rows(int count) {
  std::vector<std::vector<Variant>> rows(static_cast<std::size_t>(count), {Variant("x")});
  return MakeTable({Column{"Name"}}, rows);
}

std::string Call(const char* method, std::vector<Variant> params, std::int64_t id = 1) {
  return wire::EncodeRequest(method, params, id);
}

std::string Batch(const std::vector<std::string>& calls) {
  std::string body = "[";
  // The body is just "[" before the first call, so only later calls get a comma: two calls a and b
  // give "[a,b]", and no calls give "[]".
  for (const auto& call : calls) body += (body.size() > 1 ? "," : "") + call;
  return body + "]";
}

// Looks through the text fields of each record; the numbers and times cannot hold the password.
void ExpectNoPassword(const std::vector<portal::RequestRecord>& records) {
  for (const auto& r : records) {
    for (const auto* text : {&r.clientAddress, &r.database, &r.user, &r.method}) {
      EXPECT_EQ(text->find(kPassword), std::string::npos) << *text;
    }
  }
}

TEST(RequestLog, EachCallOfABatchIsOneRecordNamingItsCaller) {
  LoggedServer logged;
  auto& fake = *logged.server.fake;
  fake.On("Elements", FakePortalService::Returns(Variant(Rows(3))));
  // Two tables in one answer are added up: 2 + 5 is logged as 7 rows. Counting the 7 rows of the
  // request table as well would give 14.
  fake.On("DataRequest", FakePortalService::Returns(Variant(VariantArray{Rows(2), Rows(5)})));
  fake.On("DeleteItem", FakePortalService::Throws(-2147220990, "KivPortal.KivData", "No"));
  // Here the rows come back in argument 3 while the return value is only true, so the log has to
  // count tables in by-reference arguments too.
  fake.On("GetItem", FakePortalService::WritesBack(3, Variant(Rows(4)), Variant(true)));
  const std::string cs = std::string("plant,carl,0,") + kPassword;
  // Taken before the request goes out, as the lower bound for the time of each record.
  const auto before = std::chrono::system_clock::now();
  auto records = logged.Post(Batch({
      Call("Elements", {cs, 0, -1}),
      Call("DataRequest", {cs, true, Rows(7)}),
      Call("DeleteItem", {cs, 4}),
      Call("GetItem",
           {cs, -1, Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant()}),
      // A connection string short of a field: its fields name nobody.
      Call("TestConnection", {std::string("plant,") + kPassword}),
      Call("FormatDisk", {cs}),
  }));
  // The loop below uses the index of a record to look up its expectation, so a wrong count has to
  // end the test here.
  ASSERT_EQ(records.size(), 6u);
  struct Expected {
    const char* method;
    const char* user;
    std::optional<std::int64_t> rows;
    std::optional<std::int32_t> error;
  };
  // The order is that of the calls in the batch. FormatDisk is sent with a complete connection
  // string, yet its record names no user, because the method is unknown and ends in error 438.
  const Expected expected[] = {
      {"Elements", "carl", 3, std::nullopt},
      // The request table that comes back is not an answer of rows.
      {"DataRequest", "carl", 7, std::nullopt},
      {"DeleteItem", "carl", std::nullopt, -2147220990},
      {"GetItem", "carl", 4, std::nullopt},
      {"TestConnection", "", std::nullopt, std::nullopt},
      {"FormatDisk", "", std::nullopt, 438},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(expected[i].method);
    const auto& r = records[i];
    EXPECT_EQ(r.method, expected[i].method);
    EXPECT_EQ(r.user, expected[i].user);
    // Tests the first character of the user: an empty name means that the database must be blank
    // as well.
    EXPECT_EQ(r.database, *expected[i].user ? "plant" : "");
    EXPECT_EQ(r.rows, expected[i].rows);
    EXPECT_EQ(r.error, expected[i].error);
    EXPECT_EQ(r.clientAddress, "127.0.0.1");
    EXPECT_GE(r.time, before);
    EXPECT_GE(r.duration.count(), 0);
  }
  ExpectNoPassword(records);
}

TEST(RequestLog, ABodyThatIsNoRequestIsOneRecordWithItsError) {
  LoggedServer logged;
  const std::string secret(kPassword);
  // Bodies that fail at different stages, from broken JSON to an argument of the wrong type. All
  // but the empty batch contain the password, so a record that quoted its input would be caught.
  const struct {
    const char* name;
    std::string body;
    std::int32_t error;
    // Used by every case that does not name a type of its own, which is all but the last.
    const char* contentType = "application/json";
  } cases[] = {
      {"not json", "{\"params\":[\"demo,admin,0," + secret + "\"", wire::rpc::kParseError},
      {"empty batch", "[]", wire::rpc::kInvalidRequest},
      {"no jsonrpc", R"({"id":1,"method":"Elements","params":["a,b,0,)" + secret + "\"]}",
       wire::rpc::kInvalidRequest},
      {"wrong type", Call("Elements", {"a,b,0," + secret, "zero", -1}), 13},
      {"oversized", Call("TestConnection", {"a,b,0," + secret + std::string(8000, 'x')}),
       wire::rpc::kInvalidRequest},
      {"not sent as JSON", Call("TestConnection", {"a,b,0," + secret}), wire::rpc::kInvalidRequest,
       "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = logged.Post(c.body, c.contentType);
    // Even the empty batch, which holds no call at all, leaves one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, c.error);
    EXPECT_EQ(records[0].clientAddress, "127.0.0.1");
    ExpectNoPassword(records);
  }
}

}  // namespace
}  // namespace kiv
