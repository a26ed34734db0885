// Streamed answers between two real endpoints on 127.0.0.1: the answering
// side's stream worker driven by commands, the requesting side's header read
// and transfer task, files sent in frames, cancel, a consumer that goes away,
// and the failure texts of both sides.
#include "native/tavro_p2p_core/stream_test_peers.h"
#include "native/tavro_p2p_core/streaming.h"

#include "native/tavro_library_log/library_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

using namespace tavro_p2p;
using namespace tavro_p2p::core;
namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using namespace tavro_p2p::core::testing_peers;

namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes joined(const std::vector<Bytes>& chunks) {
  Bytes all;
  for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

// Takes one item, noting whether it resumed on `own`.
asio::awaitable<void> take_one(async::Receiver<int>* rx, std::atomic<int>* got, asio::io_context* own,
                               std::atomic<bool>* on_own) {
  auto op = rx->receive();
  auto v = co_await std::move(op);
  on_own->store(own->get_executor().running_in_this_thread());
  got->store(v ? *v : -1);
}

} // namespace

// The file goes out in frames of a MiB and reaches the reader in pieces of
// at most 256 KiB, so that a reader that stops holds little.
TEST(Streaming, AFileRangeArrivesInMebibyteFramesTakenInPieces) {
  Peers p;
  const std::string path = p.file("range.bin", 2621440);
  auto opened = p.open("s1");
  p.loop.run(p.accept_request("r1"));
  EXPECT_EQ(p.header("r1", 200, 2621440), std::nullopt);
  auto response = opened.get();
  EXPECT_EQ(response.header.status, 200);
  EXPECT_EQ(response.header.content_length, 2621440u);
  auto drained = std::async(std::launch::async, [&] { return p.drain(response); });
  EXPECT_EQ(p.command("r1", StreamCmd{StreamCmd::FileRange{path, 0, 2621440, {}}}), std::nullopt);
  auto [chunks, done] = drained.get();
  ASSERT_EQ(chunks.size(), 10u);
  for (const auto& c : chunks) EXPECT_EQ(c.size(), kStreamPiece);
  EXPECT_EQ(done, std::nullopt);
  EXPECT_EQ(sha256(joined(chunks)), sha256(read_file(path)));
  EXPECT_NE(p.lines.await("p2p_metrics_server: stream_complete bytes=2621440 chunks=3 "), "");
  EXPECT_NE(p.lines.await("p2p_metrics: transfer_complete "), "");
  EXPECT_NE(p.lines.find("bytes=2621440 content_length=2621440 chunks=3 "), "");
  EXPECT_NE(p.lines.find("p2p_metrics: hls_request open_bi_ms="), "");
  EXPECT_NE(p.lines.find(" status=200 content_length=2621440 connection_type=direct session=s1 path=cGF0aA"), "");
  // The worker has ended: its id is gone.
  EXPECT_EQ(p.command("r1", StreamCmd{StreamCmd::Finish{}}), "HLS stream not found: r1");
}

TEST(Streaming, ARangePastTheEndSendsTheWholeChunksThenResets) {
  Peers p;
  const std::string path = p.file("short.bin", 2621440);
  auto opened = p.open("s2");
  p.loop.run(p.accept_request("r2"));
  p.header("r2", 206, 3145728);
  auto response = opened.get();
  auto drained = std::async(std::launch::async, [&] { return p.drain(response); });
  EXPECT_EQ(p.command("r2", StreamCmd{StreamCmd::FileRange{path, 0, 3145728, {}}}),
            "Failed to read " + path + " after 2 chunks: failed to fill whole buffer");
  // The reset may overtake frames the requester has not read yet: what
  // arrives is the start of the file, no more than the two frames sent, and
  // the transfer ends in a read error.
  auto [chunks, done] = drained.get();
  const Bytes arrived = joined(chunks);
  EXPECT_LE(arrived.size(), 2u * 1048576);
  for (const auto& c : chunks) EXPECT_LE(c.size(), kStreamPiece);
  const Bytes file = read_file(path);
  EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), file.begin()));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->starts_with("stream ended before the terminator: ") || done->starts_with("failed to read chunk data: "))
      << *done;
  EXPECT_NE(done->find("code 1"), std::string::npos) << *done;
  EXPECT_NE(p.lines.await("p2p_metrics: hls_stream_incomplete bytes=" + std::to_string(arrived.size()) +
                          " content_length=3145728 reason="),
            "");
}

