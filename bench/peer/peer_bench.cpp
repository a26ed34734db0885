// Peer endpoint over loopback, next to the QUIC example programs that ship
// with ngtcp2 (Debian's ngtcp2-server / ngtcp2-client: gtlsserver and
// gtlsclient, HTTP/3 over the same QUIC library), in one run:
//
//  - throughput of one stream carrying the same byte count: our endpoints
//    direct over 127.0.0.1, our endpoints through a local tavro-relay (one
//    on ::1, one on 127.0.0.1, so there is no direct path to switch to),
//    and gtlsclient downloading a file of that size from gtlsserver;
//  - round trip of 1,000 small request/response streams, one after the
//    other on one connection: p50/p99 for ours (direct and relayed) as our
//    client sees them; for the example programs, which time no request,
//    p50/p99 on the wire (loopback capture, needs CAP_NET_RAW) and the mean
//    from their wall time; the ratio compares p50 to p50. Ours also count
//    the handlers the executor ran per request (both ends share it): each
//    one is a pass through the scheduler.
//
// The direct figures (ours and the reference's) are taken in rounds that
// alternate which side goes first, so both see the same load; each figure is
// the median round's, and the ratios compare the medians.
//
// The throughput ratio is printed with its spread over the rounds (each
// round's ours / reference), with the reference's own figure and the
// machine's load at the start and the end.
//
//   peer_bench [MiB for direct] [MiB for relayed] [rounds]   (default 1024, 64, 5)
//
// One transfer alone, for the benchmarks that take our endpoint on the same
// link as their reference (prints "moved <bytes> <seconds>"):
//
//   peer_bench --transfer MiB [--relay URL --ca FILE --probe-port N]
#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/test_relay_process.h"
#include "bench/peer/bench_figures.h"
#include "bench/peer/child_process.h"
#include "bench/peer/loopback_capture.h"
#include "bench/peer/round_trip_stats.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace {

using tavro_bench::Child;
using tavro_bench::mean;
using tavro_bench::percentile;

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace tavro_p2p;
using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const std::string kAlpn = "/tavro/1.0.0";
constexpr std::size_t kSmall = 64;  // request and answer size of the round-trip test
constexpr int kRequests = 1000;
constexpr std::size_t kChunk = 1u << 20;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return b;
}

// Answers every stream: a request of kSmall bytes gets kSmall bytes back; a
// request "bulk" gets `bulk` bytes of the pattern.
awaitable<void> serve_connection(Connection c, std::shared_ptr<const Bytes> chunk, std::uint64_t bulk) {
  try {
    for (;;) {
      BiStream bi = co_await c.async_accept_bi(use_awaitable);
      Bytes req = co_await bi.recv.async_read_to_end(1024, use_awaitable);
      if (req == Bytes{'b', 'u', 'l', 'k'}) {
        for (std::uint64_t sent = 0; sent < bulk;) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), bulk - sent));
          co_await bi.send.async_write(asio::buffer(chunk->data(), n), use_awaitable);
          sent += n;
        }
      } else {
        co_await bi.send.async_write(asio::buffer(req), use_awaitable);
      }
      bi.send.finish();
    }
  } catch (const PeerError&) {
  }
}

awaitable<void> serve(Endpoint server, std::shared_ptr<const Bytes> chunk, std::uint64_t bulk) {
  auto ex = co_await asio::this_coro::executor;
  try {
    for (;;) {
      Incoming in = co_await server.async_accept(use_awaitable);
      Connection c = co_await in.async_accept(use_awaitable);
      asio::co_spawn(ex, serve_connection(c, chunk, bulk), asio::detached);
    }
  } catch (const PeerError&) {
  }
}

struct OurFigures {
  double seconds = -1; // connect + transfer
  std::uint64_t bytes = 0;
  std::vector<double> rtt_us;
  double passes_per_request = 0; // handlers run by the executor, both ends
  std::string error;
};

