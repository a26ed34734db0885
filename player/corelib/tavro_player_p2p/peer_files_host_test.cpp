// The peer-files host: its small functions, its allowlist, slots, grant cache
// and grant questions, and whole reads served over a real peer stream from
// local files and from a scripted HTTP upstream on 127.0.0.1.
#include "player/corelib/tavro_player_p2p/peer_files_host.h"

#include "native/tavro_p2p_core/base64url.h"
#include "native/tavro_p2p_core/stream_test_peers.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>

using namespace tavro_p2p;
using namespace tavro_p2p::core;
using namespace tavro_p2p::core::testing_peers;
using asio::awaitable;
using asio::use_awaitable;

namespace {

// Gives a path in the form a request carries it, since read_target decodes the path field from
// base64url.
std::string b64(std::string_view s) {
  return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Fills HlsRequest by position: session id, encoded path, first byte, last byte, and a fifth field
// left empty. Both byte positions are inclusive, so 0 and 99 ask for 100 bytes.
HlsRequest read_of(std::string account, std::string_view path, std::optional<std::uint64_t> start = std::nullopt,
                   std::optional<std::uint64_t> end = std::nullopt) {
  return {"peerfile:" + account, b64(path), start, end, std::nullopt};
}

// Answers grant questions from a script, counting them.
class ScriptedResolver : public GrantResolver {
public:
  // Takes the front answer and removes it only while another follows, so the last one repeats for
  // later questions. With {old, new}, three questions get old, new, new. An empty script gives a
  // default GrantAnswer, whose kind is Failed. The lock may span the body because nothing in it
  // suspends before co_return.
  asio::awaitable<GrantAnswer> resolve(std::string account, std::string path) override {
    std::lock_guard lock(m);
    asked.push_back(account + "/" + path);
    GrantAnswer a = answers.empty() ? GrantAnswer{} : answers.front();
    if (answers.size() > 1) answers.erase(answers.begin());
    co_return a;
  }
  std::mutex m;
  std::vector<GrantAnswer> answers;
  // One "account/path" entry for each question. Tests clear it and then check its size to tell a
  // cached grant from a new question.
  std::vector<std::string> asked;
};

// The url may also be a plain local path; grant_target decides which kind it is.
GrantAnswer granted(std::string url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {GrantAnswer::Kind::Granted, {std::move(url), std::move(headers)}};
}

// A marker that may end a scripted response. It is cut off before sending, so the host does not
// receive it.
constexpr std::string_view kStall = "<stall>";

// An HTTP upstream that answers each connection with the next scripted
// response and records the request heads.
class ScriptedUpstream {
public:
  // Port 0 lets the system pick a free port, which url() then reads back from the acceptor.
  explicit ScriptedUpstream(asio::io_context& ioc) : acceptor_(ioc, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(ioc, serve(), asio::detached);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + std::string(path);
  }
  // Used up from the front, one for each connection. When the list is empty the connection is
  // closed without a byte being sent.
  std::vector<std::string> responses;
  std::vector<std::string> requests;
  std::mutex m;

private:
  // Handles one connection at a time and gives it a single response. A host that tries again
  // therefore has to connect again, and its second attempt takes the next entry of the script.
  awaitable<void> serve() {
    for (;;) {
      asio::ip::tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
      asio::streambuf buf;
      co_await asio::async_read_until(socket, buf, "\r\n\r\n", use_awaitable);
      std::string response;
      {
        // The lock ends with this block, before the write below. A std::mutex must not stay locked
        // over a co_await, as the coroutine may resume on another thread.
        std::lock_guard lock(m);
        requests.emplace_back(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
        if (!responses.empty()) {
          response = responses.front();
          responses.erase(responses.begin());
        }
      }
      // A response ending in kStall is sent without it and the connection is
      // then held open, sending nothing more.
      const bool stall = response.ends_with(kStall);
      // Drops the 7 characters of the marker. In the stall test this leaves a head that promises
      // 1000 bytes and a body of 10.
      if (stall) response.resize(response.size() - kStall.size());
      co_await asio::async_write(socket, asio::buffer(response), use_awaitable);
      if (stall) {
        // Without this move the socket would be destroyed at the end of the iteration and closed.
        // The host would then see the connection end, not the silence its read limit is meant for.
        held_.push_back(std::move(socket));
        continue;
      }
      // The error code overload keeps a host that has already hung up from raising an exception
      // here, which would end the accept loop for later connections.
      boost::system::error_code ec;
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
  }
  asio::ip::tcp::acceptor acceptor_;
  // Stalled connections, open until this object is destroyed.
  std::vector<asio::ip::tcp::socket> held_;
};

// What the requester saw of one read. When the stream could not be opened, header stays empty and
// open_failure holds the reason. An empty completion means the stream ended in order; a value in
// it is the failure that broke it.
struct Served {
  std::optional<HlsResponseHeader> header;
  std::string open_failure;
  Bytes body;
  Outcome completion;
};

// One read over the peer stream: the requester opens, the answerer's host serves.
struct Reads : Peers {
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  // Uses resolver, so it must stay declared after it. Tests replace the host when they need other
  // limits or a TLS context made later.
  std::shared_ptr<PeerFilesHost> host = std::make_shared<PeerFilesHost>(resolver, pool.get_executor());
  // Numbers the reads "q0", "q1" and so on, which gives each its own request id in the registry.
  int next = 0;

  // Joins both ends of one read. The requester opens the stream, the answering side accepts it
  // under a new id, and the host then writes to the sink for that id. The request must be accepted
  // before serving starts, because the sink finds its stream worker by this id. The default peer
  // is in upper case while the tests register "ab12", so these reads also depend on ids matching
  // in either case.
  Served read(HlsRequest request, std::string peer = "AB12") {
    const std::string id = "q" + std::to_string(next++);
    auto opened = loop.start(do_send_hls_request(requester_conn, request));
    loop.run(accept_request(id));
    auto sink = std::make_shared<StreamWorkerSink>(registry, id);
    // Started but not waited for, so that the code below can take the header and the body while
    // the host is still serving.
    auto serving = loop.start(host->serve(request, peer, sink));
    Served out;
    try {
      auto response = opened.get();
      out.header = response.header;
      auto [chunks, done] = drain(response);
      for (const auto& c : chunks) out.body.insert(out.body.end(), c.begin(), c.end());
      out.completion = done;
    } catch (const StreamFailure& e) {
      out.open_failure = e.what();
    }
    // Waits for the host to end as well. The requester may have its last byte earlier, and callers
    // check the grant cache, the log and the questions right after this returns.
    serving.get();
    return out;
  }
};

// Checks an answer the host makes itself: a status, no body and an orderly end. Leaving out
// `range` demands that no Content-Range was sent. The ASSERT leaves only this helper, so the
// calling test goes on after it.
void expect_status_only(const Served& s, std::uint16_t status, std::optional<std::string> range = std::nullopt) {
  ASSERT_TRUE(s.header) << s.open_failure;
  EXPECT_EQ(s.header->status, status);
  EXPECT_EQ(s.header->content_type, "text/plain");
  EXPECT_EQ(s.header->content_length, 0u);
  EXPECT_EQ(s.header->content_range, range);
  EXPECT_TRUE(s.body.empty());
  EXPECT_EQ(s.completion, std::nullopt);
}

} // namespace

TEST(PeerFilesHost, SmallFunctions) {
  // Only the first row names a target. Among the refused ones are a missing account id, another
  // prefix, a path with padding, an empty path and one using '+', which base64url does not have.
  const std::pair<HlsRequest, std::optional<std::pair<std::string, std::string>>> targets[] = {
      {read_of("acc", "Films/a.mkv"), std::pair<std::string, std::string>{"acc", "Films/a.mkv"}},
      {{"peerfile:", b64("x"), {}, {}, {}}, std::nullopt},
      {{"peerfilm:acc", b64("x"), {}, {}, {}}, std::nullopt},
      {{"peerfile:acc", b64("ab") + "==", {}, {}, {}}, std::nullopt},
      {{"peerfile:acc", "_w", {}, {}, {}}, std::nullopt},
      {{"peerfile:acc", "", {}, {}, {}}, std::nullopt},
      {{"peerfile:acc", "a+b", {}, {}, {}}, std::nullopt},
  };
  for (const auto& [request, want] : targets) EXPECT_EQ(read_target(request), want) << request.path;

  using K = GrantTarget::Kind;
  // A drive letter is not taken for a scheme, and a file URL may name no host or localhost only.
  // Percent escapes are decoded for file URLs (a%20b becomes "a b"), while an HTTP URL is kept
  // exactly as given, with its query and the case of its scheme.
  const std::pair<std::string, std::optional<GrantTarget>> grants[] = {
      {"/srv/films/a.mkv", GrantTarget{K::File, "/srv/films/a.mkv"}},
      {"C:\\films\\a.mkv", GrantTarget{K::File, "C:\\films\\a.mkv"}},
      {"file:///srv/a%20b.mkv", GrantTarget{K::File, "/srv/a b.mkv"}},
      {"file://localhost/srv/a.mkv", GrantTarget{K::File, "/srv/a.mkv"}},
      {"file://nas/srv/a.mkv", std::nullopt},
      {"file://10.0.0.2/srv/a.mkv", std::nullopt},
      {"https://s3.example/b/a.mkv?X-Sig=1", GrantTarget{K::Http, "https://s3.example/b/a.mkv?X-Sig=1"}},
      {"HTTP://dav.example/a.mkv", GrantTarget{K::Http, "HTTP://dav.example/a.mkv"}},
      {"smb://nas/share/a.mkv", std::nullopt},
      {"ftp://x/a", std::nullopt},
  };
  for (const auto& [url, want] : grants) EXPECT_EQ(grant_target(url), want) << url;

  EXPECT_EQ(range_header(std::nullopt, std::nullopt), std::nullopt);
  // An end without a start counts from byte 0. Written as "bytes=-499" it would ask an HTTP server
  // for the last 499 bytes instead.
  EXPECT_EQ(range_header(std::nullopt, 499), "bytes=0-499");
  EXPECT_EQ(range_header(100, std::nullopt), "bytes=100-");
  EXPECT_EQ(range_header(5, 9), "bytes=5-9");

  using S = Span::Kind;
  // No range at all is Whole, a kind of its own, which leads to status 200 where a range leads to
  // 206.
  EXPECT_EQ(span(std::nullopt, std::nullopt, 10), (Span{S::Whole}));
  EXPECT_EQ(span(0, 0, 10), (Span{S::Range, 0, 0}));
  // Ten bytes have positions 0 to 9, so a start of 10 is already past the end.
  EXPECT_EQ(span(10, std::nullopt, 10), (Span{S::Unsatisfiable}));
  // An end beyond the file is cut to its last byte, 99 to 9, while a start beyond it cannot be
  // satisfied.
  EXPECT_EQ(span(std::nullopt, 99, 10), (Span{S::Range, 0, 9}));
  EXPECT_EQ(span(5, 2, 10), (Span{S::Unsatisfiable}));
  // An empty file has no byte 0, so even a range starting there fails. It can be read only without
  // a range.
  EXPECT_EQ(span(0, std::nullopt, 0), (Span{S::Unsatisfiable}));
  EXPECT_EQ(span(std::nullopt, 0, 0), (Span{S::Unsatisfiable}));

  // The extension is matched in either case and taken from the last path component only: the dot
  // in "dir.mp4/file" does not count. A name that begins with its only dot, or ends with one, has
  // no extension.
  const std::pair<std::string, std::string> types[] = {
      {"a/b/Film.MKV", "video/x-matroska"}, {"x.m2ts", "video/mp2t"}, {"s.srt", "application/x-subrip"},
      {"p.webp", "image/webp"},             {".mp4", "application/octet-stream"}, {"name.", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {"dir.mp4/file", "application/octet-stream"},
  };
  for (const auto& [path, want] : types) EXPECT_EQ(content_type_for(path), want) << path;
}

TEST(PeerFilesHost, MembersSlotsGrantsAndQuestions) {
  Loop loop;
  asio::thread_pool pool(1);
  // A time limit far away, so that App's answer below is never outrun.
  auto [resolver, questions] = AppGrantResolver::create(std::chrono::seconds(30));
  auto host = std::make_shared<PeerFilesHost>(resolver, pool.get_executor());
  // The allowlist starts empty, so nobody may read until set_members is called.
  EXPECT_FALSE(host->is_member("ab12"));
  host->set_members({"AB12", "cd34"});
  EXPECT_TRUE(host->is_member("ab12"));
  EXPECT_TRUE(host->is_member("CD34"));
  // Both spellings must lead to the same semaphore; otherwise a member could get four more slots
  // by changing the case of its id.
  auto slots = host->slots_for("Ab12");
  EXPECT_EQ(slots, host->slots_for("ab12"));
  EXPECT_EQ(slots->available(), 4u);
  // Replaces the whole list, and the slots of members no longer on it go too.
  host->set_members({});
  EXPECT_FALSE(host->is_member("ab12"));
  // `slots` still holds the old semaphore, so its address cannot be reused and the comparison
  // really shows that a new one was made.
  EXPECT_NE(slots, host->slots_for("ab12"));

  // An account that was never invalidated is at generation 0, and an invalidation moves it on by
  // one.
  EXPECT_EQ(host->generation("acc"), 0u);
  host->invalidate_account("acc");
  EXPECT_EQ(host->generation("acc"), 1u);

  // Questions: ids from "0", App's answer, a late answer dropped, the time limit.
  auto first = loop.start(resolver->resolve("acc", "a.mkv"));
  // The receiver is passed as an argument because a coroutine frame keeps its arguments but not
  // the captures of the lambda.
  auto asked = loop.run([](core::async::Receiver<bridge::BridgePeerFileGrantRequest>* q)
                            -> awaitable<std::optional<bridge::BridgePeerFileGrantRequest>> {
    auto v = co_await q->receive();
    co_return v;
  }(&questions));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->request_id, "0");
  EXPECT_EQ(asked->account_id, "acc");
  EXPECT_EQ(asked->path, "a.mkv");
  bridge::BridgePeerFileGrantAnswer answer{bridge::BridgePeerFileGrantAnswer::Granted{{"/x", {{"A", "b"}}}}};
  // Must come after the question has been received. An answer to an id that nobody waits for yet
  // is dropped, and `first` would then run into its time limit.
  resolver->respond("0", to_grant_answer(std::move(answer)));
  auto got = first.get();
  EXPECT_EQ(got.kind, GrantAnswer::Kind::Granted);
  EXPECT_EQ(got.grant, (Grant{"/x", {{"A", "b"}}}));
  // Id "0" was answered above, so this second answer finds no one waiting and must simply have no
  // effect.
  resolver->respond("0", GrantAnswer{GrantAnswer::Kind::NotShared, {}});

  auto [hasty, unheard] = AppGrantResolver::create(std::chrono::milliseconds(200));
  // `unheard` stays in scope but is never read, so no answer can come and the limit of 200 ms ends
  // the question.
  auto silent = loop.start(hasty->resolve("acc", "b.mkv"));
  EXPECT_EQ(silent.get().kind, GrantAnswer::Kind::Failed);

  // 32 unanswered questions fill the queue; the 33rd fails at once, while
  // the 32 before it still wait (their time limit is far away), and App's
  // answers then let them go. A strand asks them in the order started.
  auto [patient, queued] = AppGrantResolver::create(std::chrono::seconds(30));
  // The order matters for the checks below. If the questions ran in any order, "f32" might get a
  // place in the queue and another one would fail in its stead.
  auto in_order = asio::make_strand(loop.ioc());
  std::vector<std::future<GrantAnswer>> waiting;
  for (int i = 0; i < 33; ++i) {
    waiting.push_back(asio::co_spawn(in_order, patient->resolve("acc", "f" + std::to_string(i)), asio::use_future));
  }
  // Blocks until the last question has failed. By then the strand has already run the 32 before it
  // up to their wait.
  EXPECT_EQ(waiting.back().get().kind, GrantAnswer::Kind::Failed);
  // get() has used up this future, and calling wait_for on it in the next line would be undefined.
  waiting.pop_back();
  // A wait of zero only polls: timeout means the question has no answer yet.
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Each resolver counts its own ids, so this one begins at "0" again and ids 0 to 31 belong to
  // "f0" to "f31".
  for (int i = 0; i < 32; ++i) patient->respond(std::to_string(i), GrantAnswer{});
  for (auto& w : waiting) EXPECT_EQ(w.get().kind, GrantAnswer::Kind::Failed);
}

TEST(PeerFilesHost, ServesLocalFiles) {
  Reads r;
  r.host->set_members({"ab12"});
  const std::string path = r.file("film.mkv", 1000);
  const Bytes content = [&] {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();

  // Not a member: refused before anything else.
  expect_status_only(r.read(read_of("acc", "a.mkv"), "ff00"), 403);
  EXPECT_NE(r.lines.find("peer files: refusing a read from non-member ff00"), "");
  // Membership is decided before App is asked, so a stranger's read causes no question.
  EXPECT_TRUE(r.resolver->asked.empty());
  // Not the peerfile form.
  expect_status_only(r.read({"peerfile:", b64("a"), {}, {}, {}}), 404);
  // App's refusals are not cached.
  r.resolver->answers = {GrantAnswer{GrantAnswer::Kind::NotShared, {}}};
  expect_status_only(r.read(read_of("acc", "a.mkv")), 404);
  // This read is for the same account and path as the one before. Had NotShared been cached, it
  // would give 404 again and not 502.
  r.resolver->answers = {GrantAnswer{GrantAnswer::Kind::Failed, {}}};
  expect_status_only(r.read(read_of("acc", "a.mkv")), 502);
  EXPECT_FALSE(r.host->cached_grant("acc", "a.mkv"));

  // The whole file, then ranges from the cached grant.
  r.resolver->answers = {granted(path)};
  // Drops the questions of the refused reads, so that the count below covers only the reads that
  // follow.
  r.resolver->asked.clear();
  Served whole = r.read(read_of("acc", "a.mkv"));
  ASSERT_TRUE(whole.header);
  EXPECT_EQ(whole.header->status, 200);
  EXPECT_EQ(whole.header->content_type, "video/x-matroska");
  EXPECT_EQ(whole.header->content_length, 1000u);
  EXPECT_EQ(whole.body, content);
  // With no end given the range runs to the last byte: 100 to 999, which is 900 bytes of 1000.
  Served tail = r.read(read_of("acc", "a.mkv", 100));
  EXPECT_EQ(tail.header->status, 206);
  EXPECT_EQ(tail.header->content_range, "bytes 100-999/1000");
  EXPECT_EQ(tail.header->content_length, 900u);
  EXPECT_EQ(tail.body, Bytes(content.begin() + 100, content.end()));
  expect_status_only(r.read(read_of("acc", "a.mkv", 1000)), 416, "bytes */1000");
  EXPECT_TRUE(r.host->cached_grant("acc", "a.mkv"));
  // Three reads, one question: the second and third used the cached grant.
  EXPECT_EQ(r.resolver->asked.size(), 1u);

  // An empty file; a directory; a grant of a kind the host cannot read.
  r.resolver->answers = {granted(r.file("empty.mp4", 0))};
  // Without a range an empty file is a normal answer: 200, length 0 and an orderly end, not 416.
  Served empty = r.read(read_of("acc", "empty.mp4"));
  EXPECT_EQ(empty.header->status, 200);
  EXPECT_EQ(empty.header->content_length, 0u);
  EXPECT_EQ(empty.completion, std::nullopt);
  r.resolver->answers = {granted(r.dir)};
  // The grant names a local path that exists but is not a file. It is answered like something not
  // shared, and the grant is not kept.
  expect_status_only(r.read(read_of("acc", "dir")), 404);
  EXPECT_FALSE(r.host->cached_grant("acc", "dir"));
  r.resolver->answers = {granted("smb://nas/share/a.mkv")};
  expect_status_only(r.read(read_of("acc", "smb.mkv")), 404);
  EXPECT_NE(r.lines.find("peer files: grant for acc has an unsupported scheme"), "");
  EXPECT_FALSE(r.host->cached_grant("acc", "smb.mkv"));
}

TEST(PeerFilesHost, RelaysAnUpstream) {
  Reads r;
  r.host->set_members({"ab12"});
  // Runs on the same io_context as the peers' loop and answers connections in script order, so
  // each read below depends on the earlier ones having used up their responses.
  ScriptedUpstream up(r.loop.ioc());
  const std::string ok206 =
      "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: "
      "100\r\n\r\n" +
      std::string(100, 'v');
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

  // 206 passes through with the grant's headers and the Range header sent.
  up.responses = {ok206};
  r.resolver->answers = {granted(up.url("/b/a.mp4?sig=1"), {{"Authorization", "Bearer t"}})};
  Served ranged = r.read(read_of("acc", "a.mp4", 0, 99));
  ASSERT_TRUE(ranged.header) << ranged.open_failure;
  EXPECT_EQ(ranged.header->status, 206);
  EXPECT_EQ(ranged.header->content_type, "video/mp4");
  EXPECT_EQ(ranged.header->content_range, "bytes 0-99/1000");
  EXPECT_EQ(ranged.header->content_length, 100u);
  EXPECT_EQ(ranged.body, Bytes(100, 'v'));
  ASSERT_EQ(up.requests.size(), 1u);
  // The request target keeps the query of the granted URL, which may carry its signature.
  EXPECT_TRUE(up.requests[0].starts_with("GET /b/a.mp4?sig=1 HTTP/1.1\r\n")) << up.requests[0];
  EXPECT_NE(up.requests[0].find("Authorization: Bearer t\r\n"), std::string::npos);
  EXPECT_NE(up.requests[0].find("Range: bytes=0-99\r\n"), std::string::npos);

  // 403 twice: App is asked again once, then 502.
  up.responses = {forbidden, forbidden};
  r.resolver->answers = {granted(up.url("/one.mkv")), granted(up.url("/two.mkv"))};
  r.resolver->asked.clear();
  // The first grant gets 403, App is asked again, and the second grant gets 403 too. The host then
  // gives up, so two questions are the limit and neither grant stays cached.
  expect_status_only(r.read(read_of("acc", "b.mkv")), 502);
  EXPECT_EQ(r.resolver->asked.size(), 2u);
  EXPECT_NE(r.lines.find("peer files: grant for acc was refused, asking again"), "");
  EXPECT_NE(r.lines.find("peer files: upstream answered 403 Forbidden"), "");
  EXPECT_FALSE(r.host->cached_grant("acc", "b.mkv"));

  // 403 once, then 206 with the new grant, which stays cached.
  up.responses = {forbidden, ok206};
  r.resolver->answers = {granted(up.url("/old.mkv")), granted(up.url("/new.mkv"))};
  // No range was asked for here, yet the status is 206: the host passes on what the upstream
  // answered.
  Served retried = r.read(read_of("acc", "c.mkv"));
  EXPECT_EQ(retried.header->status, 206);
  // The replacement has taken the place of the refused grant, so the next read would go straight
  // to the new URL.
  EXPECT_EQ(r.host->cached_grant("acc", "c.mkv")->url, up.url("/new.mkv"));

  // A redirect, and a body without Content-Length: 502, the grant dropped.
  up.responses = {"HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"};
  r.resolver->answers = {granted(up.url("/moved.mkv"))};
  // The redirect is neither followed nor retried. A second connection would take the chunked
  // response, which is meant for the next read.
  expect_status_only(r.read(read_of("acc", "d.mkv")), 502);
  EXPECT_FALSE(r.host->cached_grant("acc", "d.mkv"));
  r.resolver->answers = {granted(up.url("/chunked.mkv"))};
  // The chunked body is complete and well formed; the missing length alone makes the host refuse
  // it.
  expect_status_only(r.read(read_of("acc", "e.mkv")), 502);
  EXPECT_NE(r.lines.find("peer files: upstream sent no Content-Length"), "");

  // No Content-Type: the requested path decides.
  up.responses = {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"};
  r.resolver->answers = {granted(up.url("/blob"))};
  Served typed = r.read(read_of("acc", "f.mkv"));
  // The granted URL ends in "/blob" and has no extension, so this type can only come from "f.mkv",
  // the path the peer asked for.
  EXPECT_EQ(typed.header->content_type, "video/x-matroska");
  EXPECT_EQ(typed.body, (Bytes{'a', 'b', 'c'}));

  // Nothing listens: unreachable, 502; no grant URL in the log.
  r.resolver->answers = {granted("http://127.0.0.1:1/secret-grant-path")};
  expect_status_only(r.read(read_of("acc", "g.mkv")), 502);
  EXPECT_NE(r.lines.find("peer files: upstream unreachable: "), "");
  // The failure is logged without the granted URL, because such a URL can itself give access to
  // the file.
  EXPECT_EQ(r.lines.find("secret-grant-path"), "");
}

TEST(PeerFilesHost, AnUpstreamThatStallsMidBodyBreaksTheStream) {
  Reads r;
  // The first value is the connect limit and the second the limit for each read. The stall
  // therefore takes about 3 seconds to show.
  const UpstreamLimits quick{std::chrono::seconds(10), std::chrono::seconds(3)};
  // Limits are set only in the constructor, so a new host is needed, and its member list starts
  // empty again.
  r.host = std::make_shared<PeerFilesHost>(r.resolver, r.pool.get_executor(), quick);
  r.host->set_members({"ab12"});
  ScriptedUpstream up(r.loop.ioc());
  up.responses = {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 's') + std::string(kStall)};
  r.resolver->answers = {granted(up.url("/slow.mkv"))};
  Served s = r.read(read_of("acc", "slow.mkv"));
  ASSERT_TRUE(s.header) << s.open_failure;
  // The header went out before the upstream fell silent, so the status can no longer become 502.
  // The failure shows only in how the stream ends.
  EXPECT_EQ(s.header->status, 200);
  EXPECT_EQ(s.header->content_length, 1000u);
  // The bytes sent before the stall may or may not reach the requester before the stream is
  // broken, so only the upper bound is certain.
  EXPECT_LE(s.body.size(), 10u);
  EXPECT_TRUE(s.completion.has_value());
  EXPECT_NE(r.lines.find("peer files: upstream body failed: "), "");
  EXPECT_FALSE(r.host->cached_grant("acc", "slow.mkv"));
}

namespace {

// nginx over TLS on 127.0.0.1 with a certificate of a CA made for the test;
// /forbidden/ answers 403 and /moved/ 301.
class TlsNginx {
public:
  // Prepares the certificates, a port and a configuration, then starts nginx and waits until it
  // listens. A step that fails stores its reason in skip_ and returns, so callers must look at
  // skip() before they use url().
  explicit TlsNginx(const std::string& dir) : dir_(dir) {
    const char* nginx = "/usr/sbin/nginx";
    if (::access(nginx, X_OK) != 0) {
      skip_ = "nginx is not installed";
      return;
    }
    // The steps are joined with && so that the first failure stops the rest. The server
    // certificate carries its IP address as a subjectAltName, which is the entry a client checks
    // when it connects by address.
    const std::string make =
        "cd '" + dir_ + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 1 -subj '/CN=Peer files test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile san.ext "
        "-out server.pem";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) {
      skip_ = "the openssl tool cannot make the test CA";
      return;
    }
    asio::io_context ioc;
    // The configuration needs a fixed port number. The system picks a free one for this acceptor,
    // which must be closed again before nginx can bind it.
    asio::ip::tcp::acceptor probe(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    port_ = probe.local_endpoint().port();
    probe.close();
    std::filesystem::create_directories(dir_ + "/www/media");
    std::filesystem::create_directories(dir_ + "/tmp");
    // The stream is a temporary, so the file is flushed and closed before nginx starts. "daemon
    // off" keeps nginx in the spawned process, which the destructor can then stop by its pid.
    // Under root the workers stay root too; otherwise they would switch to another user, who may
    // be unable to read the test directory.
    std::ofstream(dir_ + "/nginx.conf")
        << (::getuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\npid " << dir_
        << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
        << "  access_log off;\n  client_body_temp_path " << dir_ << "/tmp/body;\n  proxy_temp_path " << dir_
        << "/tmp/proxy;\n  fastcgi_temp_path " << dir_ << "/tmp/fastcgi;\n  uwsgi_temp_path " << dir_
        << "/tmp/uwsgi;\n  scgi_temp_path " << dir_ << "/tmp/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n    ssl_certificate " << dir_
        << "/server.pem;\n    ssl_certificate_key " << dir_ << "/server.key;\n    root " << dir_ << "/www;\n"
        << "    location /forbidden/ { return 403; }\n    location /moved/ { return 301 /media/film.mkv; }\n  }\n}\n";
    // -e sets the error log for the time before the configuration is read, when nginx would
    // otherwise open its built-in path.
    std::vector<std::string> args{nginx, "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"};
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must not change from here until the
    // process is spawned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, nginx, nullptr, nullptr, argv.data(), environ) != 0) {
      skip_ = "nginx did not start";
      return;
    }
    // Wait for the listener (nginx takes a moment on a loaded machine).
    for (int i = 0; i < 6000; ++i) {
      // A new socket for each attempt, since one whose connect failed is not reused. At 10 ms
      // apart, 6000 attempts wait about a minute.
      asio::ip::tcp::socket socket(ioc);
      boost::system::error_code ec;
      socket.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    skip_ = "nginx did not listen";
  }
  ~TlsNginx() {
    // pid_ stays -1 when nginx was not spawned, and kill with -1 would signal all processes this
    // user may signal. Waiting for the child afterwards leaves no zombie behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& skip() const { return skip_; }
  // `host` lets a test reach the same server under a name its certificate does not cover.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }
  std::string ca() const { return dir_ + "/ca.pem"; }
  std::string root() const { return dir_ + "/www"; }

private:
  std::string dir_;
  // Empty when nginx is up and listening.
  std::string skip_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

} // namespace

TEST(PeerFilesHost, RelaysNginxOverTlsTrustedThroughTheSystemStore) {
  Reads r;
  const std::string dir = r.dir + "/nginx-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  TlsNginx nginx(dir);
  if (!nginx.skip().empty()) TAVRO_SKIP_MISSING_TOOL() << nginx.skip();
  // The test CA stands in the system's trust store: the host's TLS context
  // reads the default paths when it is made.
  ::setenv("SSL_CERT_FILE", nginx.ca().c_str(), 1);
  // Takes the place of the host that Reads made before the test CA existed. It must be built while
  // the variable is set, and it needs its members set again.
  r.host = std::make_shared<PeerFilesHost>(r.resolver, r.pool.get_executor());
  ::unsetenv("SSL_CERT_FILE");
  r.host->set_members({"ab12"});
  const std::string film = r.file("film-src.mkv", 1000);
  std::filesystem::copy_file(film, nginx.root() + "/media/film.mkv");
  Bytes content(1000);
  std::ifstream(film, std::ios::binary).read(reinterpret_cast<char*>(content.data()), 1000);

  r.resolver->answers = {granted(nginx.url("/media/film.mkv"))};
  Served whole = r.read(read_of("tls", "film.mkv"));
  ASSERT_TRUE(whole.header) << whole.open_failure;
  EXPECT_EQ(whole.header->status, 200) << r.lines.find("peer files:");
  EXPECT_EQ(whole.header->content_length, 1000u);
  EXPECT_EQ(whole.body, content);

  // Both ends count, so 100 to 199 is 100 bytes, compared below with the half-open slice from 100
  // to 200. The grant of the first read is used again.
  Served part = r.read(read_of("tls", "film.mkv", 100, 199));
  ASSERT_TRUE(part.header);
  EXPECT_EQ(part.header->status, 206);
  EXPECT_EQ(part.header->content_range, "bytes 100-199/1000");
  EXPECT_EQ(part.body, Bytes(content.begin() + 100, content.begin() + 200));
  // nginx's own 416 is an upstream failure like any other status.
  expect_status_only(r.read(read_of("tls", "film.mkv", 1000)), 502);
  EXPECT_NE(r.lines.find("peer files: upstream answered 416"), "");

  r.resolver->answers = {granted(nginx.url("/forbidden/a.mkv")), granted(nginx.url("/forbidden/b.mkv"))};
  r.resolver->asked.clear();
  expect_status_only(r.read(read_of("tls", "forbidden.mkv")), 502);
  EXPECT_EQ(r.resolver->asked.size(), 2u);

  r.resolver->answers = {granted(nginx.url("/moved/a.mkv"))};
  // The redirect leads to the film that was served above, so following it would give 200. The 502
  // shows that the host does not.
  expect_status_only(r.read(read_of("tls", "moved.mkv")), 502);
  EXPECT_NE(r.lines.find("peer files: upstream answered 301"), "");
  EXPECT_FALSE(r.host->cached_grant("tls", "moved.mkv"));

  // The certificate names 127.0.0.1 only: another name fails verification.
  r.resolver->answers = {granted(nginx.url("/media/film.mkv", "localhost"))};
  // The address behind the name is meant to be the same server, so what differs is the name to
  // verify. The handshake fails before any request is sent, which is why the log reports the
  // upstream as unreachable.
  expect_status_only(r.read(read_of("tls", "by-name.mkv")), 502);
  EXPECT_NE(r.lines.find("peer files: upstream unreachable: certificate verify failed"), "")
      << r.lines.find("peer files: upstream unreachable: ");
}
