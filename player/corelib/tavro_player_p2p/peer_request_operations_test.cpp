// The request, answer and streamed-request operations of a peer host against
// a scripted core: the test plays the host's event loop, reading each command
// the operations queue and answering it as the loop would.
#include "native/tavro_p2p_core/runtime.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "player/corelib/tavro_player_p2p/hls_stream_handle.h"
#include "native/tavro_library_log/library_log.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"

#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace tavro_p2p;
using namespace tavro_p2p::bridge;
namespace async = tavro_p2p::core::async;
namespace rt = tavro_p2p::core::runtime::imp;
using namespace std::chrono_literals;

namespace {

// Every line the library logs under its own target.
class LogLines {
public:
  // The instance is created once and deliberately not destroyed, because the installed sink keeps
  // a raw pointer to it and runtime threads may still log while the process exits.
  static LogLines& get() {
    static LogLines* lines = [] {
      auto* l = new LogLines;
      auto sink = std::make_shared<log::Sink>();
      // Lines from other targets are filtered out, since the tests compare whole vectors of lines
      // and one foreign line would make them fail.
      sink->enabled = [](log::Level, std::string_view target) { return target == "tavro_player_p2p"; };
      sink->write = [l](log::Level level, std::string_view, std::string_view message) {
        // Operations log on runtime threads while the test thread calls take(), so both sides need
        // the lock.
        std::lock_guard lock(l->m_);
        // Every level other than Error is recorded with the "I " prefix, so a warning would look
        // like an info line in the expectations.
        l->lines_.push_back((level == log::Level::Error ? "E " : "I ") + std::string(message));
      };
      log::install_subscriber(sink);
      return l;
    }();
    return *lines;
  }
  std::vector<std::string> take() {
    // Taking also empties the list, so each call returns just the lines written since the previous
    // one.
    std::lock_guard lock(m_);
    return std::exchange(lines_, {});
  }

private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

// Operations run in the order they are started: one strand of the runtime.
asio::strand<asio::any_io_executor>& strand() {
  // Tests rely on the strand for ordering: of two operations started one after the other, the
  // first reaches its first suspension before the second begins. On the bare executor their
  // commands could be queued in either order.
  static auto* s = new asio::strand<asio::any_io_executor>(asio::make_strand(rt::executor()));
  return *s;
}

template <class T> std::future<T> start(asio::awaitable<T> op) {
  // With use_future an exception thrown by the operation is stored in the future and rethrown by
  // get(), which is how finish() and failure_of() see failures.
  return asio::co_spawn(strand(), std::move(op), asio::use_future);
}

template <class T> T finish(std::future<T>& f) {
  // The limit turns an operation that hangs into a failed test instead of a stuck run. get()
  // consumes the future, so finish() may be called once per started operation.
  if (f.wait_for(120s) != std::future_status::ready) throw std::runtime_error("the operation did not answer");
  return f.get();
}

template <class T> std::string failure_of(std::future<T>& f) {
  try {
    // Just TextError counts as an operation's failure; other exceptions, including the timeout
    // from finish(), pass through and fail the test. The "no failure" result matches none of the
    // expected texts.
    finish(f);
  } catch (const TextError& e) {
    return e.what();
  }
  return "no failure";
}

// A P2pHost whose core host sends its commands to the test.
class ScriptedCore {
public:
  ScriptedCore() {
    // Drops lines left by an earlier case, so a test can compare the log from the construction of
    // its core onwards.
    LogLines::get().take();
    auto [tx, rx] = async::channel<core::Command>(core::kCommandChannel);
    auto [stop, stopped] = async::Watch::make(false);
    auto host = std::make_shared<core::Host>("self", tx, stop, std::make_shared<core::EventReceiver>());
    auto [resolver, grants] = AppGrantResolver::create(10s);
    p2p = std::make_shared<P2pHost>();
    // Must come before the next statement, which moves host away and leaves the local pointer
    // null.
    p2p->hls_requester = host->hls_requester();
    p2p->host = std::move(host);
    p2p->grant_resolver = resolver;
    // The files host and the P2pHost share one resolver, so a grant answer given through the
    // bridge reaches reads waiting on behalf of the files host.
    p2p->peer_files_host = std::make_shared<PeerFilesHost>(resolver, rt::blocking_executor());
    grant_questions = std::move(grants);
    // The test owns the receiving end of the command queue. Resetting it is how a test imitates a
    // loop that has stopped.
    commands = std::move(rx);
  }

