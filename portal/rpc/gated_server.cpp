#include "rpc/gated_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::portal {
namespace {

using Clock = std::chrono::steady_clock;

// Longest header block a gate buffers; cpp-httplib refuses longer lines.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// The start of a body that must be there before a worker takes the request:
// small bodies are read whole by the gate.
constexpr std::size_t kGateBodyBytes = 64 * 1024;
// Requests that read or wrote more than this give freed memory back to the
// system afterwards (their decoded bodies are gone by then).
constexpr std::size_t kTrimAfterBytes = 1u << 20;

struct Connection {
  int fd = -1;
  std::string address;
  int port = 0;
  std::string buffer;  // received, not yet read by a request
  Clock::time_point deadline;
  Clock::time_point since;  // when it began to wait: the oldest is pushed out first
  bool sawBytes = false;
  int served = 0;
  std::size_t contentLength = 0;
};
using ConnectionPtr = std::unique_ptr<Connection>;

// Where the header block ends (after its blank line), or npos.
std::size_t HeaderEnd(const std::string& buffer) {
  auto at = buffer.find("\r\n\r\n");
  return at == std::string::npos ? at : at + 4;
}

// The body bytes a worker waits for after a header block: its Content-Length
// (0 when absent or unreadable: the request's own reader then decides), and
// none for a client that waits for "100 Continue" before it sends the body.
std::size_t BodyToWaitFor(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("\r\nexpect:") != std::string::npos) return 0;
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  at += 17;
  while (at < lower.size() && (lower[at] == ' ' || lower[at] == '\t')) ++at;
  std::size_t value = 0;
  for (; at < lower.size() && lower[at] >= '0' && lower[at] <= '9'; ++at) {
    if (value > (std::size_t{1} << 40)) return value;
    value = value * 10 + static_cast<std::size_t>(lower[at] - '0');
  }
  return value;
}

