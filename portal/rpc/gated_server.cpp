#include "rpc/gated_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rpc/byte_queue.hpp"
#include "rpc/gate_socket.hpp"
#include "rpc/parked_calls.hpp"
#include "rpc/request_framing.hpp"

namespace kiv::portal {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes the gate reads from a socket at a time.
constexpr std::size_t kReadBytes = 16 * 1024;
// Requests that read or wrote more than this give freed memory back to the
// system afterwards (their decoded bodies are gone by then).
constexpr std::size_t kTrimAfterBytes = 1u << 20;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Bodies up to this size are not counted in the body budget: the connection
// caps bound what they hold (256 connections of 64 KiB: 16 MiB).
constexpr std::uint64_t kUncountedBodyBytes = 64 * 1024;
// How long a connection that the gate has answered by itself may go on
// sending (the bytes are dropped) before it is closed: closing it on unread
// bytes would reset it, and the client might lose the answer.
constexpr auto kLingerAfterAnswer = std::chrono::seconds(1);
// Reads of a closing connection per turn, so that one that keeps sending
// does not keep the gate to itself.
constexpr int kDiscardReads = 64;
// A request never begins with this byte; a TLS handshake record does.
constexpr char kTlsHandshakeRecord = '\x16';

struct Connection {
  std::unique_ptr<GateSocket> socket;
  std::string address;
  int port = 0;
  ByteQueue received;  // not yet read by a request
  std::string output;  // written by the gate ("100 Continue"), not yet sent
  Clock::time_point deadline;
  Clock::time_point since;  // when it began to wait: the oldest is pushed out first
  bool sawBytes = false;
  bool peerClosed = false;
  int served = 0;
  std::uint32_t events = 0;                     // what epoll watches for it; 0: not watched
  SocketResult want = SocketResult::kWantRead;  // what it waits for
  // The request being received, once its head has arrived.
  std::optional<RequestHead> head;
  ChunkedBodyScanner chunks;
  std::size_t bodyBytes = 0;     // of a chunked or unannounced body so far
  bool complete = false;         // the whole request is in received
  std::size_t requestBytes = 0;  // of received, once complete: what the request spans
  bool closeAfter = false;       // answer it, then close
  bool refused = false;          // close it unanswered
  std::size_t reserved = 0;      // of the body budget, until the request is answered
  bool closing = false;          // answered by the gate: drop what comes, then close
  bool writingEnded = false;     // closing, and half-closed
  // A request that waits without a worker (rpc/parked_calls.hpp): its slot,
  // kept across its runs, and its copy while it is parked.
  std::shared_ptr<wire::ParkingSlot> parking;
  std::string parkedRequest;
  bool parked = false;