  core::Command next_command() {
    // Blocks the test thread until some operation queues a command, so the operation has to be
    // started first. Commands come out in the order they were queued.
    auto got = rt::block_on(commands.receive());
    if (!got) throw std::runtime_error("no command");
    return std::move(*got);
  }

  // Answers the next command, which must be a request, with `result`;
  // returns the request that was sent.
  core::Command::SendRequest answer_request(core::ResponseResult result) {
    auto command = next_command();
    // std::get throws if the command is of another kind, which fails the test at the point where
    // the wrong command appeared.
    auto& request = std::get<core::Command::SendRequest>(command.value);
    // The reply goes out before the request is moved to the caller, so the returned request serves
    // for inspection and its reply slot is already used.
    request.reply.send(std::move(result));
    return std::move(request);
  }

  std::shared_ptr<P2pHost> p2p;
  async::Receiver<core::Command> commands;
  async::Receiver<BridgePeerFileGrantRequest> grant_questions;
};

core::TavroResponse error_answer(std::string text) { return {core::TavroResponse::Error{std::move(text)}}; }
core::TavroResponse pong() { return {core::TavroResponse::Pong{}}; }

// ---------------------------------------------------------------- requests

struct RequestCase {
  const char* name;
  // Starts the operation and returns at once; the result type is erased so that the five
  // operations fit in one table.
  std::function<std::future<void>(std::shared_ptr<P2pHost>)> run;
  // The expected texts are spelled out here instead of being shared with the operations, so a
  // changed wording shows up as a failed comparison.
  std::string transport_prefix;
  std::string error_prefix;
  std::string unexpected;  // the whole failure text for a Pong answer
  std::string logged;      // the log name; empty: the operation logs nothing
};

template <class T> std::future<void> discard(asio::awaitable<T> op) {
  // The awaitable is passed as a parameter and not captured. Parameters live in the coroutine
  // frame, whereas captures would belong to the lambda object, which is gone when discard()
  // returns.
  auto body = [](asio::awaitable<T> inner) -> asio::awaitable<void> { co_await std::move(inner); };
  return start(body(std::move(op)));
}

std::vector<RequestCase> request_cases() {
  // The first two rows are the tunnel operations, with log names and server wording. The other
  // three are the group operations, which name the target and show the unexpected answer in the
  // failure itself.
  return {
      {"graphql", [](auto h) { return discard(p2p_host_send_graphql_request(h, "peer-1", BridgeGraphQLRequest{})); },
       "send_graphql_request failed: ", "Server error: ", "Unexpected response type", "send_graphql_request"},
      {"pairing", [](auto h) { return discard(p2p_host_send_pairing_request(h, "peer-1", BridgePairingRequest{})); },
       "send_pairing_request failed: ", "Server error: ", "Unexpected response type", "send_pairing_request"},
      {"peer files", [](auto h) { return discard(p2p_host_send_peer_files(h, "peer-1", BridgePeerFilesRequest{})); },
       "peer files request failed: ", "target returned an error: ", "unexpected response: Pong", ""},
      {"peer sync", [](auto h) { return discard(p2p_host_send_peer_sync(h, "peer-1", BridgePeerSyncRequest{})); },
       "peer sync request failed: ", "target returned an error: ", "unexpected response: Pong", ""},
      {"remote control",
       [](auto h) { return discard(p2p_host_send_remote_control_request(h, "peer-1", BridgeRemoteControlRequest{})); },
       "remote control request failed: ", "target returned an error: ", "unexpected response: Pong", ""},
  };
}

TEST(PeerRequestOperations, FailuresCarryTheOperationsWordingAndOnlyTheTunnelLogs) {
  for (const auto& c : request_cases()) {
    SCOPED_TRACE(c.name);
    const bool logs = !c.logged.empty();
    {
      // Each block builds a fresh core, which also clears the captured log, so the four failure
      // kinds cannot influence one another.
      ScriptedCore core;
      auto f = c.run(core.p2p);
      core.answer_request(std::string("control request timed out"));
      EXPECT_EQ(failure_of(f), c.transport_prefix + "control request timed out");
      // The log is read after the future has failed. The error line is written before the
      // exception is thrown, so it is certain to be there by now.
      const auto logged = LogLines::get().take();
      if (logs) {
        EXPECT_EQ(logged, (std::vector<std::string>{
                              "I P2pHost::" + c.logged + "() called for peer: peer-1",
                              "E " + c.logged + "() failed for peer peer-1: control request timed out"}));
      } else {
        EXPECT_TRUE(logged.empty());
      }
    }
    {
      ScriptedCore core;
      auto f = c.run(core.p2p);
      core.answer_request(error_answer("server_busy"));
      EXPECT_EQ(failure_of(f), c.error_prefix + "server_busy");
      const auto logged = LogLines::get().take();
      if (logs) {
        // An assertion and not an expectation, because the next line indexes the second entry. The
        // first entry is the "called for peer" line written at the start.
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[1], "E " + c.logged + "() server error: server_busy");
      }
    }
    {
      ScriptedCore core;
      auto f = c.run(core.p2p);
      core.answer_request(pong());
      EXPECT_EQ(failure_of(f), c.unexpected);
      const auto logged = LogLines::get().take();
      if (logs) {
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[1], "E " + c.logged + "() unexpected response type: Pong");
      } else {
        EXPECT_TRUE(logged.empty());
      }
    }
    {
      // The loop has stopped: the command cannot be queued.
      ScriptedCore core;
      // Closing the queue before the start makes the send itself fail, and this takes the same
      // path as a timeout: the peer sync case yields "peer sync request failed: send_failed".
      core.commands.reset();
      auto f = c.run(core.p2p);
      EXPECT_EQ(failure_of(f), c.transport_prefix + "send_failed");
    }
  }
}

