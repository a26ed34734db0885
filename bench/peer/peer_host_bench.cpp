// Requests through two peer hosts on 127.0.0.1, next to the same bytes over
// raw endpoint streams, in one run:
//
//  - 1,000 Ping round trips (answered by the answering host's core) and
//    1,000 PeerSync round trips of a 4 KiB request (handed to the answering
//    side's app as an event and answered through send_response), one after
//    the other on one connection;
//  - the same request and answer sizes over two bare endpoints on the same
//    runtime, one stream per request, the answer written by the accepting
//    side as soon as the request is read.
//
// Prints p50/p99/mean in microseconds and the host-to-raw p50 ratio; the
// difference is what the hosts add (command queue, request registry, event
// hand-over and answer lookup).
//
//   peer_host_bench [requests]     (default 1000)
#include "native/tavro_p2p_core/envelope.h"
#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/runtime.h"
#include "bench/peer/round_trip_stats.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

namespace {

using tavro_bench::mean;
using tavro_bench::percentile;

namespace asio = boost::asio;
using namespace tavro_p2p;
using namespace tavro_p2p::core;
using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSyncBytes = 4096;

double micros_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// A Sync request whose encoding is exactly kSyncBytes.
TavroRequest sync_request() {
  auto make = [](std::size_t n) {
    PeerSyncRequest::Sync s;
    s.auth_proof = std::string(n, 'p');
    s.since_landed_ms = 1;
    return TavroRequest{TavroRequest::PeerSync{PeerSyncRequest{std::move(s)}}};
  };
  std::size_t n = kSyncBytes / 2;
  while (encode_request(make(n)).size() < kSyncBytes) ++n;
  return make(n);
}

TavroResponse sync_answer() {
  PeerSyncResponse::SyncAck ack;
  ack.peer_now_ms = 1;
  return TavroResponse{TavroResponse::PeerSync{PeerSyncResponse{std::move(ack)}}};
}

// The answering app: every inbound PeerSync gets its SyncAck.
awaitable<void> answer_syncs(std::shared_ptr<Host> host) {
  auto events = host->events();
  auto permit = co_await events->mutex.lock();
  for (;;) {
    auto next = events->receiver.receive();
    auto event = co_await std::move(next);
    if (!event) co_return;
    if (auto* in = std::get_if<Event::InboundRequest>(&event->value)) {
      auto answered = host->send_response(in->request_id, sync_answer());
      co_await std::move(answered);
    }
  }
}

awaitable<std::vector<double>> host_round_trips(std::shared_ptr<Host> host, std::string peer, TavroRequest request,
                                                int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    auto asked = host->send_request(peer, request);
    ResponseResult r = co_await std::move(asked);
    if (!std::holds_alternative<TavroResponse>(r)) throw std::runtime_error("request failed: " + std::get<std::string>(r));
    out.push_back(micros_since(t));
  }
  co_return out;
}

// Bare endpoints: the accepting side reads each request and answers with
// the byte count the request names in its first two bytes.
awaitable<void> answer_raw(Endpoint server) {
  Incoming in = co_await server.async_accept(use_awaitable);
  Connection c = co_await in.async_accept(use_awaitable);
  for (;;) {
    BiStream s = co_await c.async_accept_bi(use_awaitable);
    auto request = co_await s.recv.async_read_to_end(65536, use_awaitable);
    std::size_t n = request.size() >= 2 ? (std::size_t{request[0]} << 8) | request[1] : 0;
    std::vector<std::uint8_t> answer(n, 0x5a);
    co_await s.send.async_write(asio::buffer(answer), use_awaitable);
    s.send.finish();
  }
}

awaitable<std::vector<double>> raw_round_trips(Connection c, std::size_t request_bytes, std::size_t answer_bytes,
                                               int n) {
  std::vector<std::uint8_t> request(request_bytes, 0x33);
  request[0] = static_cast<std::uint8_t>(answer_bytes >> 8);
  request[1] = static_cast<std::uint8_t>(answer_bytes);
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    BiStream s = co_await c.async_open_bi(use_awaitable);
    co_await s.send.async_write(asio::buffer(request), use_awaitable);
    s.send.finish();
    auto answer = co_await s.recv.async_read_to_end(65536, use_awaitable);
    if (answer.size() != answer_bytes) throw std::runtime_error("short answer");
    out.push_back(micros_since(t));
  }
  co_return out;
}