  void NextRequest() {
    head.reset();
    chunks = {};
    bodyBytes = 0;
    complete = closeAfter = false;
    requestBytes = 0;
  }
};
using ConnectionPtr = std::unique_ptr<Connection>;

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

// Waits until fd is ready for what result asks; false at the deadline.
bool WaitFor(int fd, SocketResult result, Clock::time_point deadline) {
  short events = result == SocketResult::kWantRead ? POLLIN : POLLOUT;
  while (true) {
    pollfd entry{fd, events, 0};
    int ready = poll(&entry, 1, MillisecondsUntil(deadline, Clock::now()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// One request's view of its connection for cpp-httplib: the request is read
// from the bytes the gate received (never from the socket), the answer
// written to the socket, each write bounded by the write time-out.
class GateStream final : public httplib::Stream {
 public:
  GateStream(Connection& connection, std::chrono::milliseconds writeTimeout)
      : connection_(connection), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return !connection_.received.Empty(); }
  bool is_writable() const override {
    return WaitFor(connection_.socket->Fd(), SocketResult::kWantWrite,
                   Clock::now() + writeTimeout_);
  }

  // Past the request's bytes: the end of a body sent until the close, or a
  // failure (a body the gate did not wait for).
  ssize_t read(char* ptr, size_t size) override {
    auto n = connection_.received.Take(ptr, size);
    transferred_ += n;
    if (n > 0) return static_cast<ssize_t>(n);
    return connection_.peerClosed ? 0 : -1;
  }

  ssize_t write(const char* ptr, size_t size) override {
    // A parked request's answer is not sent: it runs again.
    if (connection_.parking && connection_.parking->wait) return static_cast<ssize_t>(size);
    auto& socket = *connection_.socket;
    while (true) {
      std::size_t put = 0;
      auto result = socket.Write(ptr, size, put);
      if (result == SocketResult::kDone) {
        transferred_ += put;
        return static_cast<ssize_t>(put);
      }
      if (result != SocketResult::kWantRead && result != SocketResult::kWantWrite) return -1;
      if (!WaitFor(socket.Fd(), result, Clock::now() + writeTimeout_)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.address;
    port = connection_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(connection_.socket->Fd(), getsockname, ip, port);
  }
  socket_t socket() const override { return connection_.socket->Fd(); }

  std::size_t Transferred() const { return transferred_; }

 private:
  Connection& connection_;
  std::chrono::milliseconds writeTimeout_;
  std::size_t transferred_ = 0;
};

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// OpenSSL writes with write(): a peer gone away must not stop the process.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

enum class Step { kWait, kReady, kDrop };

}  // namespace

struct GatedServer::Gate {
  Gate(GatedServer& server, GateLimits limits, SSL_CTX* tls, GateAnswers answers)
      : server(server), limits(limits), tls(tls), answers(std::move(answers)) {
    if (this->answers.overBudget.empty()) {
      this->answers.overBudget =
          WholeAnswer("503 Service Unavailable", "text/plain", "", "Too many request bodies\n");
    }
  }

  GatedServer& server;
  GateLimits limits;
  SSL_CTX* tls;
  GateAnswers answers;
  const std::string plainHttpOnly =
      WholeAnswer("400 Bad Request", "text/plain", "", "This port serves HTTP, not HTTPS\n");
  std::size_t maxBodyBytes = 0;  // the server's payload limit, set at the start

  // Shared with the accept thread and the workers, under the mutex.
  std::mutex mutex;
  std::condition_variable readySignal;
  std::deque<int> incoming;                             // accepted, not yet seen by the gate
  std::deque<std::pair<ConnectionPtr, bool>> returned;  // served; whether to keep it
  std::deque<ConnectionPtr> ready;                      // whole requests, in order
  bool stopping = false;
  std::shared_ptr<WakeQueue> woken;  // parked calls to run again

  // The gate thread's parked calls, by number, with their deadlines.
  std::map<std::uint64_t, ConnectionPtr> asleep;
  std::map<int, std::uint64_t> asleepByFd;  // watched for the peer's close only
  std::uint64_t lastParked = 0;

  // Set once by Drain: idle connections are closed and every answer is the
  // connection's last.
  std::atomic<bool> draining{false};
  // Counted for GateStats; read from other threads without a lock.
  std::atomic<int> busy{0};
  std::atomic<std::uint64_t> refusedBodies{0};

  // The gate thread's own (open and bodiesHeld are also read by Stats).
  std::map<int, ConnectionPtr> waiting;   // by descriptor, watched by epoll
  std::map<std::string, int> perAddress;  // every open connection, waiting or not
  std::atomic<int> open{0};
  std::atomic<std::size_t> bodiesHeld{0};  // of the body budget, over every open connection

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
    woken = std::make_shared<WakeQueue>([this] { Wake(); });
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
    if (woken) woken->Close();
    // Every thread has ended: what is left is closed without a word.
    for (auto& [id, connection] : asleep) connection->parking->wait->Cancel();
    asleep.clear();
    waiting.clear();
    ready.clear();
    returned.clear();
    for (int fd : incoming) close(fd);
    incoming.clear();
    if (epoll >= 0) close(epoll);
    if (wake >= 0) close(wake);
  }

  void Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake, &one, sizeof(one));
  }

  // The accept thread's hand-over.
  void Accept(int fd) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        incoming.push_back(fd);
        fd = -1;
      }
    }
    if (fd >= 0) {
      close(fd);
      return;
    }
    Wake();
  }

  // ---- the gate thread ----

  void Close(ConnectionPtr connection) {
    Release(*connection);
    if (connection->events) epoll_ctl(epoll, EPOLL_CTL_DEL, connection->socket->Fd(), nullptr);
    connection->socket->Goodbye();
    if (--perAddress[connection->address] == 0) perAddress.erase(connection->address);
    --open;
  }

  void DropWaiting(std::map<int, ConnectionPtr>::iterator at) {
    auto connection = std::move(at->second);
    waiting.erase(at);
    Close(std::move(connection));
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
    connection->socket = std::make_unique<GateSocket>(fd, tls);
    SocketAddress(fd, getpeername, connection->address, connection->port);
    SetNonBlocking(fd);
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    ++perAddress[connection->address];
    ++open;
    if (!MakeRoom(connection->address)) {
      Close(std::move(connection));
      return;
    }
    connection->since = Clock::now();
    connection->deadline = connection->since + limits.headerDeadline;
    Park(std::move(connection));
  }

  // A connection whose worker is done with it.
  void Return(ConnectionPtr connection, bool keep) {
    if (connection->parked) {
      Sleep(std::move(connection));
      return;
    }
    if (!keep) {
      Close(std::move(connection));
      return;
    }
    Release(*connection);
    connection->NextRequest();
    connection->since = Clock::now();
    connection->sawBytes = !connection->received.Empty() || connection->socket->HasBuffered();
    connection->deadline =
        connection->since + (connection->sawBytes ? limits.headerDeadline : limits.keepAliveIdle);
    if (!connection->received.Empty()) ReadHead(*connection);
    Park(std::move(connection));
  }

  // The connection waits in the gate for the rest of its request, or goes to
  // the workers when that is there.
  void Park(ConnectionPtr connection) {
    auto step = Advance(*connection);
    if (step == Step::kDrop) {
      Close(std::move(connection));
    } else if (step == Step::kReady) {
      ToWorkers(std::move(connection));
    } else {
      Watch(*connection);
      int fd = connection->socket->Fd();
      waiting.emplace(fd, std::move(connection));
    }
  }

  // A parked call waits aside, without a worker and unwatched, until its
  // wait wakes it or its deadline passes; then it runs again.
  void Sleep(ConnectionPtr connection) {
    auto id = ++lastParked;
    auto wait = connection->parking->wait;
    connection->deadline = connection->parking->deadline;
    // A client that goes away ends its wait at once.
    const int fd = connection->socket->Fd();
    epoll_event event{};
    event.events = EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    connection->events = EPOLLRDHUP;
    asleepByFd.emplace(fd, id);
    asleep.emplace(id, std::move(connection));
    if (draining) {
      Awake(id, true);
      return;
    }
    wait->OnWake([queue = std::weak_ptr<WakeQueue>(woken), id] {
      if (auto alive = queue.lock()) alive->Push(id);
    });
  }

  // Runs a parked call again; answerNow: whatever it has (the gate drains).
  void Awake(std::uint64_t id, bool answerNow) {
    auto found = asleep.find(id);
    if (found == asleep.end()) return;
    auto connection = std::move(found->second);
    asleep.erase(found);
    asleepByFd.erase(connection->socket->Fd());
    auto& slot = *connection->parking;
    slot.wait->Cancel();
    slot.wait.reset();
    slot.answerNow = slot.answerNow || answerNow;
    connection->parked = false;
    ToWorkers(std::move(connection));
  }

  void ToWorkers(ConnectionPtr connection) {
    if (connection->events) {
      epoll_ctl(epoll, EPOLL_CTL_DEL, connection->socket->Fd(), nullptr);
      connection->events = 0;
    }
    std::lock_guard lock(mutex);
    ready.push_back(std::move(connection));
    readySignal.notify_one();
  }

  // Has epoll watch for what the connection waits for.
  void Watch(Connection& connection) {
    std::uint32_t events =
        (connection.want == SocketResult::kWantWrite ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
    if (events == connection.events) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = connection.socket->Fd();
    epoll_ctl(epoll, connection.events ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, event.data.fd, &event);
    connection.events = events;
  }

  // Once the header block is there: how the body is framed, when it must
  // have arrived, and whether it is there already.
  void ReadHead(Connection& connection) {
    auto text = connection.received.Front(kMaxHeaderBytes);
    auto head = ReadRequestHead(text);
    if (!head) {
      connection.refused = connection.received.Size() >= kMaxHeaderBytes;
      return;
    }
    const bool tooLarge = head->body == BodyFraming::kLength && head->contentLength > maxBodyBytes;
    if (head->body == BodyFraming::kLength && !tooLarge && !head->unframed &&
        !Reserve(connection, head->contentLength)) {
      RefuseOverBudget(connection);
      return;
    }
    if (head->expectContinue && !tooLarge && !head->unframed) {
      auto stripped = WithoutExpect(std::string_view(text).substr(0, head->size));
      connection.received.Drop(head->size);
      head->size = stripped.size();
      connection.received.Prepend(stripped);
      connection.output = kContinue;
    }
    connection.head = head;
    auto announced =
        head->body == BodyFraming::kLength ? head->contentLength : std::uint64_t{maxBodyBytes};
    connection.deadline = Clock::now() + limits.bodyDeadline +
                          std::chrono::seconds(static_cast<long long>(announced >> 20));
    if (head->unframed || tooLarge) {
      // Handed over as it is: cpp-httplib refuses it, and nothing after it
      // on this connection can be trusted.
      connection.complete = connection.closeAfter = true;
      return;
    }
    // What came with the head.
    auto all = connection.received.Front(connection.received.Size());
    Body(connection, std::string_view(all).substr(head->size));
  }

  // Bytes of the body that have just been added to received.
  void Body(Connection& connection, std::string_view bytes) {
    if (connection.head->body == BodyFraming::kChunked) {
      connection.bodyBytes += connection.chunks.Feed(bytes);
      if (connection.chunks.Failed()) connection.closeAfter = true;
      connection.complete = connection.chunks.Done() || connection.chunks.Failed();
    } else if (connection.head->body == BodyFraming::kUntilClose) {
      connection.bodyBytes += bytes.size();
    }
    if (!Reserve(connection, connection.bodyBytes)) {
      RefuseOverBudget(connection);
      return;
    }
    Check(connection);
  }

  // Counts a body of `bytes` (announced, or arrived so far) against the
  // budget; false when it does not fit.
  bool Reserve(Connection& connection, std::uint64_t bytes) {
    if (bytes <= kUncountedBodyBytes || bytes <= connection.reserved) return true;
    auto more = bytes - connection.reserved;
    if (more > limits.bodyBudget - std::min(limits.bodyBudget, bodiesHeld.load())) return false;
    bodiesHeld += static_cast<std::size_t>(more);
    connection.reserved = static_cast<std::size_t>(bytes);
    return true;
  }

  void Release(Connection& connection) {
    bodiesHeld -= connection.reserved;
    connection.reserved = 0;
  }

  void RefuseOverBudget(Connection& connection) {
    refusedBodies.fetch_add(1, std::memory_order_relaxed);
    if (answers.refusedOverBudget) answers.refusedOverBudget(connection.address);
    AnswerAndClose(connection, answers.overBudget);
  }

  // The gate answers the connection's request itself; the connection closes
  // after the answer.
  void AnswerAndClose(Connection& connection, std::string_view answer) {
    Release(connection);
    connection.received = {};
    connection.output.assign(answer);
    connection.closing = true;
    connection.deadline = Clock::now() + kLingerAfterAnswer;
  }

  // A closing connection once its answer is out: half-closed, and what it
  // still sends dropped, until it closes or its time is up.
  Step Drain(Connection& connection) {
    auto& socket = *connection.socket;
    if (!connection.writingEnded) {
      socket.EndWriting();
      connection.writingEnded = true;
    }
    char chunk[kReadBytes];
    for (int i = 0; i < kDiscardReads; ++i) {
      auto result = socket.Discard(chunk, sizeof(chunk));
      if (result == SocketResult::kWantRead) break;
      if (result != SocketResult::kDone) return Step::kDrop;
    }
    connection.want = SocketResult::kWantRead;
    return Step::kWait;
  }

  // Whether the request is whole (or too large to wait for).
  void Check(Connection& connection) {
    const auto& head = *connection.head;
    switch (head.body) {
      case BodyFraming::kNone:
        connection.complete = true;
        break;
      case BodyFraming::kLength:
        connection.complete = connection.received.Size() >= head.size + head.contentLength;
        break;
      case BodyFraming::kChunked:
      case BodyFraming::kUntilClose:
        if (connection.bodyBytes > maxBodyBytes) {
          connection.complete = connection.closeAfter = true;
        }
        if (head.body == BodyFraming::kUntilClose && connection.peerClosed) {
          connection.complete = true;
        }
        break;
    }
  }

  // The bytes of received that a whole request spans.
  static std::size_t RequestBytes(const Connection& connection) {
    if (connection.closeAfter) return 0;
    const auto& head = *connection.head;
    switch (head.body) {
      case BodyFraming::kNone:
        return head.size;
      case BodyFraming::kLength:
        return head.size + static_cast<std::size_t>(head.contentLength);
      case BodyFraming::kChunked:
        return head.size + connection.bodyBytes;
      case BodyFraming::kUntilClose:
        break;
    }
    return connection.received.Size();
  }

  // How much to read next: no further than the request's end when it is
  // known, so that the next request stays on the socket.
  std::size_t Room(const Connection& connection) const {
    auto size = connection.received.Size();
    if (!connection.head) return kMaxHeaderBytes - std::min(kMaxHeaderBytes - 1, size);
    if (connection.head->body == BodyFraming::kLength) {
      auto end = connection.head->size + connection.head->contentLength;
      return static_cast<std::size_t>(
          std::clamp<std::uint64_t>(end - std::min<std::uint64_t>(end, size), 1, kReadBytes));
    }
    return kReadBytes;
  }

  // Moves the connection on as far as its socket allows; a connection whose
  // bytes find no memory is dropped.
  Step Advance(Connection& connection) {
    try {
      return Move(connection);
    } catch (const std::bad_alloc&) {
      return Step::kDrop;
    }
  }

  Step Move(Connection& connection) {
    auto& socket = *connection.socket;
    if (!connection.sawBytes && socket.BytesWaiting()) {
      connection.sawBytes = true;
      connection.deadline = Clock::now() + limits.headerDeadline;
    }
    while (true) {
      if (connection.refused) return Step::kDrop;
      if (!connection.output.empty()) {
        std::size_t put = 0;
        auto result = socket.Write(connection.output.data(), connection.output.size(), put);
        if (result == SocketResult::kDone) {
          connection.output.erase(0, put);
          continue;
        }
        if (result == SocketResult::kWantRead || result == SocketResult::kWantWrite) {
          connection.want = result;
          return Step::kWait;
        }
        return Step::kDrop;
      }
      if (connection.closing) return Drain(connection);
      if (connection.complete) {
        connection.requestBytes = RequestBytes(connection);
        return Step::kReady;
      }
      if (connection.peerClosed) return Step::kDrop;  // gone before its request was whole
      char chunk[kReadBytes];
      std::size_t got = 0;
      auto result = socket.Read(chunk, Room(connection), got);
      if (result == SocketResult::kDone) {
        Received(connection, std::string_view(chunk, got));
        continue;
      }
      if (result == SocketResult::kClosed) {
        connection.peerClosed = true;
        if (connection.head) Check(connection);
        continue;
      }
      if (result == SocketResult::kWantRead || result == SocketResult::kWantWrite) {
        connection.want = result;
        return Step::kWait;
      }
      return Step::kDrop;
    }
  }

  void Received(Connection& connection, std::string_view bytes) {
    connection.received.Append(bytes);
    if (!connection.head) {
      if (!connection.socket->Secure() && connection.received.Size() == bytes.size() &&
          bytes.front() == kTlsHandshakeRecord) {
        AnswerAndClose(connection, plainHttpOnly);
        return;
      }
      ReadHead(connection);
      return;
    }
    Body(connection, bytes);
  }

  void Watch() {
    BlockSigpipe();
    epoll_event events[64];
    while (true) {
      int timeout = 1000;
      auto now = Clock::now();
      for (auto& [fd, connection] : waiting) {
        timeout = std::min(timeout, MillisecondsUntil(connection->deadline, now));
      }
      for (auto& [id, connection] : asleep) {
        timeout = std::min(timeout, MillisecondsUntil(connection->deadline, now));
      }
      int count = epoll_wait(epoll, events, 64, timeout);
      std::deque<int> accepted;
      std::deque<std::pair<ConnectionPtr, bool>> served;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        accepted.swap(incoming);
        served.swap(returned);
      }
      for (int i = 0; i < count; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake) {
          std::uint64_t value;
          [[maybe_unused]] auto got = ::read(wake, &value, sizeof(value));
          continue;
        }
        if (auto sleeper = asleepByFd.find(fd); sleeper != asleepByFd.end()) {
          // The client of a parked call closed its end: nobody to answer.
          auto found = asleep.find(sleeper->second);
          asleepByFd.erase(sleeper);
          auto connection = std::move(found->second);
          asleep.erase(found);
          connection->parking->wait->Cancel();
          Close(std::move(connection));
          continue;
        }
        auto at = waiting.find(fd);
        if (at == waiting.end()) continue;
        auto step = Advance(*at->second);
        if (step == Step::kDrop) {
          DropWaiting(at);
        } else if (step == Step::kReady) {
          auto connection = std::move(at->second);
          waiting.erase(at);
          ToWorkers(std::move(connection));
        } else {
          Watch(*at->second);
        }
      }
      for (auto& [connection, keep] : served) Return(std::move(connection), keep);
      for (int fd : accepted) Admit(fd);
      for (auto id : woken->Take()) Awake(id, false);
      if (draining) DropIdle();
      now = Clock::now();
      for (auto at = asleep.begin(); at != asleep.end();) {
        auto next = std::next(at);
        if (at->second->deadline <= now || draining) Awake(at->first, draining);
        at = next;
      }
      for (auto at = waiting.begin(); at != waiting.end();) {
        auto next = std::next(at);
        if (at->second->deadline <= now) DropWaiting(at);
        at = next;
      }
    }
  }

  // While draining: the connections waiting for a request that has not
  // begun. One whose request has begun is served when it is whole.
  void DropIdle() {
    for (auto at = waiting.begin(); at != waiting.end();) {
      auto next = std::next(at);
      if (!at->second->sawBytes && !at->second->closing) DropWaiting(at);
      at = next;
    }
  }

  // True once every connection has been answered and closed, or false at the
  // deadline.
  bool Drain(Clock::time_point deadline) {
    draining = true;
    Wake();
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (stopping || (incoming.empty() && open == 0)) return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // ---- the workers ----

  void Work() {
    BlockSigpipe();
    while (true) {
      ConnectionPtr connection;
      {
        std::unique_lock lock(mutex);
        readySignal.wait(lock, [this] { return stopping || !ready.empty(); });
        if (stopping) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      busy.fetch_add(1, std::memory_order_relaxed);
      bool keep = Serve(*connection);
      busy.fetch_sub(1, std::memory_order_relaxed);
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        returned.emplace_back(std::move(connection), keep);
      }
      Wake();
    }
  }

  // Runs one request; whether the connection may carry another.
  bool Serve(Connection& connection) {
    GateStream stream(connection, limits.writeTimeout);
    bool last = ++connection.served >= limits.maxRequestsPerConnection || connection.closeAfter ||
                draining.load(std::memory_order_relaxed);
    bool closed = false;
    auto before = connection.received.Size();
    // A small request may park: a copy of it is kept to run it again. While
    // the server drains, a call that would wait answers at once instead.
    const bool parkable =
        connection.requestBytes > 0 && connection.requestBytes <= kParkableRequestBytes;
    if (parkable) {
      if (!connection.parking) connection.parking = std::make_shared<wire::ParkingSlot>();
      if (draining.load(std::memory_order_relaxed)) connection.parking->answerNow = true;
      connection.parkedRequest = connection.received.Front(connection.requestBytes);
    }
    bool ok = false;
    {
      ParkingScope scope(parkable ? connection.parking.get() : nullptr);
      ok = server.process_request(stream, last, closed, nullptr);
    }
    if (parkable && connection.parking->wait) {
      // Parked: the request goes back in front of what follows it.
      auto read = before - connection.received.Size();
      if (read < connection.requestBytes) connection.received.Drop(connection.requestBytes - read);
      connection.received.Prepend(std::move(connection.parkedRequest));
      connection.parkedRequest.clear();
      --connection.served;
      connection.parked = true;
      return true;
    }
    connection.parkedRequest.clear();
    connection.parking.reset();
    // What the request left unread (a body not needed for its answer) is
    // no part of the next one.
    auto read = before - connection.received.Size();
    if (read < connection.requestBytes) connection.received.Drop(connection.requestBytes - read);
    if (stream.Transferred() > kTrimAfterBytes) malloc_trim(0);
    return ok && !closed && !last;
  }
};

