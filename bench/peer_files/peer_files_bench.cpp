// One shared file read by a group member, in one run, three ways:
//
//  - through the peer-files host: two peer hosts on 127.0.0.1, the member
//    asks for "peerfile:" reads the way App does (a stream handle, chunk by
//    chunk), the sharing host's App grants the file once;
//  - the same bytes on a raw endpoint stream: one QUIC stream between two
//    bare endpoints, the server reading the file in 1 MiB pieces;
//  - the reference: curl downloading the same file from nginx on loopback
//    (given as a URL; bench/peer_files/compare_with_nginx sets it up).
//
//   peer_files_bench FILE [REFERENCE_URL]
//
// Prints MB/s (10^6 bytes a second, the median of three reads each) and the
// ratios of the peer-files host to the other two.
#include "native/peer_endpoint/endpoint.h"
#include "native/tavro_p2p_core/runtime.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "player/corelib/tavro_player_p2p/hls_stream_handle.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace rt = tavro_p2p::core::runtime::imp;
using namespace tavro_p2p;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRuns = 3;
constexpr std::size_t kPiece = 1u << 20;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string base64url(const std::string& text) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) out += digits[(acc >> (bits -= 6)) & 63];
  }
  if (bits > 0) out += digits[(acc << (6 - bits)) & 63];
  return out;
}

// ---------------------------------------------------------------- through the peer-files host

// The sharing host's App: every grant question is answered with the file.
asio::awaitable<void> grant_everything(std::shared_ptr<P2pHost> host, std::string file) {
  for (;;) {
    auto next = host->grant_requests->receiver.receive();
    auto question = co_await std::move(next);
    if (!question) co_return;
    GrantAnswer answer{GrantAnswer::Kind::Granted, {file, {}}};
    host->grant_resolver->respond(question->request_id, std::move(answer));
  }
}

asio::awaitable<std::uint64_t> read_through_handle(std::shared_ptr<P2pHost> asker, std::string target,
                                                   bridge::BridgeHlsRequest request) {
  auto open = bridge::p2p_host_open_hls_stream(asker, std::move(target), std::move(request));
  std::shared_ptr<HlsStreamHandle> handle = co_await std::move(open);
  if (handle->head.status != 200) throw std::runtime_error("status " + std::to_string(handle->head.status));
  std::uint64_t bytes = 0;
  for (;;) {
    auto next = bridge::hls_stream_handle_next_chunk(handle);
    auto chunk = co_await std::move(next);
    if (!chunk) break;
    bytes += chunk->size();
  }
  co_return bytes;
}