TEST(Streaming, CommandsWriteFramesAndEndTheWorker) {
  Peers p;
  // Header, chunks, finish; a second finish finds nothing.
  auto opened = p.open("s3");
  p.loop.run(p.accept_request("r3"));
  p.header("r3", 200, 5);
  auto response = opened.get();
  EXPECT_EQ(p.command("r3", StreamCmd{StreamCmd::Chunk{{'a', 'b', 'c'}, {}}}), std::nullopt);
  EXPECT_EQ(p.command("r3", StreamCmd{StreamCmd::Chunk{{'d', 'e'}, {}}}), std::nullopt);
  EXPECT_EQ(p.command("r3", StreamCmd{StreamCmd::Finish{}}), std::nullopt);
  EXPECT_EQ(p.command("r3", StreamCmd{StreamCmd::Finish{}}), "HLS stream not found: r3");
  EXPECT_EQ(p.command("never", StreamCmd{StreamCmd::Abort{}}), "HLS stream not found: never");
  auto [chunks, done] = p.drain(response);
  EXPECT_EQ(joined(chunks), (Bytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(done, std::nullopt);

  // Header then finish: no chunk at all.
  auto empty = p.open("s4");
  p.loop.run(p.accept_request("r4"));
  p.header("r4", 200, 0);
  p.command("r4", StreamCmd{StreamCmd::Finish{}});
  auto r4 = empty.get();
  auto [none, ok] = p.drain(r4);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ok, std::nullopt);

  // A zero-length range: only the terminator; a missing file resets the stream.
  auto zero = p.open("s5");
  p.loop.run(p.accept_request("r5"));
  p.header("r5", 200, 0);
  auto r5 = zero.get();
  EXPECT_EQ(p.command("r5", StreamCmd{StreamCmd::FileRange{p.file("z.bin", 10), 4, 0, {}}}), std::nullopt);
  EXPECT_TRUE(p.drain(r5).first.empty());
  EXPECT_NE(p.lines.await("p2p_metrics_server: stream_complete bytes=0 chunks=0 "), "");

  auto missing = p.open("s6");
  p.loop.run(p.accept_request("r6"));
  p.header("r6", 200, 10);
  auto r6 = missing.get();
  EXPECT_EQ(p.command("r6", StreamCmd{StreamCmd::FileRange{p.dir + "/absent.bin", 0, 10, {}}}),
            "Failed to open " + p.dir + "/absent.bin: No such file or directory (os error 2)");
  auto [nothing, failed] = p.drain(r6);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("code 1"), std::string::npos) << *failed;

  // Abort: the requester's read fails.
  auto aborted = p.open("s7");
  p.loop.run(p.accept_request("r7"));
  p.header("r7", 200, 10);
  auto r7 = aborted.get();
  EXPECT_EQ(p.command("r7", StreamCmd{StreamCmd::Abort{}}), std::nullopt);
  auto [gone, broken] = p.drain(r7);
  EXPECT_TRUE(broken && broken->starts_with("stream ended before the terminator: ")) << broken.value_or("");
}

