// Two real endpoints over 127.0.0.1.

#include "native/peer_endpoint/connection_common.h"
#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/memory_lookup.h"
#include "native/peer_endpoint/path_set.h"
#include "native/peer_endpoint/relay_protocol.h"
#include "native/peer_endpoint/test_loop.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace tavro_p2p {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using Bytes = std::vector<std::uint8_t>;
using test::kAlpn;

// Hashes a whole buffer in one go, for the expected side of each comparison. The output is sized
// first because libsodium writes the digest straight into it.
Bytes sha256(const Bytes& b) {
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), b.data(), b.size());
  return out;
}

using test::Loop;

// Port 0 lets the system pick a free port, so several endpoints can live side by side in one
// process. The protocol list matters for a server: accept_initial drops every Initial when the
// list is empty.
Endpoint bind_loopback(asio::io_context& ioc, std::vector<std::string> alpns = {kAlpn}) {
  EndpointConfig cfg;
  cfg.alpns = std::move(alpns);
  cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  return Endpoint::bind(ioc.get_executor(), std::move(cfg));
}

// Takes the bytes by reference, so they must outlive the write. Callers co_await it in the same
// expression, which keeps even a temporary alive; spawning it on its own with a temporary would
// leave the reference dangling.
awaitable<void> write_all(SendStream& s, const Bytes& b) {
  co_await s.async_write(asio::buffer(b), use_awaitable);
}