// A path of the connection other than the one measured, if any.
std::optional<std::string> other_path(const Connection& c, bool relayed) {
  for (const auto& p : c.paths())
    if (p.remote.kind() != (relayed ? TransportAddr::Kind::Relay : TransportAddr::Kind::Ip)) return p.remote.to_string();
  return std::nullopt;
}

awaitable<OurFigures> run_client(Endpoint client, EndpointAddr target, const std::atomic<std::size_t>& passes) {
  OurFigures f;
  try {
    auto start = Clock::now();
    Connection c = co_await client.async_connect(target, kAlpn, use_awaitable);
    BiStream bi = co_await c.async_open_bi(use_awaitable);
    Bytes req{'b', 'u', 'l', 'k'};
    co_await bi.send.async_write(asio::buffer(req), use_awaitable);
    bi.send.finish();
    Bytes buf(kChunk);
    for (;;) {
      std::size_t n = co_await bi.recv.async_read_some(asio::buffer(buf), use_awaitable);
      if (n == 0) break;
      f.bytes += n;
    }
    f.seconds = seconds_since(start);
    if (auto wrong = other_path(c, target.relay_url().has_value())) f.error = "the connection used " + *wrong;
    Bytes small(kSmall, 0x5a);
    const std::size_t passes_before = passes.load();
    for (int i = 0; i < kRequests; ++i) {
      auto t = Clock::now();
      BiStream s = co_await c.async_open_bi(use_awaitable);
      co_await s.send.async_write(asio::buffer(small), use_awaitable);
      s.send.finish();
      Bytes answer = co_await s.recv.async_read_to_end(1024, use_awaitable);
      if (answer.size() != kSmall) throw std::runtime_error("short answer");
      f.rtt_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    f.passes_per_request = static_cast<double>(passes.load() - passes_before) / kRequests;
    if (auto wrong = other_path(c, target.relay_url().has_value())) f.error = "the connection used " + *wrong;
    c.close(0, "done");
  } catch (const std::exception& e) {
    f.error = e.what();
  }
  co_return f;
}

struct RelayOptions {
  RelayUrl url;
  std::string ca_file;
  std::uint16_t probe_port;
};

Endpoint make_endpoint(asio::io_context& ioc, const std::optional<RelayOptions>& relay, const char* ip) {
  EndpointConfig cfg;
  cfg.alpns = {kAlpn};
  cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address(ip), 0);
  cfg.loopback_only = true;
  if (relay) {
    cfg.relay_mode.kind = RelayMode::Kind::Custom;
    cfg.relay_mode.relays = {relay->url};
    cfg.relay_ca_files = {relay->ca_file};
    cfg.relay_probe_port = relay->probe_port;
  }
  return Endpoint::bind(ioc.get_executor(), cfg);
}

OurFigures run_ours(std::uint64_t bytes, const std::optional<RelayOptions>& relay) {
  asio::io_context ioc;
  auto guard = asio::make_work_guard(ioc);
  std::vector<std::thread> threads;
  std::atomic<std::size_t> passes{0};
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] {
      while (ioc.run_one()) passes.fetch_add(1, std::memory_order_relaxed);
    });
  OurFigures f;
  {
    // Relayed: the server's socket is IPv6 loopback only and the client's
    // IPv4 only, so the candidate exchange finds no direct path and every
    // byte crosses the relay.
    Endpoint server = make_endpoint(ioc, relay, relay ? "::1" : "127.0.0.1");
    Endpoint client = make_endpoint(ioc, relay, "127.0.0.1");
    EndpointAddr target{server.id(), {}};
    if (relay) {
      // Relay only: the dialled address names no direct address.
      auto online = [](Endpoint& e) {
        auto w = e.async_wait_online(asio::use_future);
        return w.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      };
      if (!online(server) || !online(client)) {
        f.error = "endpoints did not reach the relay";
      }
      target.addrs.insert(relay->url);
    } else {
      target.addrs.insert(server.local_endpoint());
    }
    if (f.error.empty()) {
      auto chunk = std::make_shared<const Bytes>(pattern(kChunk));
      asio::co_spawn(ioc, serve(server, chunk, bytes), asio::detached);
      auto done = asio::co_spawn(ioc, run_client(client, target, passes), asio::use_future);
      if (done.wait_for(std::chrono::minutes(5)) == std::future_status::ready)
        f = done.get();
      else
        f.error = "timed out";
    }
    client.async_close(asio::use_future).wait();
    server.async_close(asio::use_future).wait();
  }
  guard.reset();
  ioc.stop();
  for (auto& t : threads) t.join();
  return f;
}