TEST(Streaming, CancelAndADepartedConsumerStopTheStream) {
  Peers p;
  const std::string path = p.file("big.bin", 24 * 1024 * 1024);

  auto opened = p.open("s8");
  p.loop.run(p.accept_request("r8"));
  p.header("r8", 200, 24 * 1024 * 1024);
  auto r8 = opened.get();
  r8.cancel.cancel();
  r8.cancel.cancel();
  auto [chunks, done] = p.drain(r8);
  EXPECT_EQ(done, "cancelled");
  EXPECT_NE(p.lines.await("cancelled=true connection_type=direct session=s8"), "");
  EXPECT_NE(p.lines.await("hls_stream_incomplete bytes=0 content_length=25165824 reason=cancelled session=s8"), "");
  // The answerer's next writes fail once the stop arrives.
  const Outcome stopped = p.command("r8", StreamCmd{StreamCmd::FileRange{path, 0, 24 * 1024 * 1024, {}}});
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(is_peer_stopped(*stopped)) << *stopped;
  EXPECT_TRUE(stopped->starts_with("Failed to write chunk")) << *stopped;

  auto second = p.open("s9");
  p.loop.run(p.accept_request("r9"));
  p.header("r9", 200, 24 * 1024 * 1024);
  auto r9 = second.get();
  auto range = std::async(std::launch::async, [&] {
    return p.command("r9", StreamCmd{StreamCmd::FileRange{path, 0, 24 * 1024 * 1024, {}}});
  });
  p.loop.run([](HlsStreamResponse* r) -> awaitable<void> {
    auto first = co_await r->chunks.receive();
    EXPECT_TRUE(first);
    r->chunks.reset();
  }(&r9));
  auto finished = p.loop.run([](HlsStreamResponse* r) -> awaitable<Outcome> {
    auto d = co_await r->completion.receive();
    Outcome out("dropped");
    if (d) out = *d;
    co_return out;
  }(&r9));
  EXPECT_EQ(finished, std::nullopt);
  EXPECT_NE(p.lines.await("cancelled=true connection_type=direct session=s9"), "");
  EXPECT_EQ(p.lines.find("reason=cancelled session=s9"), "");
  EXPECT_EQ(p.lines.find("hls_stream_incomplete bytes=0 content_length=25165824 reason= session=s9"), "");
  const Outcome writer = range.get();
  ASSERT_TRUE(writer);
  EXPECT_TRUE(is_peer_stopped(*writer)) << *writer;
}

// What the requester makes of the first frame, written by hand.
TEST(Streaming, TheOpenFailsOnABadHeaderFrame) {
  Peers p;
  auto frame = [](const Bytes& payload) {
    Bytes out{static_cast<std::uint8_t>(payload.size() >> 24), static_cast<std::uint8_t>(payload.size() >> 16),
              static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  const std::pair<Bytes, std::string> cases[] = {
      {{0, 0, 0, 0}, "Empty header received"},
      {frame(encode_response({TavroResponse::Error{"no such session"}})), "Server error: no such session"},
      {frame(encode_response({TavroResponse::Pong{}})), "Unexpected response type"},
      {frame({0xff}), "Failed to decode header: unassigned type"},
      {{0x00, 0x01, 0x11, 0x71}, "Header frame of 70001 bytes is over the limit of 65536 bytes"},
      {{0, 0}, "Failed to read header length: "},
  };
  for (const auto& [raw, want] : cases) {
    auto opened = p.open("bad");
    p.loop.run([](Connection conn, Bytes raw) -> awaitable<void> {
      BiStream bi = co_await conn.async_accept_bi(use_awaitable);
      co_await bi.recv.async_read_to_end(65536, use_awaitable);
      co_await bi.send.async_write(asio::buffer(raw), use_awaitable);
      bi.send.finish();
    }(p.answerer_conn, raw));
    try {
      opened.get();
      ADD_FAILURE() << "opened: " << want;
    } catch (const StreamFailure& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(want)) << e.what();
    }
  }

  // A body frame over 16 MiB ends the transfer before anything is allocated.
  auto opened = p.open("huge");
  const Bytes huge_header = frame(encode_response({TavroResponse::HlsHeader{{200, "x", 1, std::nullopt, std::nullopt}}}));
  p.loop.run([](Connection conn, Bytes header) -> awaitable<void> {
    BiStream bi = co_await conn.async_accept_bi(use_awaitable);
    co_await bi.recv.async_read_to_end(65536, use_awaitable);
    const Bytes huge{0x01, 0x00, 0x00, 0x01};
    co_await bi.send.async_write(asio::buffer(header), use_awaitable);
    co_await bi.send.async_write(asio::buffer(huge), use_awaitable);
    bi.send.finish();
  }(p.answerer_conn, huge_header));
  auto r = opened.get();
  auto [chunks, done] = p.drain(r);
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(done, "chunk frame of 16777217 bytes is over the limit of 16777216 bytes");
}

TEST(AsyncKit, ChannelsFlagsAndSemaphores) {
  Loop loop;
  // Bounded channel: try_send fills it, the receiver drains, the end comes
  // after the last sender.
  auto [tx, rx] = async::channel<int>(2);
  EXPECT_EQ(tx.try_send(1), async::TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), async::TrySend::Sent);
  EXPECT_EQ(tx.try_send(3), async::TrySend::Full);
  auto waiting = loop.start([](async::Sender<int> tx) -> awaitable<bool> {
    const bool sent = co_await tx.send(3);
    co_return sent;
  }(tx));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_TRUE(waiting.get());
  tx.reset();
  auto rest = loop.run([](async::Receiver<int>* rx) -> awaitable<std::vector<int>> {
    std::vector<int> out;
    for (;;) {
      auto v = co_await rx->receive();
      if (!v) break;
      out.push_back(*v);
    }
    co_return out;
  }(&rx));
  EXPECT_EQ(rest, (std::vector<int>{2, 3}));

  // A gone receiver fails senders, waiting and blocking ones alike.
  auto [tx2, rx2] = async::channel<int>(1);
  tx2.try_send(1);
  auto blocked = std::async(std::launch::async, [tx = tx2]() mutable { return tx.blocking_send(2); });
  rx2.reset();
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(tx2.try_send(3), async::TrySend::Closed);

  // One-shot: a dropped sender gives nothing.
  auto [once_tx, once_rx] = async::oneshot<std::string>();
  { auto gone = std::move(once_tx); }
  EXPECT_EQ(loop.run([](async::OneShotReceiver<std::string>* r) -> awaitable<std::optional<std::string>> {
              auto v = co_await r->receive();
              co_return v;
            }(&once_rx)),
            std::nullopt);

  // The cancel flag: set before anybody waits, the wait ends at once.
  auto [cancel, flag] = HlsCancel::make();
  cancel.cancel();
  EXPECT_TRUE(loop.run([](async::Watch::Receiver f) -> awaitable<bool> {
    const bool set = co_await f.wait_true();
    co_return set;
  }(flag)));

  // Semaphore: the fifth waits until a permit comes back; close fails waiters.
  auto sem = async::Semaphore::create(4);
  std::vector<async::Semaphore::Permit> held;
  for (int i = 0; i < 4; ++i) held.push_back(loop.run(sem->acquire()));
  auto fifth = loop.start(sem->acquire());
  EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.pop_back();
  auto fifth_permit = fifth.get();
  EXPECT_TRUE(fifth_permit);
  auto sixth = loop.start(sem->acquire());
  sem->close();
  EXPECT_FALSE(sixth.get());
}