TEST(PeerRequestOperations, RequestsTravelUnchangedAndAnswersComeBackAsTheirRecords) {
  {
    ScriptedCore core;
    BridgeGraphQLRequest request;
    request.query = "{ me }";
    auto f = start(p2p_host_send_graphql_request(core.p2p, "peer-1", request));
    core::GraphQLResponse answer;
    // GraphQL errors arrive inside a proper answer, so the operation is expected to succeed and
    // hand them on, with data left unset.
    answer.errors = "[{\"message\":\"no\"}]";
    auto sent = core.answer_request(core::TavroResponse{core::TavroResponse::GraphQL{answer}});
    EXPECT_EQ(sent.peer, "peer-1");
    const auto& g = std::get<core::TavroRequest::GraphQL>(sent.request.value).value;
    EXPECT_EQ(g.query, "{ me }");
    // Optional fields that the caller left out must still be absent after the conversion, not
    // turned into empty strings.
    EXPECT_FALSE(g.variables || g.operation_name || g.auth_token || g.device_profile);
    const BridgeGraphQLResponse got = finish(f);
    EXPECT_FALSE(got.data);
    EXPECT_EQ(got.errors, answer.errors);
    // Just the last line is compared, as the line logged at the start comes before it.
    EXPECT_EQ(LogLines::get().take().back(), "I send_graphql_request() succeeded");
  }
  {
    // A refused pairing is an answer, not a failure.
    ScriptedCore core;
    BridgePairingRequest request{"CODE", "Desk", "desktop", std::nullopt};
    auto f = start(p2p_host_send_pairing_request(core.p2p, "peer-2", request));
    core::PairingResponse answer;
    // The success flag keeps its default, which the check below expects to come back as false
    // together with this text.
    answer.error = "code expired";
    auto sent = core.answer_request(core::TavroResponse{core::TavroResponse::Pairing{answer}});
    EXPECT_EQ(std::get<core::TavroRequest::Pairing>(sent.request.value).value.claim_code, "CODE");
    const BridgePairingResponse got = finish(f);
    EXPECT_FALSE(got.success);
    EXPECT_EQ(got.error, "code expired");
    EXPECT_EQ(LogLines::get().take().back(), "I send_pairing_request() succeeded: success=false");
  }
  {
    ScriptedCore core;
    // A seek to 90000 ms, that is 90 seconds. The check on the sent command shows that the number
    // crosses the conversion without scaling.
    BridgeRemoteControlRequest request{BridgeRemoteControlRequest::Seek{90000}};
    auto f = start(p2p_host_send_remote_control_request(core.p2p, "peer-3", request));
    core::PlaybackSnapshot snapshot;
    snapshot.title = "Film";
    snapshot.position_ms = 1234;
    core::RemoteControlResponse state{core::RemoteControlResponse::State{snapshot}};
    auto sent = core.answer_request(core::TavroResponse{core::TavroResponse::RemoteControl{state}});
    const auto& command = std::get<core::TavroRequest::RemoteControl>(sent.request.value).value;
    EXPECT_EQ(std::get<core::RemoteControlRequest::Seek>(command.value).position_ms, 90000u);
    // The answer is kept in a named variable because s below refers into it.
    const BridgeRemoteControlResponse got = finish(f);
    const auto& s = std::get<BridgeRemoteControlResponse::State>(got.value).value;
    EXPECT_EQ(s.title, "Film");
    EXPECT_EQ(s.position_ms, 1234u);
  }
  {
    ScriptedCore core;
    auto f = start(p2p_host_send_peer_sync(core.p2p, "peer-4", BridgePeerSyncRequest{}));
    // The fourth member is the peer's clock, so 77 is the value that has to come back as
    // peer_now_ms.
    core::PeerSyncResponse ack{core::PeerSyncResponse::SyncAck{{}, {}, {}, 77}};
    core.answer_request(core::TavroResponse{core::TavroResponse::PeerSync{ack}});
    // The reference returned by std::get points into the temporary from finish(), which lives
    // until this full statement ends.
    EXPECT_EQ(std::get<BridgePeerSyncResponse::SyncAck>(finish(f).value).peer_now_ms, 77);
  }
}