std::uint16_t free_udp_port() {
  asio::io_context ioc;
  asio::ip::udp::socket s(ioc, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

// Runs gtlsclient for `requests` requests of `uri` and returns its wall time,
// or nullopt if it failed.
std::optional<double> run_reference_client(std::uint16_t port, const std::string& uri, int requests,
                                           const fs::path& download) {
  std::vector<std::string> args{"gtlsclient", "-q", "--exit-on-all-streams-close"};
  if (requests > 1) args.push_back("-n" + std::to_string(requests));
  if (!download.empty()) args.push_back("--download=" + download.string());
  for (std::string a : {std::string("127.0.0.1"), std::to_string(port), uri}) args.push_back(a);
  auto start = Clock::now();
  int status = test::run(args);
  double s = seconds_since(start);
  if (status != 0) return std::nullopt;
  return s;
}

struct ReferenceFigures {
  std::optional<double> seconds;      // one download of the bulk file
  std::uint64_t bytes = 0;
  std::optional<double> mean_rtt_us;  // per request, one at a time
  std::vector<double> wire_rtt_us;    // per request, on the wire
  std::string wire_error;
  std::string error;
};

// Each request's time on the wire, from the client's datagram carrying it to
// the server's datagram carrying the answer, as the loopback saw them. The
// example client sends nothing else that large in a series of small
// requests: its acknowledgements and its control stream's one-byte writes
// take 30-50 bytes, a request 55 or more; the server's answer (headers and
// 64 bytes) takes 100 or more, its handshake flights over 400.
std::vector<double> wire_round_trips(const std::vector<tavro_bench::Datagram>& seen) {
  std::vector<double> out;
  std::optional<double> request;
  for (const auto& d : seen) {
    if (d.to_port && d.payload >= 55 && d.payload < 400)
      request = d.at_us;
    else if (!d.to_port && d.payload >= 100 && d.payload < 400 && request) {
      out.push_back(d.at_us - *request);
      request.reset();
    }
  }
  return out;
}

ReferenceFigures run_reference(const fs::path& dir, std::uint64_t bytes) {
  ReferenceFigures r;
  auto docs = dir / "htdocs";
  fs::create_directories(docs);
  std::error_code size_ec;
  if (fs::file_size(docs / "bulk.bin", size_ec) != bytes) { // written once for all rounds
    auto chunk = pattern(kChunk);
    std::ofstream out(docs / "bulk.bin", std::ios::binary);
    for (std::uint64_t w = 0; w < bytes; w += chunk.size())
      out.write(reinterpret_cast<const char*>(chunk.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), bytes - w)));
    std::ofstream small(docs / "small.bin", std::ios::binary);
    small << std::string(kSmall, 'z');
  }
  // Downloads go to memory where there is a tmpfs, so no disk write is timed.
  fs::path down = fs::exists("/dev/shm") ? fs::path("/dev/shm") / dir.filename() : dir / "download";
  fs::create_directories(down);
  std::uint16_t port = free_udp_port();
  auto base = "https://127.0.0.1:" + std::to_string(port) + "/";
  // One stream at a time, so the request series runs one after the other
  // like ours.
  Child server({"gtlsserver", "-q", "--max-streams-bidi=1", "--max-window=64M", "--max-stream-window=16M",
                "-d", docs.string(), "127.0.0.1", std::to_string(port), (dir / "key.pem").string(),
                (dir / "cert.pem").string()},
               dir / "gtlsserver.log");
  if (!server.started()) {
    r.error = "gtlsserver cannot start (package ngtcp2-server)";
    return r;
  }
  std::optional<double> one;
  for (int i = 0; i < 20 && !one; ++i) {
    one = run_reference_client(port, base + "small.bin", 1, {});
    if (!one) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!one) {
    r.error = "gtlsclient cannot fetch from gtlsserver (package ngtcp2-client)";
    return r;
  }
  r.seconds = run_reference_client(port, base + "bulk.bin", 1, down);
  std::error_code ec;
  r.bytes = fs::file_size(down / "bulk.bin", ec);
  if (ec) r.bytes = 0;
  fs::remove_all(down, ec);
  // Mean per request: the run of N requests minus the run of one (process
  // start and handshake).
  one = run_reference_client(port, base + "small.bin", 1, {});
  tavro_bench::LoopbackCapture capture;
  r.wire_error = capture.start(port);
  auto many = run_reference_client(port, base + "small.bin", kRequests, {});
  r.wire_rtt_us = wire_round_trips(capture.stop());
  if (one && many) r.mean_rtt_us = (*many - *one) / (kRequests - 1) * 1e6;
  return r;
}