std::optional<double> run_peer_files(const std::string& file, std::uint64_t size) {
  auto [target, target_id] = bridge::p2p_host_init({}, std::nullopt);
  auto [asker, asker_id] = bridge::p2p_host_init({}, std::nullopt);
  const std::string addr = rt::block_on(bridge::p2p_host_get_node_addr(target));
  try {
    rt::block_on(bridge::p2p_host_dial(asker, addr));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer-files host: dial failed: %s\n", e.what());
    return std::nullopt;
  }
  bridge::p2p_host_set_peer_files_members(target, {asker_id});
  asio::co_spawn(rt::executor(), grant_everything(target, file), asio::detached);
  const std::string name = std::filesystem::path(file).filename().string();
  std::vector<double> rates;
  for (int i = 0; i < kRuns; ++i) {
    bridge::BridgeHlsRequest request{"peerfile:bench", base64url("/" + name), std::nullopt, std::nullopt, std::nullopt};
    const auto start = Clock::now();
    std::uint64_t got = 0;
    try {
      got = rt::block_on(read_through_handle(asker, target_id, std::move(request)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "peer-files host: read failed: %s\n", e.what());
      return std::nullopt;
    }
    const double s = seconds_since(start);
    if (got != size) {
      std::fprintf(stderr, "peer-files host: %llu of %llu bytes\n", static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(size));
      return std::nullopt;
    }
    rates.push_back(double(size) / s / 1e6);
  }
  rt::block_on(asker->host->shutdown());
  rt::block_on(target->host->shutdown());
  return median(rates);
}

// ---------------------------------------------------------------- raw endpoint stream

const std::string kAlpn = "/tavro-bench/1";

asio::awaitable<void> send_file(Endpoint server, std::string file) {
  try {
    for (;;) {
      Incoming in = co_await server.async_accept(asio::use_awaitable);
      Connection c = co_await in.async_accept(asio::use_awaitable);
      for (;;) {
        BiStream bi = co_await c.async_accept_bi(asio::use_awaitable);
        co_await bi.recv.async_read_to_end(16, asio::use_awaitable);
        const int fd = ::open(file.c_str(), O_RDONLY);
        Bytes piece(kPiece);
        for (;;) {
          const ssize_t n = ::read(fd, piece.data(), piece.size());
          if (n <= 0) break;
          co_await bi.send.async_write(asio::buffer(piece.data(), std::size_t(n)), asio::use_awaitable);
        }
        ::close(fd);
        bi.send.finish();
      }
    }
  } catch (const PeerError&) {
  }
}

asio::awaitable<std::uint64_t> receive_all(Connection c) {
  BiStream bi = co_await c.async_open_bi(asio::use_awaitable);
  Bytes ask{'g', 'o'};
  co_await bi.send.async_write(asio::buffer(ask), asio::use_awaitable);
  bi.send.finish();
  Bytes piece(kPiece);
  std::uint64_t bytes = 0;
  for (;;) {
    const std::size_t n = co_await bi.recv.async_read_some(asio::buffer(piece), asio::use_awaitable);
    if (n == 0) break;
    bytes += n;
  }
  co_return bytes;
}

std::optional<double> run_raw(const std::string& file, std::uint64_t size) {
  EndpointConfig config;
  config.alpns = {kAlpn};
  config.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  config.loopback_only = true;
  Endpoint server = Endpoint::bind(rt::executor(), config);
  config.secret_key = SecretKey::generate();
  Endpoint client = Endpoint::bind(rt::executor(), config);
  asio::co_spawn(rt::executor(), send_file(server, file), asio::detached);
  EndpointAddr target{server.id(), {}};
  target.addrs.insert(server.local_endpoint());
  std::optional<double> result;
  try {
    Connection c = client.async_connect(target, kAlpn, asio::use_future).get();
    std::vector<double> rates;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = Clock::now();
      const std::uint64_t got = asio::co_spawn(rt::executor(), receive_all(c), asio::use_future).get();
      const double s = seconds_since(start);
      if (got != size) throw std::runtime_error("short stream");
      rates.push_back(double(size) / s / 1e6);
    }
    c.close(0, "done");
    result = median(rates);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw endpoint stream: %s\n", e.what());
  }
  client.async_close(asio::use_future).wait();
  server.async_close(asio::use_future).wait();
  return result;
}

// ---------------------------------------------------------------- curl over nginx

std::optional<double> run_curl(const std::string& url, std::uint64_t size) {
  std::vector<double> rates;
  for (int i = 0; i < kRuns; ++i) {
    const std::string command = "curl -s -o /dev/null -w '%{size_download} %{time_total}' '" + url + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    unsigned long long got = 0;
    double seconds = 0;
    const int fields = std::fscanf(p, "%llu %lf", &got, &seconds);
    if (::pclose(p) != 0 || fields != 2 || got != size || seconds <= 0) return std::nullopt;
    rates.push_back(double(size) / seconds / 1e6);
  }
  return median(rates);
}

void print(const char* name, const std::optional<double>& rate) {
  if (rate) std::printf("%-32s %10.1f MB/s\n", name, *rate);
  else std::printf("%-32s %10s\n", name, "failed");
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peer_files_bench FILE [REFERENCE_URL]\n");
    return 2;
  }
  const std::string file = std::filesystem::absolute(argv[1]).string();
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 2;
  }
  std::printf("%llu bytes, median of %d reads each\n", static_cast<unsigned long long>(size), kRuns);
  const auto hosted = run_peer_files(file, size);
  print("peer-files host (stream handle)", hosted);
  const auto raw = run_raw(file, size);
  print("raw endpoint stream", raw);
  std::optional<double> reference;
  if (argc > 2) {
    reference = run_curl(argv[2], size);
    print("curl over nginx (loopback)", reference);
  }
  if (hosted && raw) std::printf("%-32s %10.2f\n", "ratio to the raw stream", *hosted / *raw);
  if (hosted && reference) std::printf("%-32s %10.2f\n", "ratio to curl over nginx", *hosted / *reference);
  return hosted && raw ? 0 : 1;
}