// Server: every stream starts with 'B' (bulk: answer the sha256 of the rest)
// or 'R' (request: answer sha256 of the rest followed by the rest).
awaitable<void> serve_stream(BiStream bi) {
  // The digest is built up piece by piece as data arrives, so a bulk stream of any length is
  // checked without being held in memory.
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  Bytes buf(256 * 1024);
  Bytes body;
  char kind = 0;
  for (;;) {
    std::size_t n = co_await bi.recv.async_read_some(asio::buffer(buf), use_awaitable);
    // A read of zero bytes marks the end of the peer's side. A stream that ends without a single
    // byte leaves `kind` at 0 and is answered with the digest of nothing.
    if (n == 0) break;
    std::size_t off = 0;
    // Zero means the kind byte has not come yet. It is taken from the first piece alone, and `off`
    // skips it there: a first piece of "Rping" hashes and keeps the four bytes "ping", and later
    // pieces start at offset 0.
    if (kind == 0) {
      kind = static_cast<char>(buf[0]);
      off = 1;
    }
    crypto_hash_sha256_update(&st, buf.data() + off, n - off);
    // Kept for a request only, since the reply repeats it. A bulk body is hashed and let go.
    if (kind == 'R') body.insert(body.end(), buf.begin() + static_cast<std::ptrdiff_t>(off), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
  Bytes reply(crypto_hash_sha256_BYTES);
  crypto_hash_sha256_final(&st, reply.data());
  reply.insert(reply.end(), body.begin(), body.end());
  co_await write_all(bi.send, reply);
  // Ends the reply. The other side reads with async_read_to_end, which waits for this end.
  bi.send.finish();
}

// Gives each stream a coroutine of its own, so a long bulk stream does not hold up the requests
// beside it. The loop has no other way out than the PeerError that a closed connection raises from
// the accept, which is why that error is swallowed here.
awaitable<void> serve_connection(Connection conn) {
  auto ex = co_await asio::this_coro::executor;
  try {
    for (;;) {
      BiStream bi = co_await conn.async_accept_bi(use_awaitable);
      asio::co_spawn(ex, serve_stream(std::move(bi)), asio::detached);
    }
  } catch (const PeerError&) {
  }
}

// Accepting takes two steps: the endpoint hands out an attempt, then the attempt is awaited until
// it is a connection or fails. The endpoint handle is taken by value so the coroutine's frame
// holds it across both waits.
awaitable<Connection> accept_one(Endpoint ep) {
  Incoming in = co_await ep.async_accept(use_awaitable);
  co_return co_await in.async_accept(use_awaitable);
}

// Member order matters: the loop comes first because both endpoints are bound on its io_context,
// and being first it is also destroyed last, after the connections and endpoints.
struct Pair {
  Loop loop;
  Endpoint server = bind_loopback(loop.ioc());
  Endpoint client = bind_loopback(loop.ioc());
  Connection client_conn, server_conn;

  void connect() {
    // The acceptor is spawned before the dial, as the next line blocks the test's thread until the
    // client is connected. Its future is collected afterwards, so both handles are set when
    // connect returns.
    auto accepted = asio::co_spawn(loop.ioc(), accept_one(server), asio::use_future);
    client_conn = loop.run(client.async_connect(server.addr(), kAlpn, use_awaitable));
    server_conn = accepted.get();
  }
};

TEST(PeerEndpoint, BothSidesLearnTheOtherNodeIdAndProtocol) {
  Pair p;
  p.connect();
  EXPECT_EQ(p.client_conn.remote_id(), p.server.id());
  EXPECT_EQ(p.server_conn.remote_id(), p.client.id());
  EXPECT_EQ(p.client_conn.alpn(), kAlpn);
  EXPECT_EQ(p.server_conn.alpn(), kAlpn);
  EXPECT_FALSE(p.client_conn.close_reason());
  // An ASSERT, because the next line indexes the first path and must not run on an empty list.
  ASSERT_EQ(p.client_conn.paths().size(), 1u);
  EXPECT_EQ(p.client_conn.paths()[0].remote.kind(), TransportAddr::Kind::Ip);
}

TEST(PeerEndpoint, BulkStreamAndAThousandRequestsConcurrently) {
  Pair p;
  p.connect();
  asio::co_spawn(p.loop.ioc(), serve_connection(p.server_conn), asio::detached);

  // 200,000,000 bytes go out in pieces of 65,536: 3,051 full ones and a last one of 49,664.
  constexpr std::size_t kBulk = 200u * 1000 * 1000;
  constexpr int kRequests = 1000;

  auto bulk = [&]() -> awaitable<bool> {
    BiStream bi = co_await p.client_conn.async_open_bi(use_awaitable);
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    Bytes chunk(1 << 16);
    std::uint8_t seed[randombytes_SEEDBYTES] = {7};
    Bytes head{'B'};
    co_await write_all(bi.send, head);
    for (std::size_t sent = 0; sent < kBulk; sent += chunk.size()) {
      // The seed carries the piece's index, low byte here and next byte below, so each of the
      // 3,052 pieces has different content. Pieces swapped or repeated in transit would then
      // change the digest.
      seed[1] = static_cast<std::uint8_t>(sent >> 16);
      seed[2] = static_cast<std::uint8_t>(sent >> 24);
      randombytes_buf_deterministic(chunk.data(), chunk.size(), seed);
      std::size_t n = std::min(chunk.size(), kBulk - sent);
      // Shortens the last piece. The loop then steps by the shortened size, so `sent` lands
      // exactly on kBulk and the loop ends.
      chunk.resize(n);
      crypto_hash_sha256_update(&st, chunk.data(), n);
      co_await write_all(bi.send, chunk);
    }
    bi.send.finish();
    Bytes digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256_final(&st, digest.data());
    // The limit of 64 leaves room for the 32-byte digest and turns a much longer, wrong reply into
    // an error.
    Bytes reply = co_await bi.recv.async_read_to_end(64, use_awaitable);
    co_return reply == digest;
  };

  std::atomic<int> good{0};
  auto request = [&](int i) -> awaitable<void> {
    // Sizes run from 1 to 4,000 bytes and differ for each request, as 37 shares no factor with
    // 4,000. Request 999, for example, sends 36,963 % 4,000 + 1 = 964 bytes.
    Bytes payload(1 + static_cast<std::size_t>(i * 37 % 4000));
    randombytes_buf(payload.data(), payload.size());
    BiStream bi = co_await p.client_conn.async_open_bi(use_awaitable);
    Bytes msg{'R'};
    msg.insert(msg.end(), payload.begin(), payload.end());
    co_await write_all(bi.send, msg);
    bi.send.finish();
    Bytes reply = co_await bi.recv.async_read_to_end(1 << 20, use_awaitable);
    Bytes expected = sha256(payload);
    expected.insert(expected.end(), payload.begin(), payload.end());
    // A wrong reply is merely not counted here; the comparison with kRequests at the end of the
    // test shows it.
    if (reply == expected) ++good;
  };

  // Starts the bulk transfer and the requests together, then waits for them all. It runs on the
  // loop itself, so it must not block on a future: that would hold a thread the transfers need. It
  // looks at the futures with a zero wait and sleeps on a timer between looks.
  auto all = [&]() -> awaitable<bool> {
    auto ex = co_await asio::this_coro::executor;
    auto bulk_done = asio::co_spawn(ex, bulk(), asio::use_future);
    std::vector<std::future<void>> reqs;
    for (int i = 0; i < kRequests; ++i) reqs.push_back(asio::co_spawn(ex, request(i), asio::use_future));
    asio::steady_timer t(ex);
    while (bulk_done.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
           std::any_of(reqs.begin(), reqs.end(),
                       [](auto& f) { return f.wait_for(std::chrono::seconds(0)) != std::future_status::ready; })) {
      t.expires_after(std::chrono::milliseconds(20));
      co_await t.async_wait(use_awaitable);
    }
    // All futures are ready by now, so get does not block. It rethrows what a request threw, which
    // would otherwise pass unnoticed.
    for (auto& r : reqs) r.get();
    co_return bulk_done.get();
  };
  EXPECT_TRUE(p.loop.run(all(), std::chrono::seconds(100)));
  EXPECT_EQ(good.load(), kRequests);
}

// A reader that stops holds its window of the stream at its end and one send
// buffer at the writer's, no more: the writer's writes stop completing
// there (a node lending a film to stalled readers held 7 MiB a stream).
TEST(PeerEndpoint, AWriterToAReaderThatStopsIsHeldAtItsSendBuffer) {
  std::atomic<std::uint64_t> written{0};
  Pair p;
  p.connect();
  constexpr std::size_t kPiece = 64 * 1024;
  // Writes without end. It counts a piece only once its write has completed, so the total stops
  // growing when the stream takes no more.
  auto writer = [&]() -> awaitable<void> {
    BiStream bi = co_await p.server_conn.async_accept_bi(use_awaitable);
    const Bytes piece(kPiece, 'w');
    for (;;) {
      co_await bi.send.async_write(asio::buffer(piece), use_awaitable);
      written += piece.size();
    }
  };
  auto reader = [&]() -> awaitable<std::uint64_t> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, writer(), asio::detached);
    BiStream bi = co_await p.client_conn.async_open_bi(use_awaitable);
    // One byte is sent so that the server learns of the stream and its accept completes.
    co_await write_all(bi.send, Bytes{'h'});
    // Reads nothing, until the writer has made no headway for ten looks.
    asio::steady_timer t(ex);
    std::uint64_t seen = 0;
    // Ends after ten looks in a row, 20 ms apart, with no change. The test for zero keeps it
    // waiting while the writer has not started, since a count stuck at 0 would also look still.
    for (int still = 0; still < 10 || seen == 0;) {
      t.expires_after(std::chrono::milliseconds(20));
      co_await t.async_wait(use_awaitable);
      const std::uint64_t now = written.load();
      still = now == seen ? still + 1 : 0;
      seen = now;
    }
    co_return seen;
  };
  const std::uint64_t held = p.loop.run(reader(), std::chrono::seconds(60));
  // The reader's window and a mebibyte waiting at the writer.
  EXPECT_GT(held, detail::kStreamWindowLocal);
  EXPECT_LE(held, detail::kStreamWindowLocal + (1u << 20) + kPiece);
}

