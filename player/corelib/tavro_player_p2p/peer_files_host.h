#pragma once
// The peer-files host: group members read files this device shares through
// streamed requests whose session id is "peerfile:" and an account id. The
// library answers them itself: it checks the member allowlist, waits for one
// of the member's four read slots, asks App where the bytes are (a grant,
// cached per account and path) and streams the local file or relays the
// granted HTTP(S) URL.

#include "native/tavro_p2p_core/async.h"
#include "native/tavro_p2p_core/envelope.h"
#include "native/tavro_p2p_core/streaming.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_types.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavro_p2p {

namespace asio = boost::asio;
using core::Bytes;
using core::Outcome;

struct Grant {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool operator==(const Grant&) const = default;
};

struct GrantAnswer {
  enum class Kind { Granted, NotShared, Failed };
  Kind kind = Kind::Failed;
  Grant grant;
};

class GrantResolver {
public:
  virtual ~GrantResolver() = default;
  virtual asio::awaitable<GrantAnswer> resolve(std::string account, std::string path) = 0;
};

// Asks App through a bounded queue (32) that a bridge stream drains; waits
// `timeout` for the answer. Request ids count from "0".
class AppGrantResolver : public GrantResolver, public std::enable_shared_from_this<AppGrantResolver> {
public:
  static std::pair<std::shared_ptr<AppGrantResolver>, core::async::Receiver<bridge::BridgePeerFileGrantRequest>>
  create(std::chrono::milliseconds timeout);
  // App's answer; an id nobody waits for is dropped.
  void respond(const std::string& id, GrantAnswer answer);
  asio::awaitable<GrantAnswer> resolve(std::string account, std::string path) override;

private:
  explicit AppGrantResolver(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  std::mutex m_;
  std::map<std::string, core::async::OneShotSender<GrantAnswer>> pending_;
  std::atomic<std::uint64_t> next_id_{0};
  core::async::Sender<bridge::BridgePeerFileGrantRequest> sender_;
  std::chrono::milliseconds timeout_;
};

GrantAnswer to_grant_answer(bridge::BridgePeerFileGrantAnswer&& answer);

// Where the answer of one read goes: the answering end of the peer's stream.
class ByteSink {
public:
  virtual ~ByteSink() = default;
  virtual asio::awaitable<Outcome> header(core::HlsResponseHeader header) = 0;
  virtual asio::awaitable<Outcome> chunk(Bytes data) = 0;
  virtual asio::awaitable<Outcome> stream_file(std::string path, std::uint64_t offset, std::uint64_t length) = 0;
  virtual asio::awaitable<void> finish() = 0;
  virtual asio::awaitable<void> abort() = 0;
};

// A sink that hands each operation to the stream worker of `request_id`.
class StreamWorkerSink : public ByteSink {
public:
  StreamWorkerSink(std::shared_ptr<core::StreamRegistry> registry, std::string request_id)
      : registry_(std::move(registry)), id_(std::move(request_id)) {}
  asio::awaitable<Outcome> header(core::HlsResponseHeader header) override;
  asio::awaitable<Outcome> chunk(Bytes data) override;
  asio::awaitable<Outcome> stream_file(std::string path, std::uint64_t offset, std::uint64_t length) override;
  asio::awaitable<void> finish() override;
  asio::awaitable<void> abort() override;

private:
  asio::awaitable<Outcome> send(core::StreamCmd cmd);
  std::shared_ptr<core::StreamRegistry> registry_;
  std::string id_;
};

struct GrantTarget {
  enum class Kind { File, Http };
  Kind kind;
  std::string value;
  bool operator==(const GrantTarget&) const = default;
};

struct Span {
  enum class Kind { Whole, Range, Unsatisfiable };
  Kind kind;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Span&) const = default;
};

// (account id, decoded path) of a "peerfile:" request, or nothing.
std::optional<std::pair<std::string, std::string>> read_target(const core::HlsRequest& request);
std::optional<GrantTarget> grant_target(const std::string& url);
std::optional<std::string> range_header(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end);
Span span(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end, std::uint64_t size);
std::string content_type_for(const std::string& path);

// How long an upstream may take to connect, and for each read (the head, and
// every piece of the body).
struct UpstreamLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds read{30'000};
};

class PeerFilesHost : public std::enable_shared_from_this<PeerFilesHost> {
public:
  // `pool` runs file metadata reads and the file streams' readers.
  PeerFilesHost(std::shared_ptr<GrantResolver> resolver, asio::any_io_executor pool, UpstreamLimits limits = {});

  void set_members(const std::vector<std::string>& ids);
  void invalidate_account(const std::string& account);
  std::uint64_t generation(const std::string& account);
  bool is_member(const std::string& id);
  std::shared_ptr<core::async::Semaphore> slots_for(const std::string& id);
  bool has_http_client() const { return tls_ != nullptr; }

  asio::awaitable<void> serve(core::HlsRequest request, std::string peer, std::shared_ptr<ByteSink> sink);
  // Answers a read with what an HTTP(S) address gives for it, the request's
  // range passed on; nobody's membership is checked and nothing is cached.
  asio::awaitable<void> relay(core::HlsRequest request, Grant grant, std::shared_ptr<ByteSink> sink);

  // For tests: the grant cached for (account, path).
  std::optional<Grant> cached_grant(const std::string& account, const std::string& path);

  enum class ServeOutcome { Done, SinkGone, Failed, Refused };

private:
  asio::awaitable<GrantAnswer> obtain_grant(std::string account, std::string path);
  asio::awaitable<ServeOutcome> serve_http(const core::HlsRequest& request, const std::string& path, const Grant& grant,
                                           std::shared_ptr<ByteSink> sink);
  asio::awaitable<ServeOutcome> serve_file(std::string local, const core::HlsRequest& request, std::shared_ptr<ByteSink> sink);
  void drop_grant(const std::string& account, const std::string& path);

  std::mutex members_m_;
  std::set<std::string> members_;
  std::mutex slots_m_;
  std::map<std::string, std::shared_ptr<core::async::Semaphore>> slots_;
  std::mutex grants_m_;
  std::map<std::pair<std::string, std::string>, Grant> grants_;
  std::mutex generations_m_;
  std::map<std::string, std::uint64_t> generations_;
  UpstreamLimits limits_;
  std::shared_ptr<void> tls_; // the TLS client context; null when it could not be built
  std::shared_ptr<GrantResolver> resolver_;
  asio::any_io_executor pool_;
};

} // namespace tavro_p2p
