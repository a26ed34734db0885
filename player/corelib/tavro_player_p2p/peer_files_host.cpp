/*
 * Answers a peer's request to read a file: membership is checked, account and path are decoded, a
 * grant comes from the cache or from App, and the local file or the relayed HTTP answer goes out
 * through a ByteSink. Questions to App travel on a channel under a numbered id and are settled by
 * respond, called with App's answer or by a timer. On a sink the header goes first, then the body.
 * Members, slots, grants and generations each have their own mutex; where two are held together,
 * generations is locked before grants.
 */
#include "player/corelib/tavro_player_p2p/peer_files_host.h"

#include "native/tavro_p2p_core/base64url.h"
#include "native/tavro_text/utf8.h"
#include "native/tavro_library_log/library_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>

#include <sys/stat.h>

namespace tavro_p2p {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;
using core::HlsResponseHeader;
constexpr std::string_view kTarget = "tavro_player_p2p::peer_files_host";
// The largest body frame a relayed answer is sent in: one goes to the peer
// while the next is read, so a stalled reader holds two of them beside the
// stream's send buffer.
constexpr std::size_t kBodyFrame = 256 * 1024;

std::string lower_ascii(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Visible ASCII, spaces and tabs only.
bool plain_header_value(std::string_view v) {
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    // The cast above makes bytes from 0x80 up compare as 128 to 255 even where char is signed, so
    // they fail the upper bound. Line breaks fail the lower one.
    if (!(u == '\t' || (u >= 0x20 && u < 0x7f))) return false;
  }
  return true;
}

// An answer without a body.
asio::awaitable<void> reply_status(std::shared_ptr<ByteSink> sink, std::uint16_t status, std::optional<std::string> range) {
  HlsResponseHeader header{status, "text/plain", 0, std::move(range), std::nullopt};
  auto sent = co_await sink->header(std::move(header));
  // An Outcome holds a value only on failure, so finish is sent only when the header went through.
  // The same reading applies to the sink calls below.
  if (!sent) co_await sink->finish();
}

asio::awaitable<void> reply_status(std::shared_ptr<ByteSink> sink, std::uint16_t status) {
  std::optional<std::string> no_range;
  co_await reply_status(sink, status, std::move(no_range));
}

} // namespace

// ---------------------------------------------------------------- grants from App

std::pair<std::shared_ptr<AppGrantResolver>, core::async::Receiver<bridge::BridgePeerFileGrantRequest>>
AppGrantResolver::create(std::chrono::milliseconds timeout) {
  auto resolver = std::shared_ptr<AppGrantResolver>(new AppGrantResolver(timeout));
  // Up to 32 questions can wait for App. resolve offers them without waiting, so a full queue
  // fails the read at once instead of holding it up.
  auto [tx, rx] = core::async::channel<bridge::BridgePeerFileGrantRequest>(32);
  resolver->sender_ = std::move(tx);
  return {resolver, std::move(rx)};
}

