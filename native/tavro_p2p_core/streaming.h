#pragma once
// Streamed answers on the peer link: an HLS file or a byte range travels on
// one bidirectional stream as a header frame (a TavroResponse::HlsHeader),
// body frames and a zero-length terminator, each frame a 4-byte big-endian
// length and that many bytes.
//
// Requesting side: do_send_hls_request opens the stream and reads the header;
// a transfer task then moves body frames into a bounded chunk queue until the
// terminator, a failure, a cancel or the consumer's departure.
// Answering side: one worker per inbound request owns the stream's sending
// half and writes what StreamCmd commands tell it; dispatch_stream_cmd routes
// a command to the worker of a request id through the stream registry.

#include "native/peer_endpoint/endpoint.h"
#include "native/tavro_p2p_core/async.h"
#include "native/tavro_p2p_core/connection_type.h"
#include "native/tavro_p2p_core/envelope.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;

// How a command or a transfer ended: nullopt for success, else the failure text.
using Outcome = std::optional<std::string>;

// A failure before a streamed answer got going; what() is the text.
class StreamFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Peers choose frame lengths: larger header frames and body frames are
// refused before anything is allocated.
inline constexpr std::uint32_t kMaxHeaderFrame = 64 * 1024;
inline constexpr std::uint32_t kMaxBodyFrame = 16 * 1024 * 1024;
// A streamed answer's body reaches App in pieces of at most kStreamPiece
// bytes, kChunkQueue of them waiting at most: a reader that stops holds
// about a MiB here, whatever frame sizes the peer chose (the stream's flow
// control window holds the rest back at the peer).
inline constexpr std::size_t kStreamPiece = 256 * 1024;
inline constexpr std::size_t kChunkQueue = 4;
inline constexpr std::size_t kCommandQueue = 32;
// A file range is read ahead by at most kFileQueue chunks of kFileChunk
// bytes while the stream takes the one before.
inline constexpr std::size_t kFileChunk = 1024 * 1024;
inline constexpr std::size_t kFileQueue = 2;

// The cancel flag of one streamed request, as its owner holds it. Copies
// share the flag; the last copy going ends the wait without setting it.
class HlsCancel {
public:
  HlsCancel() = default;
  static std::pair<HlsCancel, async::Watch::Receiver> make();
  // Sets the flag; any thread, any number of times.
  void cancel() const {
    if (flag_) flag_->set(true);
  }

private:
  explicit HlsCancel(std::shared_ptr<async::Watch::Sender> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<async::Watch::Sender> flag_;
};

struct HlsStreamResponse {
  HlsResponseHeader header;
  async::Receiver<Bytes> chunks;                 // one body frame per item; closes when the transfer ends
  HlsCancel cancel;
  async::OneShotReceiver<Outcome> completion;    // how the transfer ended
};

// Opens a streamed request; throws StreamFailure with the failure text.
asio::awaitable<HlsStreamResponse> do_send_hls_request(Connection conn, HlsRequest request);

using Reply = async::OneShotSender<Outcome>;

struct StreamCmd {
  struct Header {
    HlsResponseHeader header;
    Reply reply;
  };
  struct Chunk {
    Bytes data;
    Reply reply;
  };
  struct FileRange {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    Reply reply;
  };
  struct Finish {
    Reply reply;
  };
  struct Abort {
    Reply reply;
  };
  std::variant<Header, Chunk, FileRange, Finish, Abort> value;

  Reply& reply() {
    return std::visit([](auto& v) -> Reply& { return v.reply; }, value);
  }
};

// Request id -> the command queue of its stream worker.
class StreamRegistry {
public:
  asio::awaitable<void> insert(std::string id, async::Sender<StreamCmd> commands);
  asio::awaitable<std::optional<async::Sender<StreamCmd>>> find(std::string id);
  asio::awaitable<void> remove(std::string id);

private:
  async::Mutex mutex_;
  std::map<std::string, async::Sender<StreamCmd>> entries_;
};

asio::awaitable<void> dispatch_stream_cmd(std::shared_ptr<StreamRegistry> registry, std::string request_id, StreamCmd cmd);

// One per inbound streamed request; `pool` runs the blocking file reads.
asio::awaitable<void> run_hls_stream_worker(std::string request_id, SendStream send, async::Receiver<StreamCmd> commands,
                                            std::shared_ptr<StreamRegistry> registry, asio::any_io_executor pool);

// The text of a failed stream write: the context, ": ", then "peer_stopped"
// when the peer stopped the stream, else the write error's text.
std::string stream_write_error(std::string_view context, const std::exception& error);
// Does a failure text say that the requester stopped reading?
bool is_peer_stopped(std::string_view text);

// Writes `length` bytes of `path` from `offset` as body frames, then the
// terminator, and finishes the stream; a reader failure resets it (code 1).
asio::awaitable<Outcome> stream_file_to_quic(SendStream send, std::string path, std::uint64_t offset, std::uint64_t length,
                                             asio::any_io_executor pool);

struct FileReadFigures {
  std::uint64_t io_ms = 0;
  std::uint64_t backpressure_ms = 0;
  std::uint32_t chunks = 0;
};
// The blocking half: reads the range in chunks of at most 1 MiB into `queue`.
std::variant<FileReadFigures, std::string> read_file_range(const std::string& path, std::uint64_t offset,
                                                           std::uint64_t length, async::Sender<Bytes> queue);

} // namespace tavro_p2p::core