TEST(PeerRequestOperations, TwoRequestsToOnePeerAreHandedOverAtOnce) {
  ScriptedCore core;
  auto first = start(p2p_host_send_peer_sync(core.p2p, "peer-1", BridgePeerSyncRequest{}));
  auto second = start(p2p_host_send_peer_sync(core.p2p, "peer-1", BridgePeerSyncRequest{}));
  // Both commands are taken before either is answered. If the second request waited for the first
  // one's answer, the next call would block here.
  auto a = core.next_command();
  auto b = core.next_command();
  // Answered in the other order: each call gets its own answer.
  core::PeerSyncResponse late{core::PeerSyncResponse::SyncAck{{}, {}, {}, 1}};
  core::PeerSyncResponse early{core::PeerSyncResponse::SyncAck{{}, {}, {}, 2}};
  // b is the second request, as the strand keeps the starting order. It gets the value 2 while the
  // first stays unanswered, so the answers are matched per call and not by arrival.
  std::get<core::Command::SendRequest>(b.value).reply.send(core::TavroResponse{core::TavroResponse::PeerSync{early}});
  EXPECT_EQ(std::get<BridgePeerSyncResponse::SyncAck>(finish(second).value).peer_now_ms, 2);
  std::get<core::Command::SendRequest>(a.value).reply.send(core::TavroResponse{core::TavroResponse::PeerSync{late}});
  EXPECT_EQ(std::get<BridgePeerSyncResponse::SyncAck>(finish(first).value).peer_now_ms, 1);
}

// ---------------------------------------------------------------- answers

TEST(PeerAnswerOperations, AnswersAreQueuedWrappedWhateverTheIdAndFailOnceTheLoopStopped) {
  ScriptedCore core;
  BridgePeerSyncResponse ack{BridgePeerSyncResponse::SyncAck{{}, {}, {}, 5}};
  auto sync = start(p2p_host_respond_to_peer_sync(core.p2p, "never-issued", ack));
  // The operation finishes before the test has read the command, which shows that it waits for
  // queueing and not for the loop to handle the response.
  finish(sync);
  auto command = core.next_command();
  // sent refers into command, so it must not be used once command is assigned again further down.
  auto& sent = std::get<core::Command::SendResponse>(command.value);
  EXPECT_EQ(sent.request_id, "never-issued");
  EXPECT_EQ(std::get<core::PeerSyncResponse::SyncAck>(std::get<core::TavroResponse::PeerSync>(sent.response.value).value.value)
                .peer_now_ms,
            5);

  BridgePeerFilesResponse revoked{BridgePeerFilesResponse::Revoked{}};
  auto files = start(p2p_host_respond_to_peer_files(core.p2p, "7", revoked));
  finish(files);
  command = core.next_command();
  EXPECT_TRUE(std::holds_alternative<core::PeerFilesResponse::Revoked>(
      std::get<core::TavroResponse::PeerFiles>(std::get<core::Command::SendResponse>(command.value).response.value)
          .value.value));

  BridgeRemoteControlResponse accepted{BridgeRemoteControlResponse::Accepted{}};
  auto control = start(p2p_host_respond_to_remote_control(core.p2p, "8", accepted));
  finish(control);
  command = core.next_command();
  EXPECT_TRUE(std::holds_alternative<core::RemoteControlResponse::Accepted>(
      std::get<core::TavroResponse::RemoteControl>(std::get<core::Command::SendResponse>(command.value).response.value)
          .value.value));

  // From here on nothing can be queued, so the answer fails with the operation's prefix and the
  // core's short text joined together.
  core.commands.reset();
  auto late = start(p2p_host_respond_to_remote_control(core.p2p, "9", accepted));
  EXPECT_EQ(failure_of(late), "send_response failed: send_failed");
  // Covers all the answers above, because nothing has emptied the log since the core was built:
  // neither success nor failure of an answer is logged.
  EXPECT_TRUE(LogLines::get().take().empty());
}

