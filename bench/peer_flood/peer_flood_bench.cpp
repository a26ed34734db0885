// The peer endpoint under a flood: one sender (127.0.0.2) sends datagrams
// shaped as QUIC Initials (long header, version 1, a new random 16-byte
// connection id each, 1,200 bytes, the rest random, so nothing decrypts) at
// a fixed rate, while another address dials again and again. For each rate,
// printed: the datagrams that left, the CPU the server used (share of one
// core) and the honest dials' times (p50, max) and failures. Rate 0 is the
// run without a flood.
//
// Ours: the endpoint's thread, dialled by an endpoint on 127.0.0.3 (the
// time to a connection). The reference, in the same run: ngtcp2's example
// server (gtlsserver, package ngtcp2-server) under the same flood, its whole
// process, fetched from by its example client (gtlsclient, one 64-byte file
// a run: process start, handshake and fetch).
//
//   peer_flood_bench [seconds per rate] [rate ...]   (default 4; 0 20000 63000 80000)
//
// Everything stays on 127.0.0.0/8.
#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/test_relay_process.h"
#include "bench/peer/child_process.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace tavro_p2p;
using Clock = std::chrono::steady_clock;

const std::string kAlpn = "/tavro/1.0.0";
constexpr std::size_t kDatagram = 1200;
constexpr int kBatch = 32;

double thread_cpu_seconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One Initial-shaped datagram that opens nothing: long header, Initial,
// version 1, 16-byte connection ids drawn anew, no token, a length that
// covers the rest, random bytes where the protected payload would be.
void fill_initial(std::vector<std::uint8_t>& d, std::mt19937_64& rng) {
  for (auto& b : d) b = std::uint8_t(rng());
  std::size_t at = 0;
  d[at++] = 0xc3;  // long header, fixed bit, Initial, 4-byte packet number
  d[at++] = 0;
  d[at++] = 0;
  d[at++] = 0;
  d[at++] = 1;
  d[at++] = 16;
  at += 16;  // destination connection id: the random bytes already there
  d[at++] = 16;
  at += 16;
  d[at++] = 0;  // no token
  const std::size_t rest = d.size() - at - 2;
  d[at++] = std::uint8_t(0x40 | (rest >> 8));
  d[at++] = std::uint8_t(rest & 0xff);
}

// Sends Initial-shaped garbage from 127.0.0.2 to `target` at `rate` a second
// until `stop`; counts what left.
void flood(sockaddr_in target, int rate, const std::atomic<bool>& stop, std::atomic<long>& sent) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = inet_addr("127.0.0.2");
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    std::fprintf(stderr, "flood: cannot bind 127.0.0.2\n");
    if (fd >= 0) ::close(fd);
    return;
  }
  std::mt19937_64 rng(42);
  std::vector<std::vector<std::uint8_t>> bufs(kBatch, std::vector<std::uint8_t>(kDatagram));
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  const auto start = Clock::now();
  long total = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long due = long(elapsed * rate);
    if (total >= due) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const int n = int(std::min<long>(kBatch, due - total));
    for (int i = 0; i < n; ++i) {
      fill_initial(bufs[i], rng);
      iov[i] = {bufs[i].data(), bufs[i].size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &target;
      msgs[i].msg_hdr.msg_namelen = sizeof target;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int out = ::sendmmsg(fd, msgs.data(), unsigned(n), 0);
    if (out > 0) total += out;
    else total += n;  // a full buffer drops them; the rate is what was tried
    sent.fetch_add(out > 0 ? out : 0, std::memory_order_relaxed);
  }
  ::close(fd);
}

struct Figures {
  long sent = 0;
  double cpu = 0;  // share of one core
  std::vector<double> dials_ms;
  int failed = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Completes one incoming handshake and holds the connection until the
// dialler closes it (it opens no stream), so only one side closes.
asio::awaitable<void> accept_one(Incoming in) {
  try {
    Connection c = co_await in.async_accept(asio::use_awaitable);
    co_await c.async_accept_bi(asio::use_awaitable);
  } catch (...) {
  }
}

asio::awaitable<void> serve(Endpoint server) {
  const auto ex = co_await asio::this_coro::executor;
  for (;;) {
    Incoming in = co_await server.async_accept(asio::use_awaitable);
    asio::co_spawn(ex, accept_one(std::move(in)), asio::detached);
  }
}

// Floods `port` on 127.0.0.1 at `rate` while `dial` is run again and again
// for `seconds`; `cpu` is the server's CPU seconds so far.
Figures measure(std::uint16_t port, int rate, double seconds, const std::function<double()>& cpu,
                const std::function<std::optional<double>()>& dial) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = inet_addr("127.0.0.1");
  target.sin_port = htons(port);
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flooder;
  if (rate > 0) flooder = std::thread([&] { flood(target, rate, stop, sent); });
  // The flood settles before anything is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Figures f;
  const long sent_at = sent.load();
  const double cpu_at = cpu();
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    if (const auto ms = dial())
      f.dials_ms.push_back(*ms);
    else
      ++f.failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.cpu = (cpu() - cpu_at) / wall;
  f.sent = long(double(sent.load() - sent_at) / wall);
  stop = true;
  if (flooder.joinable()) flooder.join();
  return f;
}