// The round whose figure (by `key`) is the median.
template <class T, class Key> const T& median_round(const std::vector<T>& rounds, Key key) {
  std::vector<const T*> order;
  for (const auto& r : rounds) order.push_back(&r);
  std::sort(order.begin(), order.end(), [&](const T* a, const T* b) { return key(*a) < key(*b); });
  return *order[(order.size() - 1) / 2];
}

void print_throughput(const char* name, std::uint64_t expected, std::uint64_t moved, double seconds,
                      const std::string& error) {
  if (!error.empty() || seconds <= 0) {
    std::printf("  %-34s %s\n", name, error.empty() ? "failed" : error.c_str());
    return;
  }
  double mib = static_cast<double>(moved) / (1 << 20);
  std::printf("  %-34s %8.0f MiB %8.2f s %9.1f MiB/s%s\n", name, mib, seconds, mib / seconds,
              moved == expected ? "" : "   (byte count differs!)");
}

void print_rtt(const char* name, const OurFigures& f) {
  if (!f.error.empty() || f.rtt_us.size() != kRequests) {
    std::printf("  %-34s %s\n", name, f.error.empty() ? "failed" : f.error.c_str());
    return;
  }
  std::printf("  %-34s %8.0f %8.0f %8.0f   (%.1f scheduler passes per request)\n", name, percentile(f.rtt_us, 0.5),
              percentile(f.rtt_us, 0.99), mean(f.rtt_us), f.passes_per_request);
}

} // namespace