TEST(PeerAnswerOperations, GrantAnswersReachTheWaitingReadAndMembersAndInvalidationsReachTheFilesHost) {
  ScriptedCore core;
  // The lambda captures nothing and takes the resolver by value, so the coroutine frame keeps it
  // alive after the call has returned.
  auto resolve = [](std::shared_ptr<AppGrantResolver> r) -> asio::awaitable<GrantAnswer> {
    GrantAnswer a = co_await r->resolve("acct", "/films/a.mkv");
    co_return a;
  };
  auto waiting = start(resolve(core.p2p->grant_resolver));
  // Waiting for the question both proves that the read has registered and supplies the request_id
  // that the answer must carry.
  auto question = rt::block_on(core.grant_questions.receive());
  ASSERT_TRUE(question);
  EXPECT_EQ(question->account_id, "acct");
  // An answer for an id nobody waits for is dropped quietly.
  p2p_host_respond_peer_file_grant(core.p2p, "no-such-id", BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::NotShared{}});
  BridgePeerFileGrant grant{"https://127.0.0.1:1/a.mkv", {{"Authorization", "Bearer t"}}};
  p2p_host_respond_peer_file_grant(core.p2p, question->request_id,
                                   BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::Granted{grant}});
  // The earlier answer to the unknown id must not have ended this wait. Had it done so, the kind
  // would be something other than Granted.
  const GrantAnswer got = finish(waiting);
  EXPECT_EQ(got.kind, GrantAnswer::Kind::Granted);
  EXPECT_EQ(got.grant, (Grant{grant.url, grant.headers}));
  // Answering again after the read stopped waiting changes nothing.
  p2p_host_respond_peer_file_grant(core.p2p, question->request_id,
                                   BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::Failed{}});

  auto& files = *core.p2p->peer_files_host;
  // The repeated "a" checks that duplicates in the list are accepted.
  p2p_host_set_peer_files_members(core.p2p, {"a", "b", "a"});
  EXPECT_TRUE(files.is_member("a") && files.is_member("b"));
  // An empty list is a real replacement and not a request to leave things alone: both members are
  // gone afterwards.
  p2p_host_set_peer_files_members(core.p2p, {});
  EXPECT_FALSE(files.is_member("a") || files.is_member("b"));

  p2p_host_invalidate_peer_file_grants(core.p2p, "never-shared");
  p2p_host_invalidate_peer_file_grants(core.p2p, "never-shared");
  // The count starts at zero for an account not seen before, so two invalidations give 1 and then
  // 2.
  EXPECT_EQ(files.generation("never-shared"), 2u);
}

// ---------------------------------------------------------------- streamed requests

// The core's side of one streamed answer: the test is its body task.
struct ScriptedStream {
  async::Sender<core::Bytes> chunks;
  // Carries how the transfer ended, separately from the chunks, so a body that stops early can be
  // told from one that is complete.
  async::OneShotSender<core::Outcome> completion;
  // The test's view of the cancel flag whose other half travels to the operation inside the
  // response.
  async::Watch::Receiver cancelled;
  core::HlsRequest request;
  std::string peer;
};

core::HlsResponseHeader head(std::uint16_t status, std::uint64_t length) {
  core::HlsResponseHeader h;
  h.status = status;
  h.content_type = "video/mp2t";
  h.content_length = length;
  // The range text is the same whatever length is passed in. The tests check that it arrives
  // unchanged, not that it agrees with the length.
  h.content_range = "bytes 0-9/10";
  return h;
}