Figures run_ours(int rate, double seconds) {
  asio::io_context server_ioc;
  auto server_guard = asio::make_work_guard(server_ioc);
  EndpointConfig scfg;
  scfg.alpns = {kAlpn};
  scfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  scfg.loopback_only = true;
  Endpoint server = Endpoint::bind(server_ioc.get_executor(), scfg);
  asio::co_spawn(server_ioc, serve(server), asio::detached);
  std::thread server_thread([&] { server_ioc.run(); });

  asio::io_context client_ioc;
  auto client_guard = asio::make_work_guard(client_ioc);
  std::thread client_thread([&] { client_ioc.run(); });
  EndpointConfig ccfg;
  ccfg.alpns = {kAlpn};
  ccfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.3"), 0);
  ccfg.loopback_only = true;
  ccfg.handshake_timeout = std::chrono::milliseconds(5000);
  Endpoint client = Endpoint::bind(client_ioc.get_executor(), ccfg);

  const EndpointAddr addr{server.id(), {server.local_endpoint()}};
  const Figures f = measure(
      server.local_endpoint().port(), rate, seconds, [&] { return thread_cpu_seconds(server_thread.native_handle()); },
      [&]() -> std::optional<double> {
        const auto t = Clock::now();
        try {
          Connection c = client.async_connect(addr, kAlpn, asio::use_future).get();
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
          c.close(0, "done");
          return ms;
        } catch (...) {
          return std::nullopt;
        }
      });

  client.async_close(asio::use_future).wait();
  server.async_close(asio::use_future).wait();
  client_guard.reset();
  server_guard.reset();
  client_ioc.stop();
  server_ioc.stop();
  client_thread.join();
  server_thread.join();
  return f;
}

// User and system CPU seconds of a process so far.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::uint16_t free_udp_port() {
  asio::io_context ioc;
  asio::ip::udp::socket s(ioc, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

std::optional<Figures> run_reference(const std::filesystem::path& dir, int rate, double seconds) {
  const std::uint16_t port = free_udp_port();
  tavro_bench::Child server({"gtlsserver", "-q", "-d", (dir / "htdocs").string(), "127.0.0.1", std::to_string(port),
                             (dir / "key.pem").string(), (dir / "cert.pem").string()},
                            dir / "gtlsserver.log");
  if (!server.started()) return std::nullopt;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/small.bin";
  const auto fetch = [&]() -> std::optional<double> {
    const auto t = Clock::now();
    const int status = tavro_p2p::test::run({"gtlsclient", "-q", "--exit-on-all-streams-close",
                                             "--handshake-timeout=5s", "127.0.0.1", std::to_string(port), url});
    if (status != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  // Up once it answers.
  bool up = false;
  for (int i = 0; i < 20 && !up; ++i) {
    up = fetch().has_value();
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up) return std::nullopt;
  return measure(port, rate, seconds, [&] { return process_cpu_seconds(server.pid()); }, fetch);
}

void print_row(const char* who, int rate, const Figures& f) {
  std::printf("%-10s %-10d %-10ld %-8s %-9s %-9s %-6zu %d\n", who, rate, f.sent,
              (std::to_string(int(f.cpu * 100 + 0.5)) + " %").c_str(),
              (std::to_string(int(percentile(f.dials_ms, 0.5) + 0.5)) + " ms").c_str(),
              (std::to_string(int(percentile(f.dials_ms, 1.0) + 0.5)) + " ms").c_str(), f.dials_ms.size(), f.failed);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  std::vector<int> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
  if (rates.empty()) rates = {0, 20000, 63000, 80000};

  const auto dir = std::filesystem::temp_directory_path() / ("tavro-peer-flood-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "htdocs");
  std::ofstream(dir / "htdocs" / "small.bin") << std::string(64, 'z');
  const bool reference = tavro_p2p::test::make_test_certificate(dir, "127.0.0.1");

  std::printf("%-10s %-10s %-10s %-8s %-9s %-9s %-6s %s\n", "server", "flood/s", "sent/s", "CPU", "dial p50",
              "dial max", "dials", "failed");
  for (int rate : rates) {
    print_row("ours", rate, run_ours(rate, seconds));
    const std::optional<Figures> ref = reference ? run_reference(dir, rate, seconds) : std::nullopt;
    if (ref)
      print_row("gtlsserver", rate, *ref);
    else
      std::printf("%-10s %-10d (cannot run: packages ngtcp2-server, ngtcp2-client and openssl)\n", "gtlsserver", rate);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