// Whether a connection's buffer holds what a worker needs to start at once.
bool ReadyToServe(Connection& connection) {
  auto end = HeaderEnd(connection.buffer);
  if (end == std::string::npos) return false;
  connection.contentLength = BodyToWaitFor(std::string_view(connection.buffer).substr(0, end));
  return connection.buffer.size() - end >= std::min(connection.contentLength, kGateBodyBytes);
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// The address and port at one end of a socket: getsockname (this end) or
// getpeername (the client's); empty and 0 when unknown.
void SocketAddress(int fd, int (*which)(int, sockaddr*, socklen_t*), std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  char text[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (which(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    if (address.ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
      port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
      port = ntohs(v6->sin6_port);
    }
  }
  ip = text;
}

// One request's view of its connection for cpp-httplib: the gate's buffer
// first, then the socket, every read bounded by the request's deadline.
class GateStream final : public httplib::Stream {
 public:
  GateStream(Connection& connection, Clock::time_point readDeadline,
             std::chrono::milliseconds writeTimeout)
      : connection_(connection), readDeadline_(readDeadline), writeTimeout_(writeTimeout) {}

  bool is_readable() const override {
    return offset_ < connection_.buffer.size() || Wait(POLLIN, readDeadline_);
  }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    auto& buffer = connection_.buffer;
    if (offset_ < buffer.size()) {
      auto n = std::min(size, buffer.size() - offset_);
      std::memcpy(ptr, buffer.data() + offset_, n);
      offset_ += n;
      transferred_ += n;
      return static_cast<ssize_t>(n);
    }
    while (Wait(POLLIN, readDeadline_)) {
      auto got = recv(connection_.fd, ptr, size, 0);
      if (got >= 0) {
        transferred_ += static_cast<std::size_t>(got);
        return got;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
    return -1;
  }

  ssize_t write(const char* ptr, size_t size) override {
    while (Wait(POLLOUT, Clock::now() + writeTimeout_)) {
      auto sent = send(connection_.fd, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0) {
        transferred_ += static_cast<std::size_t>(sent);
        return sent;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
    return -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.address;
    port = connection_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(connection_.fd, getsockname, ip, port);
  }
  socket_t socket() const override { return connection_.fd; }

  // Drops what the request read from the buffer; what is left belongs to
  // the next request (pipelined).
  void Consume() {
    connection_.buffer.erase(0, offset_);
    connection_.buffer.shrink_to_fit();
  }
  std::size_t Transferred() const { return transferred_; }

 private:
  bool Wait(short events, Clock::time_point deadline) const {
    while (true) {
      pollfd entry{connection_.fd, events, 0};
      int ready = poll(&entry, 1, MillisecondsUntil(deadline, Clock::now()));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  Connection& connection_;
  Clock::time_point readDeadline_;
  std::chrono::milliseconds writeTimeout_;
  std::size_t offset_ = 0;
  std::size_t transferred_ = 0;
};

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

struct GatedServer::Gate {
  Gate(GatedServer& server, GateLimits limits) : server(server), limits(limits) {}

  GatedServer& server;
  GateLimits limits;
  std::mutex mutex;
  std::condition_variable readySignal;
  std::map<int, ConnectionPtr> waiting;  // by descriptor, watched by epoll
  std::deque<ConnectionPtr> ready;
  std::map<std::string, int> perAddress;  // every open connection, waiting or not
  int open = 0;
  bool stopping = false;
  int epoll = -1;
  int wake = -1;
  std::thread thread;
  std::vector<std::thread> workers;

  void Start() {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake;
    epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
    thread = std::thread([this] { Watch(); });
    for (int i = 0; i < std::max(1, limits.workers); ++i) {
      workers.emplace_back([this] { Work(); });
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
    }
    Wake();
    readySignal.notify_all();
    if (thread.joinable()) thread.join();
    for (auto& worker : workers) worker.join();
    std::lock_guard lock(mutex);
    for (auto& [fd, connection] : waiting) Close(*connection);
    waiting.clear();
    for (auto& connection : ready) Close(*connection);
    ready.clear();
    if (epoll >= 0) close(epoll);
    if (wake >= 0) close(wake);
  }

  void Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake, &one, sizeof(one));
  }

  // Called with the mutex held, for a connection no longer in any list.
  void Close(Connection& connection) {
    shutdown(connection.fd, SHUT_RDWR);
    close(connection.fd);
    if (--perAddress[connection.address] == 0) perAddress.erase(connection.address);
    --open;
  }

  void DropWaiting(std::map<int, ConnectionPtr>::iterator at) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, at->first, nullptr);
    Close(*at->second);
    waiting.erase(at);
  }

  // Makes room for one more connection from address; false when none of the
  // connections that would have to go is waiting.
  bool MakeRoom(const std::string& address) {
    std::string from;
    if (perAddress[address] > limits.maxPerAddress) {
      from = address;
    } else if (open > limits.maxConnections) {
      auto busiest = std::max_element(perAddress.begin(), perAddress.end(),
                                      [](auto& a, auto& b) { return a.second < b.second; });
      from = busiest->first;
    } else {
      return true;
    }
    auto oldest = waiting.end();
    for (auto at = waiting.begin(); at != waiting.end(); ++at) {
      if (at->second->address == from &&
          (oldest == waiting.end() || at->second->since < oldest->second->since)) {
        oldest = at;
      }
    }
    if (oldest == waiting.end()) return false;
    DropWaiting(oldest);
    return true;
  }

  void Admit(int fd) {
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    SocketAddress(fd, getpeername, connection->address, connection->port);
    SetNonBlocking(fd);
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    std::lock_guard lock(mutex);
    ++perAddress[connection->address];
    ++open;
    if (stopping || !MakeRoom(connection->address)) {
      Close(*connection);
      return;
    }
    connection->since = Clock::now();
    connection->deadline = connection->since + limits.headerDeadline;
    Park(std::move(connection));
  }

  // With the mutex held: the connection waits in the gate for its request.
  void Park(ConnectionPtr connection) {
    if (ReadyToServe(*connection)) {
      ready.push_back(std::move(connection));
      readySignal.notify_one();
      return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = connection->fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, connection->fd, &event);
    waiting.emplace(connection->fd, std::move(connection));
  }

  // With the mutex held: reads what has arrived; false when the connection
  // is to be closed (the peer closed it, or its header block is too long).
  bool Receive(Connection& connection) {
    char chunk[16 * 1024];
    while (true) {
      auto end = HeaderEnd(connection.buffer);
      std::size_t room = end == std::string::npos ? kMaxHeaderBytes - connection.buffer.size()
                                                  : end + kGateBodyBytes - connection.buffer.size();
      if (room == 0) return end != std::string::npos;
      auto got = recv(connection.fd, chunk, std::min(room, sizeof(chunk)), 0);
      if (got == 0) return ReadyToServe(connection);  // a request before the close is served
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      connection.buffer.append(chunk, static_cast<std::size_t>(got));
      if (!connection.sawBytes) {
        connection.sawBytes = true;
        connection.deadline = Clock::now() + limits.headerDeadline;
      }
      if (ReadyToServe(connection)) return true;
    }
  }

  void Watch() {
    epoll_event events[64];
    while (true) {
      int timeout = 1000;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        auto now = Clock::now();
        for (auto& [fd, connection] : waiting) {
          timeout = std::min(timeout, MillisecondsUntil(connection->deadline, now));
        }
      }
      int count = epoll_wait(epoll, events, 64, timeout);
      std::lock_guard lock(mutex);
      if (stopping) return;
      for (int i = 0; i < count; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake) {
          std::uint64_t value;
          [[maybe_unused]] auto got = ::read(wake, &value, sizeof(value));
          continue;
        }
        auto at = waiting.find(fd);
        if (at == waiting.end()) continue;
        if (!Receive(*at->second)) {
          DropWaiting(at);
        } else if (ReadyToServe(*at->second)) {
          epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
          ready.push_back(std::move(at->second));
          waiting.erase(at);
          readySignal.notify_one();
        }
      }
      auto now = Clock::now();
      for (auto at = waiting.begin(); at != waiting.end();) {
        auto next = std::next(at);
        if (at->second->deadline <= now) DropWaiting(at);
        at = next;
      }
    }
  }

  void Work() {
    while (true) {
      ConnectionPtr connection;
      {
        std::unique_lock lock(mutex);
        readySignal.wait(lock, [this] { return stopping || !ready.empty(); });
        if (stopping) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      bool keep = Serve(*connection);
      std::lock_guard lock(mutex);
      if (!keep || stopping) {
        Close(*connection);
        continue;
      }
      connection->since = Clock::now();
      connection->sawBytes = !connection->buffer.empty();
      connection->deadline =
          connection->since + (connection->sawBytes ? limits.headerDeadline : limits.keepAliveIdle);
      Park(std::move(connection));
    }
  }

  // Runs one request; whether the connection may carry another.
  bool Serve(Connection& connection) {
    auto mebibytes = static_cast<long long>(connection.contentLength >> 20);
    auto readDeadline = Clock::now() + limits.bodyDeadline + std::chrono::seconds(mebibytes);
    GateStream stream(connection, readDeadline, limits.writeTimeout);
    bool last = ++connection.served >= limits.maxRequestsPerConnection;
    bool closed = false;
    bool ok = server.process_request(stream, last, closed, nullptr);
    stream.Consume();
    if (stream.Transferred() > kTrimAfterBytes) malloc_trim(0);
    return ok && !closed && !last;
  }
};

GatedServer::GatedServer(GateLimits limits) : gate_(std::make_unique<Gate>(*this, limits)) {
  // The accept thread only hands connections over: the gate does the rest.
  struct HandOver final : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };
  new_task_queue = [] { return new HandOver; };
}

GatedServer::~GatedServer() {
  StopGate();
}

void GatedServer::StartGate() {
  // cpp-httplib listens with a backlog of 5: a burst of clients connecting at
  // once would have SYNs dropped and retried a second later.
  ::listen(svr_sock_, SOMAXCONN);
  gate_->Start();
}

void GatedServer::StopGate() {
  gate_->Stop();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_->Admit(sock);
  return true;
}

}  // namespace kiv::portal