// Answers the next command, a streamed request, with a head.
ScriptedStream answer_head(ScriptedCore& core, core::HlsResponseHeader header) {
  auto command = core.next_command();
  auto& ask = std::get<core::Command::SendHlsRequest>(command.value);
  // The queue is bounded by the core's own limit, so blocking_send waits once it is full. The
  // tests queue a few chunks at a time before anyone reads.
  auto [chunks_tx, chunks_rx] = async::channel<core::Bytes>(core::kChunkQueue);
  auto [flag, watcher] = core::HlsCancel::make();
  auto [done_tx, done_rx] = async::oneshot<core::Outcome>();
  // The request and the peer are moved out of the command here, while its reply slot stays in
  // place for the send below.
  ScriptedStream stream{std::move(chunks_tx), std::move(done_tx), std::move(watcher), std::move(ask.request),
                        std::move(ask.peer)};
  core::HlsStreamResponse response{std::move(header), std::move(chunks_rx), std::move(flag), std::move(done_rx)};
  // Sending the head releases the waiting operation before any body chunk exists. From then on the
  // returned stream drives the transfer.
  ask.reply.send(core::HlsResult(std::move(response)));
  return stream;
}

core::Bytes bytes(std::size_t n, std::uint8_t fill) { return core::Bytes(n, fill); }

// Body chunks, then how the transfer ended (nullopt: the slot dropped
// without a result), then the queue closes.
void end_body(ScriptedStream& s, std::vector<core::Bytes> body, std::optional<core::Outcome> ending) {
  for (auto& c : body) ASSERT_TRUE(s.chunks.blocking_send(std::move(c)));
  // The ending is delivered before the queue closes, so a reader that reaches the end of the
  // chunks finds the outcome already decided.
  if (ending) s.completion.send(std::move(*ending));
  else s.completion = {};
  s.chunks.close();
}