// Calls that can finish at once (an open with stream credit, a write with
// room in the buffer, a read of data already there) may complete inside the
// call itself. These callers chain the next call from inside each
// completion, as plain callbacks do, so a completion runs in the middle of
// its caller's call.
struct CallbackRequests {
  // Runs requests one after another over one connection: next opens a stream, write sends the
  // request, read checks the answer and calls next again. One request is in flight at a time, so
  // the payload and the stream can be plain members shared by the three steps.
  Connection conn;
  asio::io_context::executor_type ex;
  int left;
  std::promise<int> done;
  int good = 0;
  int inside_call = 0; // completions that ran before their call returned
  Bytes payload;
  BiStream bi;
  // A depth rather than a flag, because calls nest when completions run inside them. It is per
  // thread, so a completion that runs on another thread while a call is under way is not mistaken
  // for one inside it.
  static inline thread_local int calling = 0;

  // Binds the callback to the loop's executor. A completion can run inside its call only where
  // that executor may run it on the current thread.
  template <class F> auto on_loop(F f) { return asio::bind_executor(ex, std::move(f)); }
  template <class Start> void in_call(Start start) {
    ++calling;
    start();
    --calling;
  }
  void next() {
    // The count drops before the request is built, so 300 requests see `left` from 299 down to 0.
    // The call after the last one finds 0 and hands the tally to the waiting test.
    if (left-- == 0) {
      done.set_value(good);
      return;
    }
    // Size and content both follow `left`: 299 gives 300 bytes of value 43, and 0 gives a single
    // zero byte. Neighbouring requests differ, so an answer meant for another request does not
    // match.
    payload.assign(1 + static_cast<std::size_t>(left % 300), static_cast<std::uint8_t>(left));
    in_call([&] {
      conn.async_open_bi(on_loop([this](std::exception_ptr e, BiStream opened) {
        if (calling) ++inside_call;
        // An error ends the chain at once and reaches the test through the promise, so the test
        // does not sit out its full wait.
        if (e) return done.set_exception(e);
        bi = std::move(opened);
        write();
      }));
    });
  }
  void write() {
    Bytes msg{'R'};
    msg.insert(msg.end(), payload.begin(), payload.end());
    in_call([&] {
      bi.send.async_write(asio::buffer(msg), on_loop([this](std::exception_ptr e) {
        if (calling) ++inside_call;
        if (e) return done.set_exception(e);
        bi.send.finish();
        read();
      }));
    });
  }
  void read() {
    in_call([&] {
      bi.recv.async_read_to_end(1 << 20, on_loop([this](std::exception_ptr e, Bytes reply) {
        if (e) return done.set_exception(e);
        Bytes expected = sha256(payload);
        expected.insert(expected.end(), payload.begin(), payload.end());
        if (reply == expected) ++good;
        // The stream is let go before the next one is opened, while its own read completion is
        // still running, so the implementation has to stand losing both handles at that point.
        bi = {}; // both halves dropped inside the completion
        next();
      }));
    });
  }
};

