// Peer hosts on 127.0.0.1 with a real tavro-relay: readiness, dialing,
// requests and their limits, shutdown.
#include "native/tavro_p2p_core/host_test_peers.h"
#include "native/tavro_p2p_core/loop_state.h"

#include <boost/asio/use_future.hpp>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace tavro_p2p::core {
namespace {

using namespace testing_hosts;

// Shortens the relay wait from 30 seconds to 300 ms, for hosts whose relay never answers; the
// other limits keep their defaults.
HostTimings quick() {
  HostTimings t;
  t.relay_wait = std::chrono::milliseconds(300);
  return t;
}

TavroRequest custom_request(std::size_t n) { return TavroRequest{TavroRequest::Custom{Bytes(n, 0)}}; }

// The single byte marks the answer, so a test can tell which response came back.
TavroResponse custom_response(std::uint8_t tag) { return TavroResponse{TavroResponse::Custom{Bytes{tag}}}; }

// Starts the request on the runtime and returns at once, so a test can have many in flight from
// one thread. The host must stay alive until the future is ready, because the coroutine runs on a
// member of it.
std::future<ResponseResult> ask(const Host& host, std::string peer, TavroRequest request) {
  return asio::co_spawn(runtime::imp::executor(), host.send_request(std::move(peer), std::move(request)),
                        asio::use_future);
}

// Answers every inbound request of `host` that has not been answered yet.
std::size_t answer_all(TestHost& host, std::set<std::string>& answered, std::uint8_t tag) {
  std::size_t n = 0;
  for (const auto& in : host.events->all<Event::InboundRequest>()) {
    // The set belongs to the caller and lasts across calls; all() returns earlier events again,
    // and this skips the ids already answered.
    if (!answered.insert(in.request_id).second) continue;
    blocking::send_response(*host.host, in.request_id, custom_response(tag));
    ++n;
  }
  return n;
}

// Gives empty text for a response, so comparing it with an expected error also fails when the
// request unexpectedly succeeded.
std::string error_of(const ResponseResult& r) {
  auto* e = std::get_if<std::string>(&r);
  return e ? *e : std::string();
}

// Keeps two kinds of failure apart: an error the peer sent back is returned as its bare text,
// while a request that got no response at all is marked with "failure: ".
std::string error_answer(const ResponseResult& r) {
  auto* resp = std::get_if<TavroResponse>(&r);
  if (!resp) return "failure: " + error_of(r);
  auto* e = std::get_if<TavroResponse::Error>(&resp->value);
  return e ? e->value : std::string("not an error");
}

using HostWithRelay = RelayFixture;

TEST_F(HostWithRelay, ReadyAddressIsTheNodeAddressAndDialingByJsonConnectsBothSides) {
  TestHost a(config(), {});
  TestHost b(config(), {});
  ASSERT_TRUE(a.events->wait_count<Event::RelayConnected>(1));
  const std::string a_json = a.ready_json();
  const std::string b_json = b.ready_json();
  EXPECT_EQ(a_json, blocking::get_node_addr(*a.host));
  EXPECT_NE(a_json.find("\"id\":\"" + a.host->node_id() + "\""), std::string::npos) << a_json;
  // The address prints the relay URL with a closing slash that relay_url() lacks; the statistics
  // below use the same form.
  EXPECT_NE(a_json.find("\"Relay\":\"" + relay_url() + "/\""), std::string::npos) << a_json;

  EXPECT_EQ(blocking::dial(*a.host, b_json), std::nullopt);
  // The dial's reply and the events travel on different channels, so the events are waited for,
  // not expected to be there already.
  ASSERT_TRUE(a.events->wait_count<Event::PeerConnected>(1));
  ASSERT_TRUE(b.events->wait_count<Event::PeerConnected>(1));
  EXPECT_EQ(a.events->all<Event::PeerConnected>().front().peer, b.host->node_id());
  EXPECT_EQ(b.events->all<Event::PeerConnected>().front().peer, a.host->node_id());

  // Dialling a connected peer answers at once; a bad address names the fault.
  EXPECT_EQ(blocking::dial(*a.host, b_json), std::nullopt);
  // Well-formed JSON whose id is a number, so it is the address reading that refuses it, not the
  // JSON syntax.
  auto bad = blocking::dial(*a.host, "{\"id\":1}");
  ASSERT_TRUE(bad);
  // rfind with position 0 is a prefix test. Only the fixed beginning is compared, as the rest is
  // the parser's own wording.
  EXPECT_EQ(bad->rfind("Invalid EndpointAddr JSON: ", 0), 0u) << *bad;

  const NetworkStats stats = blocking::get_network_stats(*a.host);
  EXPECT_EQ(stats.connected_peers, 1u);
  EXPECT_TRUE(stats.relay_connected);
  EXPECT_EQ(stats.relay_url, relay_url() + "/");
  // Whether the path is direct or relayed at this moment depends on timing, so only the absence of
  // a type is ruled out.
  EXPECT_NE(stats.peer_conn_type, PeerConnectionType::None);
}

TEST_F(HostWithRelay, ThreeRequestsToAHintedIdShareOneOnDemandDial) {
  // The core's log lines reach the host whose loop started last: a is made
  // once b's loop is running.
  TestHost b(config(), {});
  const std::string b_json = b.ready_json();
  TestHost a(config(), {});
  a.ready_json();
  // The hint gives a's lookup the address. The requests below carry only b's id, so without it the
  // on-demand dial would start with no address from the caller.
  EXPECT_EQ(run(a.host->add_address_hint(b_json)), std::nullopt);
  const std::string b_id = b.host->node_id();

  std::vector<std::future<ResponseResult>> asked;
  // The first request starts the dial. The other two join its queue, or use the connection if it
  // is already up, so in either case no second dial begins.
  for (int i = 0; i < 3; ++i) asked.push_back(ask(*a.host, b_id, custom_request(4)));
  ASSERT_TRUE(b.events->wait_count<Event::InboundRequest>(3));
  std::set<std::string> answered;
  EXPECT_EQ(answer_all(b, answered, 7), 3u);
  for (auto& f : asked) {
    ResponseResult r = f.get();
    ASSERT_TRUE(std::holds_alternative<TavroResponse>(r)) << error_of(r);
    EXPECT_EQ(std::get<TavroResponse>(r), custom_response(7));
  }
  // Log records come on a's event channel, apart from the answers.
  EXPECT_TRUE(a.events->wait_log("Dial to " + b_id + " started"));
  EXPECT_EQ(a.events->count_log("Dialing " + b_id + " on demand for a queued request"), 1u);
  EXPECT_EQ(a.events->count_log("Dial to " + b_id + " started"), 1u);

  // An id that is not one starts nothing.
  EXPECT_EQ(error_of(ask(*a.host, "not-a-node", custom_request(1)).get()).rfind("dial_failed: invalid node ID: ", 0), 0u);
  // Streamed requests need a connection made beforehand.
  auto hls = run(a.host->send_hls_request(SecretKey::generate().public_key().to_string(), HlsRequest{}));
  // The id is valid but freshly generated, so no connection to it can exist and the refusal comes
  // without a dial.
  ASSERT_TRUE(std::holds_alternative<std::string>(hls));
  EXPECT_EQ(std::get<std::string>(hls).rfind("Not connected to peer: ", 0), 0u);
}

TEST_F(HostWithRelay, RequestsUpTo65536BytesAreReadAndLongerOnesGetNoAnswer) {
  TestHost b(config(), {});
  TestHost a(config(), {});
  ASSERT_EQ(blocking::dial(*a.host, b.ready_json()), std::nullopt);
  // The largest Custom request whose encoding is exactly 65,536 bytes.
  std::size_t n = 65536 - 16;
  while (encode_request(custom_request(n + 1)).size() <= 65536) ++n;
  // The search starts at a payload of 65,520 bytes and grows it until one more byte would pass the
  // limit. This check stops the test if the encoding's overhead does not let it land on exactly
  // 65,536, since the two cases below must lie on either side of the limit.
  ASSERT_EQ(encode_request(custom_request(n)).size(), 65536u);

  auto fits = ask(*a.host, b.host->node_id(), custom_request(n));
  ASSERT_TRUE(b.events->wait_count<Event::InboundRequest>(1));
  std::set<std::string> answered;
  answer_all(b, answered, 1);
  EXPECT_TRUE(std::holds_alternative<TavroResponse>(fits.get()));

  // The asking side does not refuse the longer request itself. The peer gives no answer to it, so
  // the failure shows up in a as a response that cannot be decoded.
  const std::string too_long = error_of(ask(*a.host, b.host->node_id(), custom_request(n + 1)).get());
  EXPECT_EQ(too_long.rfind("Failed to decode response: ", 0), 0u) << too_long;
  // Still the one event from the request that fitted: the longer one never reached b's app.
  EXPECT_EQ(b.events->all<Event::InboundRequest>().size(), 1u);
}

TEST_F(HostWithRelay, AnAppThatDoesNotReadGetsBusyRefusalsAndTimeoutsWhilePingsAreAnswered) {
  HostTimings slow_app;
  // Set on b, because it is the answering side that gives up on its app; 3 seconds instead of 30
  // keeps the test short.
  slow_app.answer_wait = std::chrono::seconds(3);
  // b is started first and never read: the core's log lines go to the host
  // whose loop started last, so a is made only once b's loop answers.
  TestHost b(config(), slow_app, false);
  // Asked for by command, since the Ready event sits unread in b's channel.
  const std::string b_json = blocking::get_node_addr(*b.host);
  TestHost a(config(), {});
  ASSERT_EQ(blocking::dial(*a.host, b_json), std::nullopt);

  // 100 events fill b's channel, the forwarder holds one, 64 wait in the
  // connection's queue: later requests are refused.
  constexpr int kAsked = 190;
  std::vector<std::future<ResponseResult>> asked;
  for (int i = 0; i < kAsked; ++i) asked.push_back(ask(*a.host, b.host->node_id(), custom_request(2)));
  // The three places hold 100 + 1 + 64 = 165 events, so at least 25 of the 190 requests find no
  // room; b's own events take slots too, which only raises that number. Waiting for this line
  // makes sure the queue is full before the ping goes out.
  EXPECT_TRUE(a.events->wait_log("are already waiting for the host app"));
  auto pong = ask(*a.host, b.host->node_id(), TavroRequest{TavroRequest::Ping{}}).get();
  ASSERT_TRUE(std::holds_alternative<TavroResponse>(pong)) << error_of(pong);
  EXPECT_TRUE(std::holds_alternative<TavroResponse::Pong>(std::get<TavroResponse>(pong).value));
  // Refused while the queue is full, with an error other than server_busy, so this request type is
  // turned down before it would need a place in the queue.
  auto media = ask(*a.host, b.host->node_id(), TavroRequest{TavroRequest::ReadMedia{}}).get();
  EXPECT_EQ(error_answer(media), "unsupported_request_type");

  int busy = 0, timeouts = 0;
  for (auto& f : asked) {
    const std::string answer = error_answer(f.get());
    // Both texts are error responses sent by b. A failure on a's side would carry the "failure: "
    // prefix and fall through to the last branch.
    if (answer == "server_busy") ++busy;
    else if (answer == "Request timeout") ++timeouts;
    else ADD_FAILURE() << answer;
  }
  EXPECT_GE(busy, 1);
  // The bounds are loose because the exact split depends on how many slots other events take. The
  // 64 requests in the connection's queue are the part that must run into the answer limit.
  EXPECT_GE(timeouts, 64);
  // Reading starts only after the counting, as an earlier start would have freed slots and changed
  // the result.
  b.start_reading();
}

TEST_F(HostWithRelay, AnUnansweredControlRequestClosesTheConnectionAndTheNextRequestDialsAgain) {
  HostTimings short_control;
  // Given to a, the asking side, whose limit for control requests is the one under test; b keeps
  // the defaults and simply never answers.
  short_control.control_request = std::chrono::seconds(1);
  TestHost b(config(), {});
  const std::string b_json = b.ready_json();
  TestHost a(config(), short_control);
  ASSERT_EQ(blocking::dial(*a.host, b_json), std::nullopt);
  const std::string b_id = b.host->node_id();

  TavroRequest control{TavroRequest::RemoteControl{RemoteControlRequest{RemoteControlRequest::Pause{}}}};
  EXPECT_EQ(error_of(ask(*a.host, b_id, control).get()), "control request timed out");
  EXPECT_TRUE(a.events->wait_log("Control request to " + b_id + " unanswered after 4000ms; closing the connection"));
  ASSERT_TRUE(a.events->wait_count<Event::PeerDisconnected>(1));

  // No hint is needed: the explicit dial above already stored b's address in a's lookup, where the
  // on-demand dial finds it by id.
  auto again = ask(*a.host, b_id, custom_request(3));
  // The unanswered control request was the first inbound event, so the new request is the second.
  ASSERT_TRUE(b.events->wait_count<Event::InboundRequest>(2));
  std::set<std::string> answered;
  // This also answers the old control request, whose asker has already given up; only the new
  // request can hand the answer to a.
  answer_all(b, answered, 9);
  EXPECT_EQ(again.get(), ResponseResult(custom_response(9)));
  EXPECT_TRUE(a.events->wait_log("Dialing " + b_id + " on demand for a queued request"));
  // The first connection came from an explicit dial, which does not write this line, so the single
  // count belongs to the redial.
  EXPECT_EQ(a.events->count_log("Dialing " + b_id + " on demand for a queued request"), 1u);
}

TEST_F(HostWithRelay, ShutdownWhileAStreamCommandWaitsAnswersItAndEnds) {
  TestHost b(config(), {});
  const std::string b_json = b.ready_json();
  TestHost a(config(), {});
  ASSERT_EQ(blocking::dial(*a.host, b_json), std::nullopt);

  // a asks for a long body and never reads it.
  HlsRequest request{"session", "cGF0aA", std::nullopt, std::nullopt, std::nullopt};
  std::string b_id = b.host->node_id();
  // The future becomes ready when the response header arrives, not when the body ends, so it is
  // collected only after b has sent the header.
  auto opened = asio::co_spawn(runtime::imp::executor(), a.host->send_hls_request(b_id, request), asio::use_future);
  ASSERT_TRUE(b.events->wait_count<Event::InboundHlsRequest>(1));
  const std::string id = b.events->all<Event::InboundHlsRequest>().front().request_id;
  constexpr std::size_t kChunk = 1 << 20;
  constexpr int kChunks = 256;
  // The header announces the total of all chunks, 256 times 1 MiB, so the body is far from
  // complete when the shutdown comes.
  HlsResponseHeader header{200, "video/mp4", kChunk * kChunks, std::nullopt, std::nullopt};
  ASSERT_EQ(blocking::send_hls_header(*b.host, id, header), std::nullopt);
  HlsResult response = opened.get();
  ASSERT_TRUE(std::holds_alternative<HlsStreamResponse>(response)) << std::get<std::string>(response);

  // b sends chunk after chunk: far more than the queues and windows on the
  // way hold (a's queue of a MiB, the stream window, the send buffer: some
  // 3 MiB), so a chunk command soon waits for room that never comes.
  std::atomic<int> sent{0};
  // The blocking call must run on a thread of its own: it gets stuck once there is no more room,
  // and the test thread still has to call shutdown.
  auto sender = std::async(std::launch::async, [&]() -> Outcome {
    for (int i = 0; i < kChunks; ++i) {
      if (auto failed = blocking::send_hls_chunk(*b.host, id, Bytes(kChunk, 1))) return failed;
      ++sent;
    }
    return std::nullopt;
  });
  // Waits up to 6000 times 10 ms, a minute, for two accepted chunks, so the stream is known to be
  // flowing before the shutdown. It stops early if the sender has already ended.
  for (int i = 0; i < 6000 && sent.load() < 2; ++i) {
    if (sender.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
  }
  ASSERT_GE(sent.load(), 2);

  blocking::shutdown(*b.host);
  // The waiting command is answered with a failure instead of waiting
  // forever ("Failed to write chunk: connection lost: ...").
  ASSERT_EQ(sender.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(sender.get(), std::nullopt);
  // Shows that the sender was cut off partway and did not just finish its 256 chunks before the
  // shutdown.
  EXPECT_LT(sent.load(), kChunks);
  // The loop has ended by now, so the command fails at the channel and never gets as far as
  // looking up the stream.
  EXPECT_EQ(blocking::send_hls_chunk(*b.host, id, Bytes(1, 1)), Outcome("send_failed"));
  ASSERT_TRUE(a.events->wait_count<Event::PeerDisconnected>(1));
}

TEST(HostRegistry, TheNewestOpenConnectionIsUsedAndThePeerDisconnectsWithItsLastConnection) {
  auto bind = [] {
    EndpointConfig cfg;
    cfg.alpns = {std::string(kAlpn)};
    // Loopback with port 0: the system picks a free port, so the two endpoints cannot collide with
    // each other or with another test.
    cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    return Endpoint::bind(runtime::imp::executor(), cfg);
  };
  Endpoint server = bind();
  Endpoint client = bind();
  // The accepted side is kept: dropping it would close the connection.
  auto kept = std::make_shared<std::vector<Connection>>();
  // The lambda has no captures and receives everything as parameters. That matters because the
  // coroutine is detached and may outlive the lambda object, while parameters are copied into its
  // own frame.
  auto accept = [](Endpoint ep, std::shared_ptr<std::vector<Connection>> keep) -> asio::awaitable<void> {
    for (;;) {
      auto next = ep.async_accept(asio::use_awaitable);
      Incoming in = co_await std::move(next);
      auto op = in.async_accept(asio::use_awaitable);
      Connection c = co_await std::move(op);
      keep->push_back(c);
    }
  };
  asio::co_spawn(runtime::imp::executor(), accept(server, kept), asio::detached);
  // Waits for the connection before returning, so older is fully established before newer is
  // begun.
  auto connect = [&] {
    return asio::co_spawn(runtime::imp::executor(), client.async_connect(server.addr(), std::string(kAlpn), asio::use_awaitable),
                          asio::use_future)
        .get();
  };
  Connection older = connect();
  Connection newer = connect();
  const std::string peer = server.id().to_string();

  // The registry functions are driven directly, without an event loop; only the events sender and
  // the registry are filled in, which is what this test relies on.
  auto state = std::make_shared<LoopState>();
  auto [events_tx, events_rx] = async::channel<Event>(8);
  state->events = events_tx;
  // The registry maps a peer to its connections by id. Ids grow with each call, so the highest id
  // is the newest connection.
  state->registry[peer][next_connection_id()] = older;
  const std::uint64_t older_id = state->registry[peer].begin()->first;
  const std::uint64_t newer_id = next_connection_id();
  EXPECT_GT(newer_id, older_id);
  state->registry[peer][newer_id] = newer;
  EXPECT_EQ(current_connection(state->registry, peer), newer);

  newer.close(0, "gone");
  // The close may take a moment to be recorded, so its reason is polled for up to 10 seconds.
  for (int i = 0; i < 1000 && !newer.close_reason(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(current_connection(state->registry, peer), older) << "a closed connection is skipped before its pruning";

  // A notice names one connection, not just the peer, so the late end of one connection cannot
  // remove another that is still in use.
  DisconnectNotice newer_gone{peer, newer_id};
  run(prune_disconnected_peer(state, newer_gone));
  EXPECT_FALSE(events_rx.try_receive()) << "the peer keeps a connection";
  DisconnectNotice stranger{"someone-else", 1};
  run(prune_disconnected_peer(state, stranger));
  EXPECT_FALSE(events_rx.try_receive());
  DisconnectNotice older_gone{peer, older_id};
  run(prune_disconnected_peer(state, older_gone));
  // No waiting is needed: run returns after the pruning is done, so the event must already be in
  // the channel.
  auto gone = events_rx.try_receive();
  ASSERT_TRUE(gone);
  ASSERT_TRUE(std::holds_alternative<Event::PeerDisconnected>(gone->value));
  EXPECT_EQ(std::get<Event::PeerDisconnected>(gone->value).peer, peer);
  // The peer's entry goes away with its last connection. An empty entry left behind would still be
  // counted by registry.size(), which the statistics report as connected peers.
  EXPECT_TRUE(state->registry.empty());
  EXPECT_FALSE(current_connection(state->registry, peer));
}

TEST(Host, ARelayThatNeverAnswersHoldsTheAddressBackForTheWait) {
  HostConfig config;
  // Nothing is expected to listen on port 1 of the loopback address, so the relay connection
  // cannot succeed.
  config.relay_urls = {"https://127.0.0.1:1"};
  TestHost a(config, quick());
  // Held back until the relay wait ends, then the same text as Ready.
  const std::string addr = blocking::get_node_addr(*a.host);
  EXPECT_EQ(addr, a.ready_json());
  EXPECT_TRUE(a.events->all<Event::RelayConnected>().empty());
  EXPECT_FALSE(blocking::get_network_stats(*a.host).relay_connected);
  EXPECT_TRUE(a.events->wait_log("Relay connection timed out after 30s - continuing without relay"));
  blocking::shutdown(*a.host);
}

TEST(Host, WithoutRelaysReadyComesAtOnceAndShutdownEndsEveryOperation) {
  // A relay wait far longer than the test may run: nothing waits for it.
  HostTimings timings;
  // If the address were held back for the relay wait even without relays, the next call would hang
  // for an hour instead of returning.
  timings.relay_wait = std::chrono::hours(1);
  TestHost a(HostConfig{}, timings);
  const std::string addr = blocking::get_node_addr(*a.host);
  EXPECT_EQ(addr, a.ready_json());
  EXPECT_NE(addr.find("\"addrs\""), std::string::npos) << addr;
  EXPECT_TRUE(a.events->all<Event::RelayConnected>().empty());
  EXPECT_FALSE(blocking::get_network_stats(*a.host).relay_connected);
  EXPECT_TRUE(a.events->wait_log("No relay servers - continuing without relay"));

  // Stream commands for an unknown request id.
  auto missing = blocking::finish_hls_stream(*a.host, "no-such-request");
  ASSERT_TRUE(missing);
  // The loop itself refuses here, which differs from the "send_failed" seen after the shutdown
  // below.
  EXPECT_EQ(missing->rfind("HLS stream not found: ", 0), 0u) << *missing;
  // An answer nobody waits for changes nothing.
  EXPECT_EQ(blocking::send_response(*a.host, "nobody", custom_response(1)), std::nullopt);

  blocking::shutdown(*a.host);
  // With the loop gone each operation falls back to its own form of failure: text for an Outcome,
  // an empty string for the address, and default statistics.
  EXPECT_EQ(blocking::dial(*a.host, addr), Outcome("send_failed"));
  EXPECT_EQ(blocking::get_node_addr(*a.host), "");
  EXPECT_EQ(blocking::get_network_stats(*a.host), NetworkStats{});
  blocking::shutdown(*a.host); // a second shutdown returns at once
}

TEST(Host, CommandsFromManyCallersAreAllAnswered) {
  TestHost a(HostConfig{}, quick());
  // The host's own address serves as the hint: it is valid JSON to store, and as a hint starts no
  // dial, the peer count stays 0 throughout.
  const std::string own = blocking::get_node_addr(*a.host);
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  // Each thread waits for its reply before sending again, so at most 8 commands are outstanding
  // and the channel of 256 does not fill. The test is about replies reaching the right caller,
  // 2,000 in all, not about a full channel.
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        if (i % 2) {
          if (blocking::get_network_stats(*a.host).connected_peers == 0) ++answered;
        } else if (run(a.host->add_address_hint(own)) == std::nullopt) {
          ++answered;
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered.load(), 8 * 250);
  blocking::shutdown(*a.host);
}

TEST(Host, IdentityComesFromTheGivenBytesOrTheKeyFile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // key files.
  const auto dir = std::filesystem::temp_directory_path() / ("tavro-host-key-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "node.key").string();

  // One byte short and one byte long: a key file of the wrong size must be replaced by a fresh
  // key, not cut or padded.
  for (std::size_t size : {31u, 33u}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // choose_identity opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'k');
    HostConfig c;
    c.keypair_path = path;
    const NodeId made = choose_identity(c).public_key();
    EXPECT_EQ(std::filesystem::file_size(path), 32u) << size;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file already existed with the permissions the stream gave it, so replacing the key must
    // also leave it readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(choose_identity(c).public_key(), made) << "the saved key is read back";
  }

  HostConfig both;
  both.keypair_path = path;
  both.keypair_bytes = std::array<std::uint8_t, 32>{};
  both.keypair_bytes->fill(5);
  // An unchanged write time shows that, when key bytes are given, the key file is not rewritten
  // even though its path is set as well.
  const auto before = std::filesystem::last_write_time(path);
  const NodeId given = choose_identity(both).public_key();
  EXPECT_EQ(given, SecretKey::from_bytes(both.keypair_bytes->data(), 32)->public_key());
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  auto host = Host::create(both, quick());
  // The running host takes its id from the same choice, so the given bytes win over the key file
  // here too.
  EXPECT_EQ(host->node_id(), given.to_string());
  blocking::shutdown(*host);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tavro_p2p::core