Endpoint bind_loopback() {
  EndpointConfig cfg;
  cfg.alpns = {std::string(kAlpn)};
  cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  cfg.loopback_only = true;
  return Endpoint::bind(runtime::imp::executor(), cfg);
}

template <class T> T run(awaitable<T> work) {
  auto f = asio::co_spawn(runtime::imp::executor(), std::move(work), asio::use_future);
  return f.get();
}

void print_row(const char* name, const std::vector<double>& v) {
  std::printf("  %-36s %8.0f %8.0f %8.0f\n", name, percentile(v, 0.5), percentile(v, 0.99), mean(v));
}

} // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::stoi(argv[1]) : 1000;
  const TavroRequest ping{TavroRequest::Ping{}};
  const TavroRequest sync = sync_request();
  const std::size_t ping_in = encode_request(ping).size();
  const std::size_t pong_out = encode_response(TavroResponse{TavroResponse::Pong{}}).size();
  const std::size_t sync_in = encode_request(sync).size();
  const std::size_t sync_out = encode_response(sync_answer()).size();

  // Two hosts without relays (they become ready after the relay wait), one
  // connection dialled by address.
  HostTimings timings;
  timings.relay_wait = std::chrono::milliseconds(200);
  HostConfig config;
  auto asker = Host::create(config, timings);
  auto answerer = Host::create(config, timings);
  asio::co_spawn(runtime::imp::executor(), answer_syncs(answerer), asio::detached);
  const std::string answerer_addr = blocking::get_node_addr(*answerer);
  blocking::get_node_addr(*asker);
  if (auto failed = blocking::dial(*asker, answerer_addr)) {
    std::fprintf(stderr, "dial failed: %s\n", failed->c_str());
    return 1;
  }

  Endpoint server = bind_loopback();
  Endpoint client = bind_loopback();
  asio::co_spawn(runtime::imp::executor(), answer_raw(server), asio::detached);
  Connection raw = run([](Endpoint client, EndpointAddr to) -> awaitable<Connection> {
    Connection c = co_await client.async_connect(to, std::string(kAlpn), use_awaitable);
    co_return c;
  }(client, server.addr()));

  // Warm both paths, then measure them in turns.
  run(host_round_trips(asker, answerer->node_id(), ping, 50));
  run(raw_round_trips(raw, ping_in, pong_out, 50));
  auto host_ping = run(host_round_trips(asker, answerer->node_id(), ping, n));
  auto raw_ping = run(raw_round_trips(raw, ping_in, pong_out, n));
  auto host_sync = run(host_round_trips(asker, answerer->node_id(), sync, n));
  auto raw_sync = run(raw_round_trips(raw, sync_in, sync_out, n));

  std::printf("%d round trips, one at a time on one connection, 127.0.0.1 (us)     p50      p99     mean\n", n);
  std::printf(" Ping (%zu bytes in, %zu out)\n", ping_in, pong_out);
  print_row("peer hosts, answered by the core", host_ping);
  print_row("raw endpoint streams, same sizes", raw_ping);
  std::printf(" PeerSync (%zu bytes in, %zu out)\n", sync_in, sync_out);
  print_row("peer hosts, answered by the app", host_sync);
  print_row("raw endpoint streams, same sizes", raw_sync);
  std::printf("\n  p50 ratio hosts / raw: Ping %.2f, PeerSync %.2f\n", percentile(host_ping, 0.5) / percentile(raw_ping, 0.5),
              percentile(host_sync, 0.5) / percentile(raw_sync, 0.5));

  raw.close(0, "done");
  client.async_close(asio::use_future).wait();
  server.async_close(asio::use_future).wait();
  blocking::shutdown(*asker);
  blocking::shutdown(*answerer);
  return 0;
}