// `--transfer MiB [--relay URL --ca FILE --probe-port N]`: one transfer of
// our endpoints, direct or through the given relay.
int transfer_only(int argc, char** argv) {
  std::uint64_t bytes = 0;
  std::optional<std::string> relay_url, ca_file;
  std::uint16_t probe_port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--transfer") bytes = std::stoull(value) << 20;
    else if (arg == "--relay") relay_url = value;
    else if (arg == "--ca") ca_file = value;
    else if (arg == "--probe-port") probe_port = static_cast<std::uint16_t>(std::stoul(value));
  }
  std::optional<RelayOptions> relay;
  if (relay_url) {
    auto url = RelayUrl::parse(*relay_url);
    if (!url || !ca_file) {
      std::fprintf(stderr, "--relay needs a relay URL and --ca\n");
      return 2;
    }
    relay = RelayOptions{*url, *ca_file, probe_port};
  }
  OurFigures f = run_ours(bytes, relay);
  if (!f.error.empty() || f.bytes != bytes) {
    std::fprintf(stderr, "transfer failed: %s\n", f.error.empty() ? "byte count differs" : f.error.c_str());
    return 1;
  }
  std::printf("moved %llu %.6f\n", static_cast<unsigned long long>(f.bytes), f.seconds);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--transfer") return transfer_only(argc, argv);
  std::uint64_t direct_bytes = (argc > 1 ? std::stoull(argv[1]) : 1024) << 20;
  std::uint64_t relay_bytes = (argc > 2 ? std::stoull(argv[2]) : 64) << 20;
  if (!std::getenv("TAVRO_BINARY_DIR")) setenv("TAVRO_BINARY_DIR", TAVRO_BINARY_DIR, 1);
  const std::string load_before = tavro_bench::machine_load();

  auto dir = fs::temp_directory_path() / ("tavro-peer-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (!test::make_test_certificate(dir, "127.0.0.1")) {
    std::fprintf(stderr, "openssl could not make a throw-away certificate\n");
    return 1;
  }

  std::printf("peer endpoint over 127.0.0.1, one stream, then %d requests of %zu bytes one at a time\n\n",
              kRequests, kSmall);
  const int rounds = std::max(1, argc > 3 ? std::stoi(argv[3]) : 5);
  std::vector<OurFigures> ours_rounds;
  std::vector<ReferenceFigures> ref_rounds;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours_rounds.push_back(run_ours(direct_bytes, std::nullopt));
      ref_rounds.push_back(run_reference(dir, direct_bytes));
    } else {
      ref_rounds.push_back(run_reference(dir, direct_bytes));
      ours_rounds.push_back(run_ours(direct_bytes, std::nullopt));
    }
  }
  const OurFigures& direct = median_round(ours_rounds, [](const OurFigures& f) {
    return f.error.empty() && !f.rtt_us.empty() ? percentile(f.rtt_us, 0.5) : 1e18;
  });
  const ReferenceFigures& ref = median_round(ref_rounds, [](const ReferenceFigures& r) {
    return r.wire_rtt_us.empty() ? (r.mean_rtt_us ? *r.mean_rtt_us : 1e18) : percentile(r.wire_rtt_us, 0.5);
  });
  // Throughput of the median round by time (the round of the median p50 may
  // differ).
  const OurFigures& direct_bulk = median_round(ours_rounds, [](const OurFigures& f) {
    return f.error.empty() && f.seconds > 0 ? f.seconds : 1e18;
  });
  const ReferenceFigures& ref_bulk = median_round(ref_rounds, [](const ReferenceFigures& r) {
    return r.seconds && r.error.empty() ? *r.seconds : 1e18;
  });
  OurFigures relayed;
  {
    test::RelayProcess relay(dir);
    RelayOptions opts{*RelayUrl::parse("https://127.0.0.1:" + std::to_string(relay.tcp_port())),
                      (dir / "cert.pem").string(), relay.udp_port()};
    relayed = run_ours(relay_bytes, opts);
  }

  std::printf("throughput (connect + one stream)       bytes     time         rate\n");
  print_throughput("tavro endpoint, direct", direct_bytes, direct_bulk.bytes, direct_bulk.seconds, direct_bulk.error);
  print_throughput("gtlsserver -> gtlsclient, direct", direct_bytes, ref_bulk.bytes, ref_bulk.seconds.value_or(-1),
                   ref_bulk.error);
  print_throughput("tavro endpoint, via tavro-relay", relay_bytes, relayed.bytes, relayed.seconds, relayed.error);
  std::printf("  %-34s n/a: the example programs speak QUIC to one UDP address;\n"
              "  %-34s they cannot reach a peer through the relay\n",
              "gtlsserver -> gtlsclient, relayed", "");
  {
    // Each round's rates side by side: the ratio's spread is that of rounds
    // that saw the same load.
    std::vector<double> ratios, reference_rates;
    for (std::size_t i = 0; i < ours_rounds.size() && i < ref_rounds.size(); ++i) {
      const auto& o = ours_rounds[i];
      const auto& r = ref_rounds[i];
      if (!o.error.empty() || o.seconds <= 0 || !r.seconds || !r.error.empty() || r.bytes != direct_bytes) continue;
      const double ref_rate = static_cast<double>(r.bytes) / (1 << 20) / *r.seconds;
      reference_rates.push_back(ref_rate);
      ratios.push_back(static_cast<double>(o.bytes) / (1 << 20) / o.seconds / ref_rate);
    }
    const auto ratio = tavro_bench::spread(ratios);
    const auto reference = tavro_bench::spread(reference_rates);
    if (!ratio.empty)
      std::printf("  direct ratio ours / reference: %.2f (%.2f-%.2f over %zu rounds; reference %.0f MiB/s, %.0f-%.0f)\n",
                  ratio.median, ratio.min, ratio.max, ratios.size(), reference.median, reference.min, reference.max);
  }

  std::printf("\nround trip of one small request stream (us)      p50      p99     mean\n");
  print_rtt("tavro endpoint, direct", direct);
  print_rtt("tavro endpoint, via tavro-relay", relayed);
  // The example client times nothing per request: its p50 and p99 are taken
  // on the wire (which leaves out its own work before and after each
  // request, so it is the stricter reference), its mean from its wall time.
  if (ref.mean_rtt_us && ref.wire_rtt_us.size() >= kRequests * 9 / 10) {
    std::printf("  %-34s %8.0f %8.0f %8.0f   (p50/p99 on the wire, %zu requests; mean from wall time)\n",
                "gtlsserver <- gtlsclient, direct", percentile(ref.wire_rtt_us, 0.5),
                percentile(ref.wire_rtt_us, 0.99), *ref.mean_rtt_us, ref.wire_rtt_us.size());
    const double p50 = percentile(ref.wire_rtt_us, 0.5);
    if (direct.error.empty())
      std::printf("  p50 ratio ours / reference: direct %.2f", percentile(direct.rtt_us, 0.5) / p50);
    if (relayed.error.empty()) std::printf(", via the relay %.2f", percentile(relayed.rtt_us, 0.5) / p50);
    std::printf("   (goal: direct at most 1.5)\n");
    std::printf("  p50 per round, ours / reference (us):");
    for (int round = 0; round < rounds; ++round) {
      const auto& o = ours_rounds[static_cast<std::size_t>(round)].rtt_us;
      const auto& r = ref_rounds[static_cast<std::size_t>(round)].wire_rtt_us;
      std::printf(" %.0f/%.0f", o.empty() ? 0.0 : percentile(o, 0.5), r.empty() ? 0.0 : percentile(r, 0.5));
    }
    std::printf("   (medians of %d alternating rounds)\n", rounds);
  } else if (ref.mean_rtt_us) {
    std::printf("  %-34s %8s %8s %8.0f   (mean only: %s)\n", "gtlsserver <- gtlsclient, direct", "-", "-",
                *ref.mean_rtt_us,
                ref.wire_error.empty() ? "requests not found on the wire" : ref.wire_error.c_str());
  } else {
    std::printf("  %-34s %s\n", "gtlsserver <- gtlsclient, direct", ref.error.empty() ? "failed" : ref.error.c_str());
  }

  std::printf("\nload: %s at the start, %s at the end\n", load_before.c_str(), tavro_bench::machine_load().c_str());

  std::error_code ec;
  fs::remove_all(dir, ec);
  bool ok = relayed.error.empty() && relayed.bytes == relay_bytes;
  for (const auto& f : ours_rounds) ok = ok && f.error.empty() && f.bytes == direct_bytes;
  return ok ? 0 : 1;
}