TEST(HlsOperations, AWholeAnswerIsCollectedOrReportedTruncated) {
  struct Case {
    const char* name;
    std::uint16_t status;
    // The length in the head, which is independent of the body that follows.
    std::uint64_t announced;
    std::vector<core::Bytes> body;
    // Three states: a filled Outcome is a failed transfer, an empty Outcome is a successful one,
    // and nullopt means that the sender was dropped without a result. The last one has to be
    // reported as a failure.
    std::optional<core::Outcome> ending;
    std::string failure;  // empty: success
  };
  // Success depends on the ending and not on the announced length: the huge case announces 2^50
  // bytes, gets 4 and still succeeds. In the failing case chunks of 3 and 2 bytes arrive before
  // the error, hence "truncated after 5 bytes".
  const std::vector<Case> cases = {
      {"complete", 200, 5, {bytes(3, 1), bytes(2, 2)}, core::Outcome{}, ""},
      {"404 with its body", 404, 9, {bytes(9, 'x')}, core::Outcome{}, ""},
      {"empty body", 200, 0, {}, core::Outcome{}, ""},
      // The peer announces far more than it sends: nothing that size is set aside.
      {"huge announcement", 200, std::uint64_t(1) << 50, {bytes(4, 4)}, core::Outcome{}, ""},
      {"failed after 5 bytes", 200, 10, {bytes(3, 1), bytes(2, 2)}, core::Outcome{"failed to read chunk data: reset"},
       "HLS response truncated after 5 bytes: failed to read chunk data: reset"},
      {"task gone", 206, 10, {bytes(1, 1)}, std::nullopt,
       "HLS response truncated after 1 bytes: stream task ended without a result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCore core;
    BridgeHlsRequest request{"peerfile:acct", "L2EubWt2", 0u, 9u, std::string("tok")};
    auto f = start(p2p_host_send_hls_request(core.p2p, "peer-1", request));
    auto stream = answer_head(core, head(c.status, c.announced));
    EXPECT_EQ(stream.peer, "peer-1");
    EXPECT_EQ(stream.request.session_id, "peerfile:acct");
    EXPECT_EQ(stream.request.range_end, 9u);
    EXPECT_EQ(stream.request.auth_token, "tok");
    std::size_t total = 0;
    for (const auto& b : c.body) total += b.size();
    end_body(stream, c.body, c.ending);
    const auto logged_start = "I P2pHost::send_hls_request() called for peer: peer-1, session: peerfile:acct, path: L2EubWt2";
    if (c.failure.empty()) {
      const BridgeHlsResponse got = finish(f);
      // The status is passed on and not judged, so the 404 case comes back as an ordinary answer
      // with its 9-byte body.
      EXPECT_EQ(got.header.status, c.status);
      EXPECT_EQ(got.header.content_length, c.announced);
      EXPECT_EQ(got.header.content_range, "bytes 0-9/10");
      EXPECT_EQ(got.body.size(), total);
      EXPECT_EQ(LogLines::get().take(),
                (std::vector<std::string>{logged_start, "I HLS request completed for peer: peer-1, received " +
                                                            std::to_string(total) + " bytes"}));
    } else {
      EXPECT_EQ(failure_of(f), c.failure);
      // A truncated transfer leaves exactly one error line, carrying the same text as the
      // exception, and no completion line.
      EXPECT_EQ(LogLines::get().take(),
                (std::vector<std::string>{logged_start, "E send_hls_request failed for peer peer-1: " + c.failure}));
    }
    // Collecting a whole answer does not raise the cancel flag, not even when the transfer ended
    // in a failure.
    EXPECT_FALSE(stream.cancelled.value());
  }
}

TEST(HlsOperations, AFailedHeadFailsBothOperationsWithTheCoresText) {
  ScriptedCore core;
  BridgeHlsRequest request{"s", "index.m3u8", std::nullopt, std::nullopt, std::nullopt};
  auto whole = start(p2p_host_send_hls_request(core.p2p, "peer-9", request));
  auto command = core.next_command();
  // The string alternative of the result stands for a request that failed before there was any
  // head, so no stream is set up.
  std::get<core::Command::SendHlsRequest>(command.value).reply.send(core::HlsResult(std::string("Not connected to peer: peer-9")));
  EXPECT_EQ(failure_of(whole), "HLS request failed: Not connected to peer: peer-9");

  auto streamed = start(p2p_host_open_hls_stream(core.p2p, "peer-9", request));
  command = core.next_command();
  std::get<core::Command::SendHlsRequest>(command.value).reply.send(core::HlsResult(std::string("Empty header received")));
  EXPECT_EQ(failure_of(streamed), "HLS request failed: Empty header received");
  // The exceptions of the two operations share the prefix "HLS request failed: ", so the log lines
  // are what tells them apart. The order is fixed because the first operation has failed before
  // the second starts.
  EXPECT_EQ(LogLines::get().take(),
            (std::vector<std::string>{
                "I P2pHost::send_hls_request() called for peer: peer-9, session: s, path: index.m3u8",
                "E send_hls_request failed for peer peer-9: Not connected to peer: peer-9",
                "I P2pHost::open_hls_stream() called for peer: peer-9, path: index.m3u8",
                "E HLS stream request failed for peer peer-9: Empty header received"}));

  core.commands.reset();
  auto stopped = start(p2p_host_open_hls_stream(core.p2p, "peer-9", request));
  EXPECT_EQ(failure_of(stopped), "HLS request failed: send_failed");
}

TEST(HlsOperations, AHandleHandsOutChunksInCallOrderAndKeepsItsHead) {
  ScriptedCore core;
  BridgeHlsRequest request{"s", "seg1.ts", std::nullopt, std::nullopt, std::nullopt};
  auto opened = start(p2p_host_open_hls_stream(core.p2p, "peer-1", request));
  // A 404 head still opens a handle: the status is for the caller to look at.
  auto stream = answer_head(core, head(404, 10));
  // Opening completes on the head alone, as no chunk has been sent at this point.
  std::shared_ptr<HlsStreamHandle> handle = finish(opened);
  const BridgeHlsResponseHeader first = hls_stream_handle_header(handle);
  EXPECT_EQ(first.status, 404);
  EXPECT_EQ(first.content_type, "video/mp2t");

  // Two calls wait at once: each gets its own chunk, in the order of the calls.
  auto a = start(hls_stream_handle_next_chunk(handle));
  auto b = start(hls_stream_handle_next_chunk(handle));
  // The chunks differ in both size and content, so handing them to the wrong calls would show up
  // in the comparisons below.
  ASSERT_TRUE(stream.chunks.blocking_send(bytes(2, 'a')));
  ASSERT_TRUE(stream.chunks.blocking_send(bytes(3, 'b')));
  EXPECT_EQ(finish(a), bytes(2, 'a'));
  EXPECT_EQ(finish(b), bytes(3, 'b'));
  EXPECT_EQ(hls_stream_handle_header(handle), first);

  // The body fails: what came is handed out, then the end, again and again.
  ASSERT_TRUE(stream.chunks.blocking_send(bytes(1, 'c')));
  // The failure text is not passed to the reader: next_chunk returns the 'c' chunk that was
  // already queued and then nullopt, just as after a complete body.
  end_body(stream, {}, core::Outcome{"failed to read chunk data: gone"});
  auto c = start(hls_stream_handle_next_chunk(handle));
  EXPECT_EQ(finish(c), bytes(1, 'c'));
  for (int i = 0; i < 3; ++i) {
    auto end = start(hls_stream_handle_next_chunk(handle));
    EXPECT_EQ(finish(end), std::nullopt);
  }
  // Cancelling after the end, and doing it twice, must be harmless and leave the stored head
  // readable.
  hls_stream_handle_cancel(handle);
  hls_stream_handle_cancel(handle);
  EXPECT_EQ(hls_stream_handle_header(handle), first);
}

TEST(HlsOperations, CancelAndTheLastReleaseStopTheTransfer) {
  BridgeHlsRequest request{"s", "movie.mkv", 0u, std::nullopt, std::nullopt};
  {
    // Cancel while a call waits: it answers what was queued before the stop, then the end.
    ScriptedCore core;
    auto opened = start(p2p_host_open_hls_stream(core.p2p, "peer-1", request));
    auto stream = answer_head(core, head(206, 100));
    auto handle = finish(opened);
    ASSERT_TRUE(stream.chunks.blocking_send(bytes(4, 1)));
    auto first = start(hls_stream_handle_next_chunk(handle));
    // This takes the one queued chunk, so the next call finds the queue empty.
    EXPECT_EQ(finish(first), bytes(4, 1));
    auto waiting = start(hls_stream_handle_next_chunk(handle));
    hls_stream_handle_cancel(handle);
    // The flag is read without waiting, since cancel raises it before returning.
    EXPECT_TRUE(stream.cancelled.value());
    // The test plays the body task that noticed the flag: it reports its ending and closes the
    // queue, and the pending call then answers with the end.
    end_body(stream, {}, core::Outcome{"cancelled"});
    EXPECT_EQ(finish(waiting), std::nullopt);
  }
  {
    // The last release while a call waits: the handle lives until that call answers.
    ScriptedCore core;
    auto opened = start(p2p_host_open_hls_stream(core.p2p, "peer-1", request));
    auto stream = answer_head(core, head(206, 100));
    auto handle = finish(opened);
    auto waiting = start(hls_stream_handle_next_chunk(handle));
    // Drops the test's reference, but the pending call holds its own, so the check below finds the
    // transfer still running.
    handle.reset();
    EXPECT_FALSE(stream.cancelled.value());
    ASSERT_TRUE(stream.chunks.blocking_send(bytes(5, 5)));
    EXPECT_EQ(finish(waiting), bytes(5, 5));
    // The last reference goes away on a runtime thread and possibly a little after the future
    // became ready, so the flag is awaited here instead of being read once.
    EXPECT_TRUE(rt::block_on(stream.cancelled.wait_true()));
    // The queue's receiving end goes with the handle: the body task cannot go on.
    rt::block_on(stream.chunks.receiver_gone());
    // With the receiving end gone the send returns false at once instead of blocking, which is
    // what tells a body task to stop.
    EXPECT_FALSE(stream.chunks.blocking_send(bytes(1, 1)));
  }
  {
    // Released with chunks queued: the transfer stops and they are freed.
    ScriptedCore core;
    auto opened = start(p2p_host_open_hls_stream(core.p2p, "peer-1", request));
    auto stream = answer_head(core, head(206, 100));
    auto handle = finish(opened);
    // Nobody reads this chunk, so releasing the handle must stop the transfer even though data is
    // still queued.
    ASSERT_TRUE(stream.chunks.blocking_send(bytes(8, 8)));
    handle.reset();
    EXPECT_TRUE(rt::block_on(stream.cancelled.wait_true()));
    rt::block_on(stream.chunks.receiver_gone());
    EXPECT_TRUE(stream.chunks.is_closed());
  }
}

} // namespace