std::string WholeAnswer(std::string_view status, std::string_view contentType,
                        std::string_view headers, std::string_view body) {
  std::string answer = "HTTP/1.1 ";
  answer.append(status).append("\r\nContent-Type: ").append(contentType);
  answer.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  answer.append("\r\nConnection: close\r\n").append(headers).append("\r\n").append(body);
  return answer;
}

GatedServer::GatedServer(GateLimits limits, TlsContext tls, GateAnswers answers)
    : tls_(std::move(tls)),
      gate_(std::make_unique<Gate>(*this, limits, tls_.get(), std::move(answers))) {
  // The accept thread only hands connections over: the gate does the rest.
  struct HandOver final : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };
  new_task_queue = [] { return new HandOver; };
  // A body over the limit is refused before the client sends it.
  set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value<std::uint64_t>("Content-Length") > payload_max_length_) {
          response.status = 413;
          return 413;
        }
        return 100;
      });
}

GatedServer::~GatedServer() {
  StopGate();
}

void GatedServer::StartGate() {
  gate_->maxBodyBytes = payload_max_length_;
  // cpp-httplib listens with a backlog of 5: a burst of clients connecting at
  // once would have SYNs dropped and retried a second later.
  ::listen(svr_sock_, SOMAXCONN);
  gate_->Start();
}

void GatedServer::StopGate() {
  gate_->Stop();
}

bool GatedServer::DrainGate(std::chrono::milliseconds limit) {
  return gate_->Drain(std::chrono::steady_clock::now() + limit);
}

GateStats GatedServer::Stats() const {
  GateStats stats;
  stats.connections = gate_->open.load(std::memory_order_relaxed);
  stats.busyWorkers = gate_->busy.load(std::memory_order_relaxed);
  stats.workers = std::max(1, gate_->limits.workers);
  stats.bodyBytesHeld = gate_->bodiesHeld.load(std::memory_order_relaxed);
  stats.bodyBudget = gate_->limits.bodyBudget;
  stats.bodiesRefused = gate_->refusedBodies.load(std::memory_order_relaxed);
  return stats;
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_->Accept(sock);
  return true;
}

}  // namespace kiv::portal
