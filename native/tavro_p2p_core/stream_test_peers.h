#pragma once
// Test fixture shared by the streamed-answer tests: two real endpoints on
// 127.0.0.1 with one connection, a stream registry, a blocking pool, and the
// core's log lines.

#include "native/tavro_p2p_core/streaming.h"
#include "native/peer_endpoint/test_loop.h"
#include "native/tavro_library_log/library_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace tavro_p2p::core::testing_peers {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

const std::string kAlpn = "/tavro/1.0.0";

// Log lines of the core, as the forwarder sees them.
class Lines {
public:
  Lines() {
    log::install_subscriber();
    log::set_forwarder([this](log::Level, const std::string& target, const std::string& message) {
      std::lock_guard lock(m_);
      lines_.push_back(target + ": " + message);
    });
  }
  ~Lines() { log::set_forwarder(nullptr); }
  std::string find(std::string_view part) {
    std::lock_guard lock(m_);
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) return l;
    }
    return {};
  }
  // Waits (generously, for loaded machines) for a line that a task writes
  // after the test's last step.
  std::string await(std::string_view part) {
    for (int i = 0; i < 12000; ++i) {
      if (auto l = find(part); !l.empty()) return l;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

using test::Loop;

Endpoint bind_loopback(asio::io_context& ioc) {
  EndpointConfig cfg;
  cfg.alpns = {kAlpn};
  cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  return Endpoint::bind(ioc.get_executor(), std::move(cfg));
}

awaitable<Connection> accept_one(Endpoint ep) {
  Incoming in = co_await ep.async_accept(use_awaitable);
  co_return co_await in.async_accept(use_awaitable);
}

awaitable<Connection> dial(Endpoint client, EndpointAddr addr) {
  co_return co_await client.async_connect(addr, kAlpn, use_awaitable);
}

Bytes sha256(const Bytes& b) {
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), b.data(), b.size());
  return out;
}

// Two endpoints, one connection, a stream registry and a blocking pool.
struct Peers {
  Lines lines;
  Loop loop;
  asio::thread_pool pool{2};
  Endpoint server = bind_loopback(loop.ioc());
  Endpoint client = bind_loopback(loop.ioc());
  Connection requester_conn;
  Connection answerer_conn;
  std::shared_ptr<StreamRegistry> registry = std::make_shared<StreamRegistry>();
  std::string dir = testing::TempDir();

  Peers() {
    auto accepted = loop.start(accept_one(server));
    EndpointAddr addr = server.addr();
    requester_conn = loop.run(dial(client, addr));
    answerer_conn = accepted.get();
  }

  // The answering side: takes the next stream, reads the request and starts
  // its worker under `id`, as the inbound intake does.
  awaitable<HlsRequest> accept_request(std::string id) {
    BiStream bi = co_await answerer_conn.async_accept_bi(use_awaitable);
    auto data = co_await bi.recv.async_read_to_end(65536, use_awaitable);
    TavroRequest request = decode_request(data);
    auto [tx, rx] = async::channel<StreamCmd>(kCommandQueue);
    co_await registry->insert(id, std::move(tx));
    asio::any_io_executor pool_ex = pool.get_executor();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, run_hls_stream_worker(id, std::move(bi.send), std::move(rx), registry, pool_ex), asio::detached);
    HlsRequest hls = std::get<TavroRequest::HlsStream>(request.value).value;
    co_return hls;
  }

  // One command through dispatch_stream_cmd, and its reply.
  Outcome command(std::string id, StreamCmd cmd) {
    return loop.run([](std::shared_ptr<StreamRegistry> reg, std::string id, StreamCmd cmd) -> awaitable<Outcome> {
      auto [tx, rx] = async::oneshot<Outcome>();
      cmd.reply() = std::move(tx);
      co_await dispatch_stream_cmd(reg, id, std::move(cmd));
      auto r = co_await rx.receive();
      Outcome out("recv_failed");
      if (r) out = *r;
      co_return out;
    }(registry, id, std::move(cmd)));
  }

  Outcome header(std::string id, std::uint16_t status, std::uint64_t length) {
    StreamCmd cmd{StreamCmd::Header{{status, "video/mp4", length, std::nullopt, std::nullopt}, {}}};
    return command(id, std::move(cmd));
  }

  std::future<HlsStreamResponse> open(std::string session) {
    HlsRequest request{session, "cGF0aA", std::nullopt, std::nullopt, std::nullopt};
    return loop.start(do_send_hls_request(requester_conn, request));
  }

  // Every chunk until the queue closes, then the completion.
  std::pair<std::vector<Bytes>, Outcome> drain(HlsStreamResponse& r) {
    return loop.run([](HlsStreamResponse* r) -> awaitable<std::pair<std::vector<Bytes>, Outcome>> {
      std::vector<Bytes> out;
      for (;;) {
        auto c = co_await r->chunks.receive();
        if (!c) break;
        out.push_back(std::move(*c));
      }
      auto done = co_await r->completion.receive();
      Outcome outcome("completion dropped");
      if (done) outcome = *done;
      std::pair<std::vector<Bytes>, Outcome> result{std::move(out), std::move(outcome)};
      co_return result;
    }(&r));
  }

  std::string file(const std::string& name, std::size_t size) {
    const std::string path = dir + "/" + name;
    Bytes data(size);
    if (size > 0) randombytes_buf(data.data(), data.size()); // an empty vector has no buffer
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    return path;
  }
};

} // namespace tavro_p2p::core::testing_peers