TEST(AsyncKit, AWaiterResumesOnItsOwnContextNeverInsideTheSender) {
  asio::io_context ioc;
  auto [tx, rx] = async::channel<int>(4);
  std::atomic<int> got{0};
  std::atomic<bool> on_own{false};
  asio::co_spawn(ioc, take_one(&rx, &got, &ioc, &on_own), asio::detached);
  ioc.poll(); // the coroutine now waits in receive()

  // Sent from this thread while the context is not running: nothing runs
  // until the context does, and then on its own thread.
  std::thread([&] { EXPECT_EQ(tx.try_send(7), async::TrySend::Sent); }).join();
  EXPECT_EQ(got.load(), 0);
  ioc.run();
  EXPECT_EQ(got.load(), 7);
  EXPECT_TRUE(on_own.load());
}

TEST(AsyncKit, ACompletionForAContextDestroyedUnrunGoesWithIt) {
  // A test's own context is stopped and destroyed with completions still
  // queued for it; nothing may touch it afterwards. Many rounds, since a
  // completion handed through another thread reached the dead context only
  // now and then.
  for (int round = 0; round < 300; ++round) {
    auto [tx, rx] = async::channel<int>(1);
    std::atomic<int> got{0};
    std::atomic<bool> on_own{false};
    {
      asio::io_context ioc;
      asio::co_spawn(ioc, take_one(&rx, &got, &ioc, &on_own), asio::detached);
      ioc.poll();
      ASSERT_EQ(tx.try_send(round + 1), async::TrySend::Sent);
    }
    EXPECT_EQ(got.load(), 0) << round;
  }
}
