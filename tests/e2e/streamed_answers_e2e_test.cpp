// Large answers against the real portal over HTTP: a client that goes while
// its time series is read stops the read (also once streamed rows have come),
// and one that goes while its answer with binary columns is sent stops the
// sending and frees the tables, with the server serving on; the library's
// proxy reads such answers (streamed) into the same tables as the in-process
// service answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"
#include "support/raw_http.hpp"
#include "support/tables.hpp"
#include "support/wire_tables.hpp"
#include "wire/portal_calls.hpp"
#include "wire/row_stream.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kSamples = 2'000'000;
constexpr auto kPatience = std::chrono::seconds(60);

// Forwards every call to the real service; tells when the first DataRequest
// begins
// and keeps a weak hold on the last table answered.
class WatchedService final : public InvokingPortalService {
 public:
  explicit WatchedService(PortalServicePtr inner) : inner_(std::move(inner)) {}
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    if (method == "DataRequest" && !begun_.exchange(true)) began_.set_value();
    auto value = DispatchPortalCall(*inner_, method, args);
    if (const auto* tables = value.Get<VariantArray>(); tables && !tables->empty()) {
      answered_ = tables->front().As<Recordset>();
    }
    return value;
  }
  std::future<void> Began() { return began_.get_future(); }
  std::weak_ptr<Recordset> Answered() const { return answered_; }

 private:
  PortalServicePtr inner_;
  std::promise<void> began_;
  std::atomic<bool> begun_{false};
  std::weak_ptr<Recordset> answered_;
};

// The records of the calls served, waited for one by one.
class CallRecords {
 public:
  portal::RequestLog Log() {
    return [this](const portal::RequestRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
      changed_.notify_all();
    };
  }
  std::optional<portal::RequestRecord> WaitFor(const std::string& method) {
    std::unique_lock lock(mutex_);
    std::optional<portal::RequestRecord> found;
    changed_.wait_for(lock, kPatience, [&] {
      for (const auto& record : records_) {
        if (record.method == method) found = record;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<portal::RequestRecord> records_;
};

class StreamedAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    flow_ = portal_.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
    portal_.CreateSamples(flow_, 1'000'000'000, 1, kSamples);
    service_ = std::make_shared<WatchedService>(portal_.Service());
    portal::RpcServerOptions options;
    options.requestLog = records_.Log();
    server_ = std::make_unique<portal::RpcServer>(service_, options);
    port_ = server_->Start();
  }

  std::vector<Variant> Arguments() const {
    auto row = [&](const char* name, std::string value) {
      return std::vector<Variant>{Variant(flow_), Variant("Flow"), Variant(name),
                                  Variant(std::move(value)), Variant::Null()};
    };
    auto request = testing::MakeTable(
        {{"AttribID", adInteger, 4},
         {"Alias", adVarChar, 255},
         {"ParamName", adVarChar, 255},
         {"ParamValue", adVarChar, 255},
         {"ArrayIndex", adInteger, 4}},
        {row("STARTDATETIME", "1990-01-01 00:00:00"), row("MAXROWS", std::to_string(kSamples))});
    return {Variant(portal_.ConnectionString()), Variant(false), Variant(ObjectPtr(request))};
  }

  // Sends the DataRequest on a connection of its own, announcing the column
  // forms (binary columns by default); returns the socket.
  int SendRequest(const std::string& forms = "binary") const {
    auto body = wire::EncodeRequest("DataRequest", Arguments(), 1);
    auto head = testing::PostHeader(body.size());
    head.insert(head.size() - 2, "Kiv-Columns: " + forms + "\r\n");
    int fd = testing::ConnectLoopback(port_);
    EXPECT_TRUE(testing::SendAll(fd, head + body));
    return fd;
  }

  testing::PortalFixture portal_;
  std::int32_t flow_ = 0;
  CallRecords records_;
  std::shared_ptr<WatchedService> service_;
  std::unique_ptr<portal::RpcServer> server_;
  int port_ = 0;
};

TEST_F(StreamedAnswers, AClientThatGoesDuringTheReadStopsIt) {
  auto began = service_->Began();
  int fd = SendRequest();
  ASSERT_EQ(began.wait_for(kPatience), std::future_status::ready);
  close(fd);
  auto record = records_.WaitFor("DataRequest");
  ASSERT_TRUE(record);
  // The read ended in its midst: the call failed and answered no rows.
  EXPECT_TRUE(record->error.has_value());
  EXPECT_FALSE(record->rows.has_value());
  EXPECT_TRUE(service_->Answered().expired());
}

TEST_F(StreamedAnswers, AClientOfStreamedTablesThatGoesAfterItsFirstRowsStopsTheRead) {
  int fd = SendRequest("binary, stream");
  // Rows have come before the read ended: the answer streams.
  std::string received;
  char buffer[4096];
  while (received.size() < (std::size_t{1} << 20)) {
    auto got = recv(fd, buffer, sizeof(buffer), 0);
    ASSERT_GT(got, 0);
    received.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_NE(received.find(wire::kStreamContentType), std::string::npos);
  EXPECT_NE(received.find(wire::kStreamMagic), std::string::npos);
  EXPECT_EQ(received.find("Content-Length"), std::string::npos);
  close(fd);
  // The read stopped in its midst: the call failed and answered no rows.
  auto record = records_.WaitFor("DataRequest");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->error.has_value());
  EXPECT_FALSE(record->rows.has_value());
}

TEST_F(StreamedAnswers, AClientThatGoesDuringTheAnswerStopsItAndItsTablesAreFreed) {
  int fd = SendRequest();
  // The answer has begun: its head has come.
  std::string received;
  char buffer[4096];
  while (received.find(wire::kBinaryMagic) == std::string::npos) {
    auto got = recv(fd, buffer, sizeof(buffer), 0);
    ASSERT_GT(got, 0);
    received.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_NE(received.find(wire::kBinaryContentType), std::string::npos);
  auto record = records_.WaitFor("DataRequest");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rows, kSamples);
  close(fd);
  // The tables go with the answer that stopped being sent.
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!service_->Answered().expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(service_->Answered().expired());

  // The server serves on, and the library's proxy reads the binary answer
  // into the tables the service makes in-process.
  auto remoting = CreateHttpRemoting();
  auto remote =
      remoting->CreateObject("KivPortal.KivData", "http://127.0.0.1:" + std::to_string(port_));
  ASSERT_NE(remote, nullptr);
  auto viaHttp = Arguments();
  auto local = Arguments();
  auto answered = DispatchPortalCall(*remote, "DataRequest", viaHttp);
  auto expected = DispatchPortalCall(*portal_.Service(), "DataRequest", local);
  testing::ExpectSameTable(*expected.Get<VariantArray>()->front().As<Recordset>(),
                           *answered.Get<VariantArray>()->front().As<Recordset>());
  testing::ExpectSameTable(*local[2].As<Recordset>(), *viaHttp[2].As<Recordset>());
}

}  // namespace
}  // namespace kiv