TEST(PeerEndpoint, CompletionsRunInsideTheirCallsAndCallbacksChainFromThem) {
  Pair p;
  p.connect();
  asio::co_spawn(p.loop.ioc(), serve_connection(p.server_conn), asio::detached);
  constexpr int kRequests = 300;
  CallbackRequests chain{p.client_conn, p.loop.ioc().get_executor(), kRequests, {}};
  auto good = chain.done.get_future();
  // Posted rather than called, so the first call is already made on the loop, where completions
  // may run inside their calls.
  asio::post(p.loop.ioc(), [&] { chain.next(); });
  ASSERT_EQ(good.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(good.get(), kRequests);
  // Correct answers alone would not prove the point: this shows that some completions really did
  // run inside their calls.
  EXPECT_GT(chain.inside_call, 0);
}

// Writes that all finish at once nest: each completion makes the next write
// inside the previous call. Tens of thousands of them must not run the
// stack out, and every byte arrives in order.
TEST(PeerEndpoint, ManySmallWritesThatFinishAtOnceKeepTheStack) {
  Pair p;
  p.connect();
  asio::co_spawn(p.loop.ioc(), serve_connection(p.server_conn), asio::detached);
  // Large enough that one set of stack frames per write would exhaust a usual thread stack.
  constexpr int kWrites = 60'000;
  BiStream bi = p.loop.run(p.client_conn.async_open_bi(use_awaitable));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::promise<void> written;
  int sent = 0;
  // A std::function so that the body can name itself. The completion holds it by reference, so it
  // must stay in scope until the promise is fulfilled, which the wait below sees to.
  std::function<void()> write_next = [&] {
    if (sent == kWrites) {
      bi.send.finish();
      written.set_value();
      return;
    }
    // The first byte picks the bulk answer and is left out of the local hash, as serve_stream
    // leaves it out of its own. The other 59,999 follow a pattern, the ninth after it being 9 * 31
    // = 279, kept as 23, so bytes out of order change the digest.
    Bytes one{sent == 0 ? std::uint8_t{'B'} : static_cast<std::uint8_t>(sent * 31)};
    if (sent > 0) crypto_hash_sha256_update(&st, one.data(), 1);
    ++sent;
    bi.send.async_write(asio::buffer(one), asio::bind_executor(p.loop.ioc(), [&](std::exception_ptr e) {
                          if (e) return written.set_exception(e);
                          write_next();
                        }));
  };
  auto all_written = written.get_future();
  asio::post(p.loop.ioc(), write_next);
  ASSERT_EQ(all_written.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  all_written.get();
  Bytes digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256_final(&st, digest.data());
  EXPECT_EQ(p.loop.run(bi.recv.async_read_to_end(64, use_awaitable)), digest);
}

// Server half of a round: takes `n` streams before answering any, so all
// of them are open at the same time.
awaitable<bool> answer_all_at_once(Connection conn, std::size_t n) {
  // Holding the handles in the vector keeps every stream open until the last of the `n` has
  // arrived. Answering earlier would close some and hide a limit that is too low.
  std::vector<BiStream> streams;
  while (streams.size() < n) streams.push_back(co_await conn.async_accept_bi(use_awaitable));
  for (auto& bi : streams) {
    Bytes req = co_await bi.recv.async_read_to_end(16, use_awaitable);
    co_await write_all(bi.send, req);
    bi.send.finish();
  }
  co_return true;
}

// Client half of the round. Each stream gets one byte and its end, so the server sees it, and no
// answer is read until all `n` are open. If the peer's limit were below `n`, an open would wait
// for credit that no stream gives back, and the run would time out.
awaitable<bool> open_all_at_once(Connection conn, std::size_t n) {
  std::vector<BiStream> streams;
  Bytes one{'x'};
  while (streams.size() < n) {
    streams.push_back(co_await conn.async_open_bi(use_awaitable));
    co_await write_all(streams.back().send, one);
    streams.back().send.finish();
  }
  for (auto& bi : streams)
    if (co_await bi.recv.async_read_to_end(16, use_awaitable) != one) co_return false;
  co_return true;
}

// The peer may keep 256 streams open at once, and every closed stream's
// credit comes back: after a round of 250 (not a whole number of the
// steps credit is returned in), 256 can be open at once again.
TEST(PeerEndpoint, PeerKeepsItsFullStreamLimitOpenAfterStreamsClosed) {
  Pair p;
  p.connect();
  // Both rounds use the same connection, so the second depends on credit returned by the first:
  // 506 streams are opened in all.
  for (std::size_t n : {std::size_t{250}, std::size_t{256}}) {
    auto served = asio::co_spawn(p.loop.ioc(), answer_all_at_once(p.server_conn, n), asio::use_future);
    EXPECT_TRUE(p.loop.run(open_all_at_once(p.client_conn, n), std::chrono::seconds(20))) << n << " streams";
    ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready) << n << " streams";
    EXPECT_TRUE(served.get());
  }
}

TEST(PeerEndpoint, WrongNodeIdFailsAuthenticationAndDeliversNothing) {
  Loop loop;
  Endpoint server = bind_loopback(loop.ioc());
  Endpoint client = bind_loopback(loop.ioc());
  std::atomic<int> streams{0};
  std::promise<std::string> server_side;
  asio::co_spawn(loop.ioc(), [&]() -> awaitable<void> {
    // The attempt is handed out once its first datagram has been taken in, before the handshake is
    // over, so the failure shows at the inner accept and not here.
    Incoming in = co_await server.async_accept(use_awaitable);
    try {
      Connection c = co_await in.async_accept(use_awaitable);
      server_side.set_value("accepted");
      BiStream bi = co_await c.async_accept_bi(use_awaitable);
      ++streams;
    } catch (const PeerError& e) {
      server_side.set_value(std::string("refused: ") + e.what());
    }
  }, asio::detached);

  // A fresh key joined to the server's real addresses: the datagrams arrive, and the handshake
  // then meets a different node than the one dialled.
  EndpointAddr wrong{SecretKey::generate().public_key(), server.addr().addrs};
  try {
    loop.run(client.async_connect(wrong, kAlpn, use_awaitable));
    FAIL() << "connected to the wrong node";
  } catch (const PeerError& e) {
    EXPECT_EQ(e.kind(), PeerErrc::authentication_failed) << e.what();
    // The message names the node that actually answered, so a stale or mistaken id can be told
    // from a dead address.
    EXPECT_NE(std::string(e.what()).find(server.id().to_string()), std::string::npos) << e.what();
  }
  // Taking the future this late is fine, as a promise keeps a value that was set before.
  auto f = server_side.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // rfind from position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(f.get().rfind("refused", 0), 0u);
  EXPECT_EQ(streams.load(), 0);
}

TEST(PeerEndpoint, UnknownProtocolIsRefused) {
  Loop loop;
  Endpoint server = bind_loopback(loop.ioc());
  Endpoint client = bind_loopback(loop.ioc());
  // accept_initial keeps an attempt refused for its protocol in the queue, unlike other dead ones,
  // and deliver_incoming hands it out. The error therefore comes from the second step of
  // accept_one.
  auto accepted = asio::co_spawn(loop.ioc(), accept_one(server), asio::use_future);
  try {
    loop.run(client.async_connect(server.addr(), "/other/1", use_awaitable));
    FAIL() << "connected with a foreign protocol";
  } catch (const PeerError& e) {
    EXPECT_EQ(e.kind(), PeerErrc::alpn_mismatch) << e.what();
  }
  // The acceptor is told what was offered, byte by byte.
  try {
    accepted.get();
    FAIL() << "accepted a foreign protocol";
  } catch (const PeerError& e) {
    EXPECT_EQ(e.kind(), PeerErrc::alpn_mismatch);
    // The bytes of "/other/1": 47 is the slash, 111 to 114 spell "other", and 49 is the digit 1.
    EXPECT_STREQ(e.what(), "Unknown ALPN: [47, 111, 116, 104, 101, 114, 47, 49]");
  }
}

TEST(PeerEndpoint, DialWithoutAnyAddressFailsAndLookupSupplies) {
  Loop loop;
  Endpoint server = bind_loopback(loop.ioc());
  auto lookup = std::make_shared<MemoryLookup>();
  EndpointConfig cfg;
  cfg.alpns = {kAlpn};
  cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  cfg.lookup = lookup;
  Endpoint client = Endpoint::bind(loop.ioc().get_executor(), cfg);
  asio::co_spawn(loop.ioc(), accept_one(server), asio::detached);

  // With no address given and none known to the lookup, connect fails before it sends anything, so
  // the acceptor spawned above is still waiting for the second dial.
  EndpointAddr bare{server.id(), {}};
  try {
    loop.run(client.async_connect(bare, kAlpn, use_awaitable));
    FAIL();
  } catch (const PeerError& e) {
    EXPECT_EQ(e.kind(), PeerErrc::no_address);
  }
  // The same bare address now works, because connect asks the lookup on each dial and merges what
  // it knows into the address.
  lookup->add(server.addr());
  Connection c = loop.run(client.async_connect(bare, kAlpn, use_awaitable));
  EXPECT_EQ(c.remote_id(), server.id());
}

TEST(PeerEndpoint, StreamLimitsCodesAndCloseReasons) {
  Pair p;
  p.connect();
  // One coroutine plays both ends in turn, so the client's write has to complete before the server
  // reads anything. Requests must therefore fit in what a stream takes in unread.
  auto exchange = [&](Bytes request, std::size_t server_limit) -> awaitable<std::string> {
    BiStream mine = co_await p.client_conn.async_open_bi(use_awaitable);
    co_await write_all(mine.send, request);
    mine.send.finish();
    BiStream theirs = co_await p.server_conn.async_accept_bi(use_awaitable);
    try {
      Bytes got = co_await theirs.recv.async_read_to_end(server_limit, use_awaitable);
      co_return "read " + std::to_string(got.size());
    } catch (const PeerError& e) {
      co_return e.kind() == PeerErrc::too_long ? "too long" : e.what();
    }
  };
  // Exactly at the limit is fine; one byte more is refused.
  EXPECT_EQ(p.loop.run(exchange(Bytes(65536, 1), 65536)), "read 65536");
  EXPECT_EQ(p.loop.run(exchange(Bytes(65537, 1), 65536)), "too long");
  EXPECT_EQ(p.loop.run(exchange(Bytes{}, 10)), "read 0");

  // A reset reaches the reader with its code; a stop fails the writer.
  auto reset = [&]() -> awaitable<std::uint64_t> {
    BiStream mine = co_await p.client_conn.async_open_bi(use_awaitable);
    Bytes three(3, 1);
    co_await write_all(mine.send, three);
    BiStream theirs = co_await p.server_conn.async_accept_bi(use_awaitable);
    Bytes buf(3);
    // Reading first makes sure the stream and its data have reached the server before the reset is
    // sent.
    co_await theirs.recv.async_read_some(asio::buffer(buf), use_awaitable);
    mine.send.reset(1);
    try {
      for (;;) co_await theirs.recv.async_read_some(asio::buffer(buf), use_awaitable);
    } catch (const PeerError& e) {
      if (e.kind() == PeerErrc::stream_reset) co_return e.code();
    }
    // Stands for a failure of another kind; it cannot equal the expected code 1.
    co_return 99;
  };
  EXPECT_EQ(p.loop.run(reset()), 1u);
  // QUIC here reports a peer's stop without a dependable code, so only the
  // kind of failure is pinned.
  auto stop = [&]() -> awaitable<bool> {
    BiStream mine = co_await p.client_conn.async_open_bi(use_awaitable);
    Bytes one(1, 1);
    co_await write_all(mine.send, one);
    mine.send.finish();
    BiStream theirs = co_await p.server_conn.async_accept_bi(use_awaitable);
    co_await theirs.recv.async_read_to_end(10, use_awaitable);
    mine.recv.stop(7);
    try {
      // 64 writes of a mebibyte each are far more than a stream takes in unread, so the writer is
      // still writing when the stop arrives.
      Bytes big(1 << 20);
      for (int i = 0; i < 64; ++i) co_await write_all(theirs.send, big);
    } catch (const PeerError& e) {
      co_return e.kind() == PeerErrc::stream_stopped;
    }
    co_return false;
  };
  EXPECT_TRUE(p.loop.run(stop()));

  // Closing with a code and reason: the peer's pending accept fails and
  // its close reason carries both.
  auto pending = asio::co_spawn(p.loop.ioc(), p.server_conn.async_accept_bi(use_awaitable), asio::use_future);
  p.client_conn.close(0, "control request timed out");
  // Waiting for the pending accept also orders the test: once it has failed, the server has learnt
  // of the close and its reason can be read.
  EXPECT_THROW(pending.get(), PeerError);
  auto reason = p.server_conn.close_reason();
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->kind, CloseReason::Kind::ApplicationClosed);
  EXPECT_EQ(reason->code, 0u);
  EXPECT_EQ(reason->reason, "control request timed out");
  ASSERT_TRUE(p.client_conn.close_reason());
  // The side that closed records its own act, not the code path of the peer, so the two ends of
  // one close report different kinds.
  EXPECT_EQ(p.client_conn.close_reason()->kind, CloseReason::Kind::LocallyClosed);
  EXPECT_THROW(p.loop.run(p.client_conn.async_open_bi(use_awaitable)), PeerError);
}

} // namespace
} // namespace tavro_p2p