// App's answer and the time limit may both arrive for one id. Whichever comes first takes the
// entry out under the lock; the later one finds nothing and is ignored, so a question is answered
// at most once.
void AppGrantResolver::respond(const std::string& id, GrantAnswer answer) {
  std::lock_guard lock(m_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Moved out first, since erasing the entry destroys the sender stored in it.
  auto tx = std::move(it->second);
  pending_.erase(it);
  tx.send(std::move(answer));
}

asio::awaitable<GrantAnswer> AppGrantResolver::resolve(std::string account, std::string path) {
  const std::string id = std::to_string(next_id_.fetch_add(1));
  auto [tx, rx] = core::async::oneshot<GrantAnswer>();
  {
    // Registered before the question is offered: App may answer from another thread at once, and
    // respond drops an answer whose id is not pending yet.
    std::lock_guard lock(m_);
    pending_.insert_or_assign(id, std::move(tx));
  }
  // Starts out as Failed and stays so if the question cannot be offered or the reply channel
  // closes without an answer.
  GrantAnswer answer;
  bridge::BridgePeerFileGrantRequest question{id, account, path};
  const auto offered = sender_.try_send(std::move(question));
  if (offered != core::async::TrySend::Sent) {
    log::warn(kTarget, std::string("peer files: App cannot be asked for a grant: ") +
                           (offered == core::async::TrySend::Full ? "the grant queue is full" : "nobody takes grant questions"));
  } else {
    // The time limit answers Failed in App's place.
    auto ex = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(ex, timeout_);
    // Weak, so that a running timer does not keep the resolver alive.
    std::weak_ptr<AppGrantResolver> weak = shared_from_this();
    timer->async_wait([weak, id](boost::system::error_code ec) {
      // Set when the timer was cancelled because an answer came. If the handler was already due by
      // then, respond finds no entry and does nothing.
      if (ec) return;
      if (auto self = weak.lock()) self->respond(id, GrantAnswer{});
    });
    auto got = co_await rx.receive();
    timer->cancel();
    if (got) answer = std::move(*got);
  }
  std::lock_guard lock(m_);
  // respond has normally removed the entry already; this clears it when the question was never
  // offered or no answer came.
  pending_.erase(id);
  co_return answer;
}

// Anything that is neither Granted nor NotShared keeps the default kind, Failed, which serve turns
// into a 502 and not a 404.
GrantAnswer to_grant_answer(bridge::BridgePeerFileGrantAnswer&& answer) {
  GrantAnswer out;
  if (auto* g = std::get_if<bridge::BridgePeerFileGrantAnswer::Granted>(&answer.value)) {
    out.kind = GrantAnswer::Kind::Granted;
    out.grant.url = std::move(g->grant.url);
    out.grant.headers = std::move(g->grant.headers);
  } else if (std::holds_alternative<bridge::BridgePeerFileGrantAnswer::NotShared>(answer.value)) {
    out.kind = GrantAnswer::Kind::NotShared;
  }
  return out;
}

// ---------------------------------------------------------------- the sink over a stream worker

asio::awaitable<Outcome> StreamWorkerSink::send(core::StreamCmd cmd) {
  // Every command carries its own reply slot, and send waits for the reply. A caller that awaits
  // each call therefore has one command under way at a time and learns of a failure before sending
  // the next.
  auto [tx, rx] = core::async::oneshot<Outcome>();
  cmd.reply() = std::move(tx);
  co_await core::dispatch_stream_cmd(registry_, id_, std::move(cmd));
  auto got = co_await rx.receive();
  // Used when the reply slot is dropped unanswered, so a vanished worker counts as a failure.
  Outcome out("recv_failed");
  if (got) out = std::move(*got);
  co_return out;
}

asio::awaitable<Outcome> StreamWorkerSink::header(HlsResponseHeader header) {
  // The empty last field is the reply slot, which send fills in.
  core::StreamCmd cmd{core::StreamCmd::Header{std::move(header), {}}};
  return send(std::move(cmd));
}

asio::awaitable<Outcome> StreamWorkerSink::chunk(Bytes data) {
  core::StreamCmd cmd{core::StreamCmd::Chunk{std::move(data), {}}};
  return send(std::move(cmd));
}

asio::awaitable<Outcome> StreamWorkerSink::stream_file(std::string path, std::uint64_t offset, std::uint64_t length) {
  core::StreamCmd cmd{core::StreamCmd::FileRange{std::move(path), offset, length, {}}};
  return send(std::move(cmd));
}

asio::awaitable<void> StreamWorkerSink::finish() {
  core::StreamCmd cmd{core::StreamCmd::Finish{}};
  auto failed = co_await send(std::move(cmd));
  if (failed) log::debug(kTarget, "peer file stream " + id_ + " did not finish: " + *failed);
}

asio::awaitable<void> StreamWorkerSink::abort() {
  core::StreamCmd cmd{core::StreamCmd::Abort{}};
  co_await send(std::move(cmd));
}

// ---------------------------------------------------------------- small functions

std::optional<std::pair<std::string, std::string>> read_target(const core::HlsRequest& request) {
  constexpr std::string_view prefix = "peerfile:";
  // The length test also refuses a bare prefix, so the account is never empty.
  if (request.session_id.size() <= prefix.size() || !request.session_id.starts_with(prefix)) return std::nullopt;
  auto decoded = core::base64url_decode(request.path);
  if (!decoded || decoded->empty()) return std::nullopt;
  std::string path(decoded->begin(), decoded->end());
  if (!is_valid_utf8(path)) return std::nullopt;
  return std::pair{request.session_id.substr(prefix.size()), std::move(path)};
}

std::optional<GrantTarget> grant_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  // A plain path such as /media/a.mkv has no scheme and does not parse as a URI, so it is taken
  // literally as a local file.
  if (!parsed) return GrantTarget{GrantTarget::Kind::File, url};
  const std::string scheme = lower_ascii(std::string(parsed->scheme()));
  // A drive letter looks like a scheme: C:/films/a.mkv parses with the scheme "C". One-letter
  // schemes are therefore treated as paths.
  if (scheme.size() == 1) return GrantTarget{GrantTarget::Kind::File, url};
  if (scheme == "http" || scheme == "https") return GrantTarget{GrantTarget::Kind::Http, url};
  if (scheme != "file") return std::nullopt;
  const std::string host = parsed->encoded_host().decode();
  // A file URL may name no host or localhost; another host would mean a file on a different
  // machine.
  if (!host.empty() && lower_ascii(host) != "localhost") return std::nullopt;
  // Percent escapes are decoded here, so /My%20Film.mkv becomes "/My Film.mkv". Decoding can also
  // produce arbitrary bytes, which is why UTF-8 is checked afterwards.
  const std::string path = parsed->encoded_path().decode();
  if (path.empty() || path[0] != '/' || !is_valid_utf8(path)) return std::nullopt;
  return GrantTarget{GrantTarget::Kind::File, path};
}