namespace tavro_p2p {
namespace {

using udp = asio::ip::udp;

Endpoint bind_at(asio::io_context& ioc, const std::string& ip) {
  EndpointConfig cfg;
  cfg.alpns = {kAlpn};
  cfg.bind_addr = udp::endpoint(asio::ip::make_address(ip), 0);
  return Endpoint::bind(ioc.get_executor(), std::move(cfg));
}

// Binds as well as opens, because a system can offer IPv6 sockets and still have no ::1 address
// configured.
bool has_ipv6_loopback() {
  asio::io_context ioc;
  boost::system::error_code ec;
  udp::socket s(ioc);
  s.open(udp::v6(), ec);
  if (!ec) s.bind(udp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
  return !ec;
}

// One small round trip that proves the connection carries data. The other side must be running
// serve_connection, or the read has nobody to answer it.
awaitable<bool> request_answered(Connection c) {
  BiStream bi = co_await c.async_open_bi(use_awaitable);
  Bytes msg{'R', 'p', 'i', 'n', 'g'};
  co_await write_all(bi.send, msg);
  bi.send.finish();
  Bytes reply = co_await bi.recv.async_read_to_end(1024, use_awaitable);
  Bytes expected = sha256(Bytes{'p', 'i', 'n', 'g'});
  expected.insert(expected.end(), {'p', 'i', 'n', 'g'});
  co_return reply == expected;
}

std::vector<TransportAddr> remotes(const Connection& c) {
  std::vector<TransportAddr> out;
  for (const auto& p : c.paths()) out.push_back(p.remote);
  return out;
}

// An endpoint bound to the IPv6 wildcard takes IPv6 and IPv4 peers on its
// one socket; IPv4 peers appear in plain IPv4 form (never ::ffff:a.b.c.d),
// so each peer keeps one direct path under one address.
TEST(PeerEndpoint, DualStackSocketServesIpv6AndIpv4PeersUnderPlainAddresses) {
  if (!has_ipv6_loopback()) TAVRO_SKIP_MISSING_TOOL() << "this machine has no IPv6 loopback (::1)";
  Loop loop;
  Endpoint server = bind_at(loop.ioc(), "::");
  // Bound to the wildcard, the endpoint lists its interfaces' addresses, each with the port of the
  // one socket.
  for (const auto& a : server.addr().direct_addrs()) {
    EXPECT_EQ(a.port(), server.local_endpoint().port());
    EXPECT_FALSE(a.address().is_v6() && a.address().to_v6().is_v4_mapped()) << a;
  }
  struct Case {
    const char* client_bind;
    const char* dial; // the server's loopback address in the family the client uses
  };
  for (const auto& c : {Case{"::1", "::1"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"::", "127.0.0.1"},
                        Case{"::", "::1"}}) {
    SCOPED_TRACE(std::string(c.client_bind) + " dials " + c.dial);
    Endpoint client = bind_at(loop.ioc(), c.client_bind);
    udp::endpoint target(asio::ip::make_address(c.dial), server.local_endpoint().port());
    // The address travels as JSON text, as between devices.
    std::string error;
    auto parsed = endpoint_addr_from_json(endpoint_addr_to_json(EndpointAddr{server.id(), {target}}), error);
    ASSERT_TRUE(parsed) << error;
    auto accepted = asio::co_spawn(loop.ioc(), accept_one(server), asio::use_future);
    Connection conn = loop.run(client.async_connect(*parsed, kAlpn, use_awaitable));
    Connection at_server = accepted.get();
    asio::co_spawn(loop.ioc(), serve_connection(at_server), asio::detached);
    EXPECT_TRUE(loop.run(request_answered(conn)));
    EXPECT_EQ(remotes(conn), std::vector<TransportAddr>{target});
    // On loopback a client bound to the wildcard sends from the very address it dials, so the
    // dialled address with the client's port is what the server should see in all four cases.
    udp::endpoint client_seen(asio::ip::make_address(c.dial), client.local_endpoint().port());
    EXPECT_EQ(remotes(at_server), std::vector<TransportAddr>{client_seen});
    conn.close(0, "case done");
  }
}

TEST(PeerEndpoint, AddressOfAnIpv6BoundEndpointKeepsTheJsonForm) {
  if (!has_ipv6_loopback()) TAVRO_SKIP_MISSING_TOOL() << "this machine has no IPv6 loopback (::1)";
  Loop loop;
  Endpoint e = bind_at(loop.ioc(), "::1");
  EXPECT_EQ(endpoint_addr_to_json(e.addr()), "{\"id\":\"" + e.id().to_string() + "\",\"addrs\":[{\"Ip\":\"[::1]:" +
                                                 std::to_string(e.local_endpoint().port()) + "\"}]}");
}

} // namespace
} // namespace tavro_p2p

namespace tavro_p2p {
namespace {

using udp = asio::ip::udp;

// A plain UDP socket on a loopback address, for the test's own traffic.
class RawSocket {
public:
  explicit RawSocket(const char* ip) {
    // IPv4 only, as are the conversions below: an IPv6 endpoint given to send would make to_v4
    // throw.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(asio::ip::make_address_v4(ip).to_uint());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    // The port was left at 0 for the system to choose, so the bound address is read back to learn
    // it.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    local_ = udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
  }
  ~RawSocket() { ::close(fd_); }
  udp::endpoint local() const { return local_; }
  void send(const Bytes& b, const udp::endpoint& to) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.address().to_v4().to_uint());
    a.sin_port = htons(to.port());
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Waits up to `ms` for a datagram.
  std::optional<std::pair<Bytes, udp::endpoint>> receive(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    Bytes b(65536);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    auto n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return std::pair{b, udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port))};
  }

private:
  int fd_ = -1;
  udp::endpoint local_;
};

// Forwards datagrams between a client (which dials `front`) and a server
// (which sees the client at `back`), keeping copies of the 1-RTT
// datagrams, as anyone on the way could.
class CopyingProxy {
public:
  explicit CopyingProxy(udp::endpoint server) : server_(server) {
    // Started in the constructor's body, when all members it uses exist. The thread serves both
    // directions in turn and waits at most 5 ms on each, so it also notices `stop_` within about
    // 10 ms.
    thread_ = std::thread([this] {
      std::optional<udp::endpoint> client;
      while (!stop_) {
        if (auto d = front_.receive(5)) {
          // The latest sender to `front` is taken as the client, and answers go there. Until one
          // has sent something, datagrams from the server have nowhere to go and are dropped.
          client = d->second;
          keep(to_server_, d->first);
          back_.send(d->first, server_);
        }
        if (auto d = back_.receive(5); d && client) {
          keep(to_client_, d->first);
          front_.send(d->first, *client);
        }
      }
    });
  }
  ~CopyingProxy() {
    // The flag has to be set before the join, or the thread would not end. The join in turn must
    // come before the sockets and lists it uses are destroyed.
    stop_ = true;
    thread_.join();
  }
  udp::endpoint front() const { return front_.local(); }
  udp::endpoint back() const { return back_.local(); }
  std::vector<Bytes> to_server() {
    // Returns a copy under the lock, since the proxy's thread goes on adding while the caller
    // walks the list.
    std::lock_guard lock(mu_);
    return to_server_;
  }
  std::vector<Bytes> to_client() {
    std::lock_guard lock(mu_);
    return to_client_;
  }

private:
  void keep(std::vector<Bytes>& copies, const Bytes& d) {
    // The top bit marks a long header, which handshake packets carry. Copies of those would not
    // test the established connection.
    if (d.empty() || (d[0] & 0x80)) return;
    std::lock_guard lock(mu_);
    // Keeps the newest 32 of each direction, so a replay uses recent datagrams and the lists stay
    // small.
    if (copies.size() >= 32) copies.erase(copies.begin());
    copies.push_back(d);
  }
  RawSocket front_{"127.0.0.1"}, back_{"127.0.0.1"};
  udp::endpoint server_;
  std::mutex mu_;
  std::vector<Bytes> to_server_, to_client_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Collects events until the stream reports its end with an empty value. Five seconds without an
// event also ends it, so a stream that is not closed cannot hang the test.
std::vector<PathEvent> all_events(PathEvents& events) {
  std::vector<PathEvent> out;
  for (;;) {
    auto next = events.async_next(asio::use_future);
    if (next.wait_for(std::chrono::seconds(5)) != std::future_status::ready) break;
    auto e = next.get();
    if (!e) break;
    out.push_back(*e);
  }
  return out;
}

// Someone who sees a live connection's datagrams sends copies of them from
// a third address. They decrypt under the connection's keys, but the third
// address never answers a challenge, so neither end moves there; it gets a
// few challenges and nothing else, and the connection goes on.
TEST(PeerEndpoint, DatagramsResentFromAThirdAddressDoNotMoveTheConnection) {
  Loop loop;
  Endpoint server = bind_loopback(loop.ioc());
  Endpoint client = bind_loopback(loop.ioc());
  CopyingProxy proxy(server.local_endpoint());
  auto accepted = asio::co_spawn(loop.ioc(), accept_one(server), asio::use_future);
  // The proxy's front is the only address given for the server, so the dial has to go through the
  // proxy. The two ASSERTs on the paths below confirm that it stayed there.
  Connection c = loop.run(client.async_connect(EndpointAddr{server.id(), {proxy.front()}}, kAlpn, use_awaitable));
  Connection s = accepted.get();
  asio::co_spawn(loop.ioc(), serve_connection(s), asio::detached);
  ASSERT_TRUE(loop.run(request_answered(c)));
  ASSERT_EQ(remotes(c), std::vector<TransportAddr>{proxy.front()});
  ASSERT_EQ(remotes(s), std::vector<TransportAddr>{proxy.back()});
  // Taken before the first copy is sent, so a move caused by the copies would show up among the
  // events.
  PathEvents client_events = c.path_events(), server_events = s.path_events();

  // Another address of the loopback network, so the copies differ from the real path in IP address
  // and not just in port.
  RawSocket mallory("127.0.0.3");
  // Filled by the listening thread without a lock. The test reads it only after joining that
  // thread.
  std::map<udp::endpoint, std::vector<Bytes>> got; // by sender
  std::atomic<bool> done{false};
  std::thread listen([&] {
    while (!done)
      if (auto d = mallory.receive(20)) got[d->second].push_back(d->first);
  });
  for (int round = 0; round < 3; ++round) {
    for (const auto& d : proxy.to_server()) mallory.send(d, server.local_endpoint());
    for (const auto& d : proxy.to_client()) mallory.send(d, client.local_endpoint());
    // A request in each round shows that the copies do not disturb the live connection while they
    // arrive.
    EXPECT_TRUE(loop.run(request_answered(c))) << round;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Long enough for every challenge to time out.
  std::this_thread::sleep_for(detail::PathValidator::kTimeout + std::chrono::seconds(1));
  EXPECT_TRUE(loop.run(request_answered(c)));
  EXPECT_EQ(remotes(c), std::vector<TransportAddr>{proxy.front()});
  EXPECT_EQ(remotes(s), std::vector<TransportAddr>{proxy.back()});
  EXPECT_FALSE(c.close_reason());
  done = true;
  listen.join();

  // Each end sent the third address challenges, within the bound, and
  // nothing of the connection.
  EXPECT_EQ(got.size(), 2u);
  for (const auto& [sender, datagrams] : got) {
    SCOPED_TRACE(sender);
    EXPECT_GE(datagrams.size(), 1u);
    EXPECT_LE(datagrams.size(), detail::PathSet::kSeenTries);
    for (const auto& d : datagrams) {
      // The length is checked with an ASSERT, so a datagram of the wrong size ends the test before
      // its sixth byte is read.
      ASSERT_EQ(d.size(), detail::kPathCheckLen);
      EXPECT_TRUE(relay::is_path_datagram(d.data(), d.size()));
      EXPECT_EQ(d[5], relay::kPathChallenge);
    }
  }
  // No path event ever named it.
  c.close(0, "done");
  for (auto* events : {&client_events, &server_events})
    for (const auto& e : all_events(*events)) EXPECT_NE(e.remote, TransportAddr(mallory.local()));
}

} // namespace
} // namespace tavro_p2p