std::optional<std::string> range_header(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
  if (!start && !end) return std::nullopt;
  if (!end) return "bytes=" + std::to_string(*start) + "-";
  // Both ends are inclusive. An end without a start counts from the beginning: end 99 gives
  // "bytes=0-99", the first hundred bytes, and not the suffix form "bytes=-99", which would ask
  // for the last 99.
  return "bytes=" + std::to_string(start.value_or(0)) + "-" + std::to_string(*end);
}

// Fits a requested range to the file, both ends inclusive. With size 1000, 900 to 5000 becomes 900
// to 999, while a start of 1000 or a range of 5 to 3 is unsatisfiable.
Span span(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end, std::uint64_t size) {
  if (!start && !end) return {Span::Kind::Whole};
  const std::uint64_t s = start.value_or(0);
  // This also catches an empty file, so size - 1 below cannot wrap around.
  if (s >= size) return {Span::Kind::Unsatisfiable};
  const std::uint64_t e = end ? std::min(*end, size - 1) : size - 1;
  if (e >= s) return {Span::Kind::Range, s, e};
  return {Span::Kind::Unsatisfiable};
}

std::string content_type_for(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A name such as ".mp4" is a hidden file without an extension, not a video.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  const std::string ext = lower_ascii(name.substr(dot + 1));
  static const std::map<std::string, std::string> types{
      {"mp4", "video/mp4"},        {"m4v", "video/mp4"},         {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},  {"mov", "video/quicktime"},   {"ts", "video/mp2t"},
      {"mts", "video/mp2t"},       {"m2ts", "video/mp2t"},       {"mpg", "video/mpeg"},
      {"mpeg", "video/mpeg"},      {"wmv", "video/x-ms-wmv"},    {"flv", "video/x-flv"},
      {"webm", "video/webm"},      {"srt", "application/x-subrip"}, {"vtt", "text/vtt"},
      {"ass", "text/x-ssa"},       {"ssa", "text/x-ssa"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"png", "image/png"},         {"webp", "image/webp"},
  };
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// ---------------------------------------------------------------- the host

PeerFilesHost::PeerFilesHost(std::shared_ptr<GrantResolver> resolver, asio::any_io_executor pool, UpstreamLimits limits)
    : limits_(limits), resolver_(std::move(resolver)), pool_(std::move(pool)) {
  // A failure here does not stop the host from being built: tls_ stays empty, local files are
  // still served and serve_http answers 502.
  try {
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    ctx->set_default_verify_paths();
    ctx->set_verify_mode(asio::ssl::verify_peer);
    tls_ = ctx;
  } catch (const std::exception& e) {
    log::warn(kTarget, std::string("peer files: no TLS config: ") + e.what());
  }
}

// Replaces the whole member list. Ids are kept in lower case, as is_member and slots_for look them
// up. A read already waiting on a removed member's semaphore holds its own reference to it, and is
// turned away by the membership check that follows the wait in serve.
void PeerFilesHost::set_members(const std::vector<std::string>& ids) {
  std::set<std::string> next;
  for (const auto& id : ids) next.insert(lower_ascii(id));
  {
    std::lock_guard lock(slots_m_);
    std::erase_if(slots_, [&](const auto& e) { return !next.contains(e.first); });
  }
  std::lock_guard lock(members_m_);
  members_ = std::move(next);
}

bool PeerFilesHost::is_member(const std::string& id) {
  std::lock_guard lock(members_m_);
  return members_.contains(lower_ascii(id));
}

std::shared_ptr<core::async::Semaphore> PeerFilesHost::slots_for(const std::string& id) {
  std::lock_guard lock(slots_m_);
  // A new entry starts out null and is filled under the same lock, so two first reads of a peer
  // share one semaphore. Each peer gets four reads at a time; a fifth waits.
  auto& slot = slots_[lower_ascii(id)];
  if (!slot) slot = core::async::Semaphore::create(4);
  return slot;
}

std::uint64_t PeerFilesHost::generation(const std::string& account) {
  std::lock_guard lock(generations_m_);
  auto it = generations_.find(account);
  // An account never invalidated counts as generation 0; obtain_grant uses the same default when
  // it compares.
  return it == generations_.end() ? 0 : it->second;
}

// Raising the generation and clearing the grants happen under one hold of the generations lock.
// obtain_grant compares and stores under that lock too, so an outdated grant cannot slip into the
// cache between the two steps.
void PeerFilesHost::invalidate_account(const std::string& account) {
  std::lock_guard lock(generations_m_);
  generations_[account] += 1;
  std::lock_guard grants(grants_m_);
  std::erase_if(grants_, [&](const auto& e) { return e.first.first == account; });
}

std::optional<Grant> PeerFilesHost::cached_grant(const std::string& account, const std::string& path) {
  std::lock_guard lock(grants_m_);
  auto it = grants_.find({account, path});
  if (it == grants_.end()) return std::nullopt;
  return it->second;
}

void PeerFilesHost::drop_grant(const std::string& account, const std::string& path) {
  std::lock_guard lock(grants_m_);
  grants_.erase({account, path});
}

// Gives the cached grant or asks App. Simultaneous first reads of one file may each ask; the last
// answer stored is the one kept.
asio::awaitable<GrantAnswer> PeerFilesHost::obtain_grant(std::string account, std::string path) {
  if (auto cached = cached_grant(account, path)) {
    GrantAnswer hit{GrantAnswer::Kind::Granted, std::move(*cached)};
    co_return hit;
  }
  // Taken before App is asked. If it is 3 here and an invalidation raises it to 4 during the wait,
  // the comparison below fails and the answer is not cached.
  const std::uint64_t before = generation(account);
  GrantAnswer answer = co_await resolver_->resolve(account, path);
  if (answer.kind == GrantAnswer::Kind::Granted) {
    std::lock_guard lock(generations_m_);
    auto it = generations_.find(account);
    // An invalidation while App was asked: use the grant once, keep nothing.
    if ((it == generations_.end() ? 0 : it->second) == before) {
      std::lock_guard grants(grants_m_);
      grants_.insert_or_assign(std::pair{account, path}, answer.grant);
    }
  }
  co_return answer;
}

// Runs the checks in order of cost: membership, request format, a free slot, then the grant. Each
// early exit sends its own status or aborts, so the sink is not left waiting.
asio::awaitable<void> PeerFilesHost::serve(core::HlsRequest request, std::string peer, std::shared_ptr<ByteSink> sink) {
  // Keeps the host alive across the waits below, even if its owner lets go of it.
  auto self = shared_from_this();
  if (!is_member(peer)) {
    log::info(kTarget, "peer files: refusing a read from non-member " + peer);
    co_await reply_status(sink, 403);
    co_return;
  }
  const auto target = read_target(request);
  if (!target) {
    co_await reply_status(sink, 404);
    co_return;
  }
  const auto& [account, path] = *target;
  auto semaphore = slots_for(peer);
  // Held until this function returns, so the slot stays taken while App is asked and during the
  // whole transfer.
  core::async::Semaphore::Permit permit = co_await semaphore->acquire();
  if (!permit) {
    co_await sink->abort();
    co_return;
  }
  // The wait for a slot can be long and the peer may have been removed meanwhile. The check after
  // obtain_grant covers the wait for App in the same way.
  if (!is_member(peer)) {
    co_await reply_status(sink, 403);
    co_return;
  }
  ServeOutcome outcome = ServeOutcome::Failed;
  // The second attempt is for a grant that has gone stale: the upstream answers 403, the cached
  // grant is dropped and App is asked for a fresh one. This works because Refused is returned
  // before anything is sent to the sink, so the header is still free to use.
  for (int attempt = 0; attempt < 2; ++attempt) {
    GrantAnswer answer = co_await obtain_grant(account, path);
    if (answer.kind == GrantAnswer::Kind::NotShared) {
      co_await reply_status(sink, 404);
      co_return;
    }
    if (answer.kind == GrantAnswer::Kind::Failed) {
      co_await reply_status(sink, 502);
      co_return;
    }
    if (!is_member(peer)) {
      co_await reply_status(sink, 403);
      co_return;
    }
    const auto where = grant_target(answer.grant.url);
    if (!where) {
      log::warn(kTarget, "peer files: grant for " + account + " has an unsupported scheme");
      co_await reply_status(sink, 404);
      // Failed makes the code after the loop drop this grant, so the next read asks App again
      // instead of finding the same unusable address.
      outcome = ServeOutcome::Failed;
      break;
    }
    if (where->kind == GrantTarget::Kind::Http) {
      outcome = co_await serve_http(request, path, answer.grant, sink);
    } else {
      outcome = co_await serve_file(where->value, request, sink);
    }
    if (outcome != ServeOutcome::Refused) break;
    drop_grant(account, path);
    if (attempt == 0) log::info(kTarget, "peer files: grant for " + account + " was refused, asking again");
  }
  // After two refusals nothing has been sent yet, so the status is due here. For Failed the peer
  // has already been answered or the stream aborted, and just the grant is dropped. Done and
  // SinkGone leave the grant in the cache.
  if (outcome == ServeOutcome::Refused) {
    co_await reply_status(sink, 502);
  } else if (outcome == ServeOutcome::Failed) {
    drop_grant(account, path);
  }
}

// The caller supplies the grant, so neither the cache nor App is involved and a refusal is final.
// The request's path is used as it stands, to derive a missing content type.
asio::awaitable<void> PeerFilesHost::relay(core::HlsRequest request, Grant grant, std::shared_ptr<ByteSink> sink) {
  auto self = shared_from_this();
  const ServeOutcome outcome = co_await serve_http(request, request.path, grant, sink);
  if (outcome == ServeOutcome::Refused) co_await reply_status(sink, 403);
}

asio::awaitable<PeerFilesHost::ServeOutcome> PeerFilesHost::serve_file(std::string local, const core::HlsRequest& request,
                                                                       std::shared_ptr<ByteSink> sink) {
  // Metadata on the blocking pool, so that a slow disk stalls no runtime thread.
  auto [tx, rx] = core::async::oneshot<std::optional<std::uint64_t>>();
  asio::post(pool_, [local, tx = std::move(tx)]() mutable {
    struct stat st {};
    // Anything but a regular file, such as a directory or a missing path, yields no size and ends
    // in a 404.
    if (::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      tx.send(static_cast<std::uint64_t>(st.st_size));
    } else {
      tx.send(std::nullopt);
    }
  });
  auto size = co_await rx.receive();
  // The outer value is empty if the pool task was dropped without replying, the inner one if there
  // is no regular file.
  if (!size || !*size) {
    co_await reply_status(sink, 404);
    co_return ServeOutcome::Failed;
  }
  const std::uint64_t total = **size;
  const Span s = span(request.range_start, request.range_end, total);
  HlsResponseHeader header{200, content_type_for(local), total, std::nullopt, std::nullopt};
  std::uint64_t offset = 0;
  if (s.kind == Span::Kind::Unsatisfiable) {
    std::optional<std::string> range("bytes */" + std::to_string(total));
    co_await reply_status(sink, 416, std::move(range));
    // Done and not Failed: the range was at fault, so the grant stays cached.
    co_return ServeOutcome::Done;
  }
  if (s.kind == Span::Kind::Range) {
    header.status = 206;
    offset = s.start;
    // Both ends are included: 900 to 999 is 100 bytes.
    header.content_length = s.end - s.start + 1;
    header.content_range = "bytes " + std::to_string(s.start) + "-" + std::to_string(s.end) + "/" + std::to_string(total);
  }
  // Read before the header is moved away.
  const std::uint64_t length = header.content_length;
  auto sent = co_await sink->header(std::move(header));
  if (sent) co_return ServeOutcome::SinkGone;
  // The last sink call of a successful answer: no finish follows it here.
  auto streamed = co_await sink->stream_file(local, offset, length);
  if (!streamed) co_return ServeOutcome::Done;
  // A peer that stopped reading says nothing against the grant, so it is kept; other errors return
  // Failed and have it dropped.
  if (core::is_peer_stopped(*streamed)) co_return ServeOutcome::SinkGone;
  log::warn(kTarget, "peer files: " + *streamed);
  co_return ServeOutcome::Failed;
}

namespace {

// One body frame on its way to the sink, so that the upstream is read while
// the peer's stream takes the frame before it.
class FrameInFlight {
public:
  // Call wait first: a new frame overwrites the reply slot of the one before, whose result would
  // be lost. bind must have set the executor.
  void start(std::shared_ptr<ByteSink> sink, Bytes data) {
    auto [tx, rx] = core::async::oneshot<Outcome>();
    done_ = std::move(rx);
    // The values go in as parameters and not as captures: the lambda object is gone once this
    // statement ends, while parameters live in the coroutine's own frame.
    asio::co_spawn(
        sink_executor_,
        [](std::shared_ptr<ByteSink> sink, Bytes data, core::async::OneShotSender<Outcome> tx) -> asio::awaitable<void> {
          tx.send(co_await sink->chunk(std::move(data)));
        }(std::move(sink), std::move(data), std::move(tx)),
        asio::detached);
  }
  // How the frame before went (nothing pending: success).
  asio::awaitable<Outcome> wait() {
    if (!done_) co_return std::nullopt;
    auto got = co_await done_->receive();
    // Cleared so that another wait without a new frame reports success at once.
    done_.reset();
    co_return got ? std::move(*got) : Outcome("recv_failed");
  }
  void bind(asio::any_io_executor ex) { sink_executor_ = std::move(ex); }

private:
  asio::any_io_executor sink_executor_;
  std::optional<core::async::OneShotReceiver<Outcome>> done_;
};

// The upstream exchange over a plain or TLS stream; `path` is the requested
// file's path, whose extension gives a missing Content-Type.
template <class Stream>
asio::awaitable<PeerFilesHost::ServeOutcome> fetch(Stream& stream, beast::tcp_stream& tcp, std::chrono::milliseconds read_limit,
                                                   http::request<http::empty_body> req,
                                                   const std::string& path, std::shared_ptr<ByteSink> sink) {
  using Outcome_ = PeerFilesHost::ServeOutcome;
  // Each read is as large as the buffer's room: left at its first size, the
  // body would arrive (and go to the peer) in pieces of 512 bytes.
  beast::flat_buffer buffer;
  buffer.reserve(64 * 1024);
  http::response_parser<http::buffer_body> parser;
  // Beast limits a response body to 8 MiB by default and would refuse the head of a larger file.
  parser.body_limit(boost::none);
  // A coroutine cannot await inside a catch block, so the error text is carried out and the reply
  // is sent afterwards. serve_http does the same.
  std::string failure;
  try {
    // Renewed before each step, so the limit bounds how long the upstream may stall and not how
    // long a transfer may take.
    tcp.expires_after(read_limit);
    co_await http::async_write(stream, req, use_awaitable);
    tcp.expires_after(read_limit);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
  } catch (const boost::system::system_error& e) {
    failure = e.code().message();
  }
  if (!failure.empty()) {
    log::warn(kTarget, "peer files: upstream unreachable: " + failure);
    co_await reply_status(sink, 502);
    co_return Outcome_::Failed;
  }
  auto& head = parser.get();
  const unsigned status = head.result_int();
  if (status < 200 || status > 299) {
    log::warn(kTarget, "peer files: upstream answered " + std::to_string(status) + " " + std::string(head.reason()));
    // Returned without touching the sink, so that serve can try again with a new grant or choose
    // the status itself.
    if (status == 403) co_return Outcome_::Refused;
    co_await reply_status(sink, 502);
    co_return Outcome_::Failed;
  }
  // The length is promised to the peer in the header and counted down by the loop below, so an
  // answer without one, such as a chunked one, cannot be relayed.
  if (!parser.content_length()) {
    log::warn(kTarget, "peer files: upstream sent no Content-Length");
    co_await reply_status(sink, 502);
    co_return Outcome_::Failed;
  }
  HlsResponseHeader header;
  header.status = static_cast<std::uint16_t>(status);
  auto type = head.find(http::field::content_type);
  if (type != head.end() && plain_header_value(type->value())) {
    header.content_type = std::string(type->value());
  } else {
    header.content_type = content_type_for(path);
  }
  header.content_length = *parser.content_length();
  auto range = head.find(http::field::content_range);
  if (range != head.end() && plain_header_value(range->value())) header.content_range = std::string(range->value());
  auto sent = co_await sink->header(std::move(header));
  if (sent) co_return Outcome_::SinkGone;

  // The body is read past the parser, straight into the frames that go to
  // the peer (the parser's reads stop at 64 KiB), each frame as much as the
  // upstream has ready up to kBodyFrame. A frame is handed to the sink
  // while the next one is read.
  std::uint64_t remaining = *parser.content_length();
  FrameInFlight in_flight;
  in_flight.bind(co_await asio::this_coro::executor);
  while (remaining > 0) {
    // Capped by what is left, so the loop never reads past the body. A body of 600 KiB takes at
    // least three frames: 256, 256 and 88 KiB.
    Bytes data(static_cast<std::size_t>(std::min<std::uint64_t>(kBodyFrame, remaining)));
    std::size_t got = 0;
    if (buffer.size() > 0) {
      // What came with the head.
      got = asio::buffer_copy(asio::buffer(data), buffer.data());
      buffer.consume(got);
    }
    failure.clear();
    try {
      boost::system::error_code ec;
      // Waits for the first bytes only, then adds what the socket already holds, so a slow
      // upstream's data goes on without waiting for a full frame. Over TLS, bytes already
      // decrypted inside the stream are not counted by available; they come with the next frame.
      while (got < data.size() && (got == 0 || tcp.socket().available(ec) > 0)) {
        tcp.expires_after(read_limit);
        got += co_await stream.async_read_some(asio::buffer(data.data() + got, data.size() - got), use_awaitable);
      }
    } catch (const boost::system::system_error& e) {
      failure = e.code().message();
    }
    if (!failure.empty()) {
      log::warn(kTarget, "peer files: upstream body failed: " + failure);
      // The frame under way must settle first, so that the abort does not overtake it on the sink.
      co_await in_flight.wait();
      // The header has already promised the full length, so a short body ends in an abort and not
      // in finish, which would pass it off as complete.
      co_await sink->abort();
      co_return Outcome_::Failed;
    }
    remaining -= got;
    data.resize(got);
    // One frame at a time is with the sink, which keeps the body in order. A failure means the
    // peer's side is gone, and the frame just read is discarded.
    if (co_await in_flight.wait()) {
      co_await sink->abort();
      co_return Outcome_::SinkGone;
    }
    in_flight.start(sink, std::move(data));
  }
  // The loop ends with the last frame still under way. With a Content-Length of 0 none was started
  // and this reports success.
  if (co_await in_flight.wait()) {
    co_await sink->abort();
    co_return Outcome_::SinkGone;
  }
  co_await sink->finish();
  co_return Outcome_::Done;
}

} // namespace

// Builds a GET from the grant, connects and hands the exchange to fetch. The reference parameters
// stay valid because serve and relay await this call while their own frames hold the values.
asio::awaitable<PeerFilesHost::ServeOutcome> PeerFilesHost::serve_http(const core::HlsRequest& request, const std::string& path,
                                                                       const Grant& grant, std::shared_ptr<ByteSink> sink) {
  if (!tls_) {
    co_await reply_status(sink, 502);
    co_return ServeOutcome::Failed;
  }
  auto url = boost::urls::parse_uri(grant.url);
  const bool tls = url && lower_ascii(std::string(url->scheme())) == "https";
  std::string host;
  std::string port;
  std::string target = "/";
  if (url) {
    host = url->encoded_host().decode();
    port = url->has_port() ? std::string(url->port()) : (tls ? "443" : "80");
    // Path and query in their encoded form, without a fragment, as the request line needs them.
    target = std::string(url->encoded_target());
    if (target.empty()) target = "/";
  }
  http::request<http::empty_body> req{http::verb::get, target, 11};
  // The port is added only when the address names one, so default ports stay out of the Host
  // field.
  req.set(http::field::host, url && url->has_port() ? host + ":" + port : host);
  // insert keeps repeated names side by side, while set below replaces a Range the grant may have
  // brought, so the peer's range wins.
  for (const auto& [name, value] : grant.headers) req.insert(name, value);
  if (auto range = range_header(request.range_start, request.range_end)) req.set(http::field::range, *range);

  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream tcp(ex);
  std::string failure;
  try {
    // Thrown inside the block so that a bad address takes the same path to a 502 as a failed
    // connection.
    if (!url) throw std::runtime_error("the granted address does not parse");
    asio::ip::tcp::resolver resolver(ex);
    auto endpoints = co_await resolver.async_resolve(host, port, use_awaitable);
    tcp.expires_after(limits_.connect);
    co_await tcp.async_connect(endpoints, use_awaitable);
  } catch (const boost::system::system_error& e) {
    failure = e.code().message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    log::warn(kTarget, "peer files: upstream unreachable: " + failure);
    co_await reply_status(sink, 502);
    co_return ServeOutcome::Failed;
  }
  if (!tls) {
    // The stream is passed twice: once to carry the bytes, once for the deadlines and the count of
    // waiting bytes. Over TLS the two differ.
    auto outcome = co_await fetch(tcp, tcp, limits_.read, std::move(req), path, sink);
    co_return outcome;
  }
  auto& ctx = *std::static_pointer_cast<asio::ssl::context>(tls_);
  // Wraps the connected socket by reference, so deadlines set on tcp also bound the TLS reads and
  // writes. tcp is declared earlier and so outlives it.
  beast::ssl_stream<beast::tcp_stream&> stream(tcp, ctx);
  // Sends the host name in the handshake, which a server with several names needs to pick its
  // certificate.
  SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  // verify_peer alone accepts a trusted chain for any name; this callback also requires the
  // certificate to match the host.
  stream.set_verify_callback(asio::ssl::host_name_verification(host));
  try {
    // The handshake gets a connect limit of its own, as the time spent connecting does not count
    // against it.
    tcp.expires_after(limits_.connect);
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
  } catch (const boost::system::system_error& e) {
    failure = e.code().message();
  }
  if (!failure.empty()) {
    log::warn(kTarget, "peer files: upstream unreachable: " + failure);
    co_await reply_status(sink, 502);
    co_return ServeOutcome::Failed;
  }
  auto outcome = co_await fetch(stream, tcp, limits_.read, std::move(req), path, sink);
  co_return outcome;
}

} // namespace tavro_p2p
