// A stand-in of libtavro_player_p2p for App's bridge tests: the real bridge
// runtime with a small operation table of its own. Built in several variants
// (another content hash, a failing start) by player/native_client/CMakeLists.txt.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"

#include <atomic>
#include <charconv>
#include <string>

#define TAVRO_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Counts the P2pHost and HlsStreamHandle objects alive: constructors raise it, destructors lower
// it. It is atomic because a worker may drop the last reference to a host.
std::atomic<std::int64_t> g_live_objects{0};

// Reads the decimal number behind the prefix and ignores what follows it: "items:12x" gives 12. A
// missing prefix, no digits or a number too large for int gives the fallback, because from_chars
// leaves the value untouched when it fails.
int number_after(const std::string& text, const std::string& prefix, int fallback) {
    if (text.rfind(prefix, 0) != 0) return fallback;
    int value = fallback;
    std::from_chars(text.data() + prefix.size(), text.data() + text.size(), value);
    return value;
}
}  // namespace

namespace tavro_p2p {

// Configured by its relay list: "items:N" sets how many items each stream yields.
class P2pHost {
public:
    explicit P2pHost(int stream_items) : stream_items(stream_items) { ++g_live_objects; }
    ~P2pHost() { --g_live_objects; }
    // Fixed at construction, so the stream workers can read it without a lock.
    const int stream_items;
};

// Serves `chunks` chunks of `chunk_size` bytes, byte i of chunk k being (k + i) % 251.
class HlsStreamHandle {
public:
    HlsStreamHandle(bridge::BridgeHlsResponseHeader header, int chunks, int chunk_size)
        : header(std::move(header)), chunks(chunks), chunk_size(chunk_size) {
        ++g_live_objects;
    }
    ~HlsStreamHandle() { --g_live_objects; }
    const bridge::BridgeHlsResponseHeader header;
    const int chunks;
    const int chunk_size;
    // These two are the handle's only changing members; they are atomic so that reading and
    // cancelling may happen on different threads.
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
};

}  // namespace tavro_p2p

namespace tavro_p2p::bridge {
namespace {

std::pair<std::shared_ptr<P2pHost>, std::string> host_init(std::vector<std::string> relays,
                                                           std::optional<std::vector<std::uint8_t>> secret) {
    // Only the first relay is looked at; an empty list gives streams without items. The node name
    // ends in the secret's byte count, so a 32-byte secret gives "node-32", and both an absent and
    // an empty one give "node-0".
    const int items = relays.empty() ? 0 : number_after(relays.front(), "items:", 0);
    return {std::make_shared<P2pHost>(items), "node-" + std::to_string(secret ? secret->size() : 0)};
}

boost::asio::awaitable<void> host_dial(std::shared_ptr<P2pHost>, std::string addr) {
    // Any address but "ok" fails, and the address is repeated in the error text so that a test can
    // check both. The throw happens inside the coroutine, so it reaches whoever awaits it.
    if (addr != "ok") throw TextError("dial failed: " + addr);
    co_return;
}

boost::asio::awaitable<BridgeGraphQLResponse> host_graphql(std::shared_ptr<P2pHost>, std::string peer,
                                                           BridgeGraphQLRequest request) {
    // Echoes the query in the first field and the peer in the second, so a caller with many
    // requests under way can tell whether it got its own answer.
    co_return BridgeGraphQLResponse{std::move(request.query), peer};
}

boost::asio::awaitable<std::string> host_node_addr(std::shared_ptr<P2pHost> host) {
    co_return "{\"items\":" + std::to_string(host->stream_items) + "}";
}

// Streams run on a worker of their own until done or App closes the stream.
void host_events(std::shared_ptr<P2pHost> host, StreamSink<std::string> sink) {
    // The lambda holds its own reference to the host, so the host stays counted as alive until the
    // loop ends. A false from add() ends the loop early.
    run_on_workers([host, sink]() mutable {
        for (int i = 0; i < host->stream_items; ++i)
            if (!sink.add("event:" + std::to_string(i))) return;
    });
}

void host_control_requests(std::shared_ptr<P2pHost> host, StreamSink<BridgeInboundControlRequest> sink) {
    run_on_workers([host, sink]() mutable {
        for (int i = 0; i < host->stream_items; ++i) {
            // The index travels twice, as text in the request id and as a 64-bit number in the
            // Seek variant, so one item exercises both encodings.
            BridgeInboundControlRequest request{"peer", std::to_string(i),
                                                BridgeRemoteControlRequest{BridgeRemoteControlRequest::Seek{
                                                    static_cast<std::uint64_t>(i)}}};
            if (!sink.add(request)) return;
        }
    });
}

// Grant requests whose path is 64 KiB long: a stream of large items.
void host_grant_requests(std::shared_ptr<P2pHost> host, StreamSink<BridgePeerFileGrantRequest> sink) {
    run_on_workers([host, sink]() mutable {
        // Built once per stream and copied into each item; three items therefore carry 192 KiB of
        // path.
        const std::string payload(64 * 1024, 'p');
        for (int i = 0; i < host->stream_items; ++i)
            if (!sink.add(BridgePeerFileGrantRequest{std::to_string(i), "account", payload})) return;
    });
}

// Adds both entries on the calling thread before it returns, unlike the other streams, and pays no
// attention to the host's item count.
void host_sync_requests(std::shared_ptr<P2pHost> host, StreamSink<BridgeInboundPeerSyncRequest> sink) {
    // The first item is followed by an error that ends the stream.
    sink.add(BridgeInboundPeerSyncRequest{"peer", "0", BridgePeerSyncRequest{BridgePeerSyncRequest::Sync{"proof"}},
                                          "192.0.2.7"});
    sink.add_error("peer sync channel failed");
}

boost::asio::awaitable<std::shared_ptr<HlsStreamHandle>> host_open_hls(std::shared_ptr<P2pHost>, std::string,
                                                                        BridgeHlsRequest request) {
    const int chunks = number_after(request.path, "chunks:", 0);
    // The range end serves as the chunk size here, not as an offset. Path "chunks:3" with range
    // end 1000 gives three chunks of 1000 bytes and 3000 in the header; a path without the prefix
    // gives no chunks at all.
    const int size = static_cast<int>(request.range_end.value_or(65536));
    BridgeHlsResponseHeader header{200, "video/mp2t", static_cast<std::uint64_t>(chunks) * size};
    co_return std::make_shared<HlsStreamHandle>(std::move(header), chunks, size);
}

BridgeHlsResponseHeader hls_header(std::shared_ptr<HlsStreamHandle> handle) { return handle->header; }

// Only sets a flag, which hls_next_chunk() looks at when it is next called; a chunk already being
// filled is still returned.
void hls_cancel(std::shared_ptr<HlsStreamHandle> handle) { handle->cancelled = true; }

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> hls_next_chunk(std::shared_ptr<HlsStreamHandle> handle) {
    // Taking the index and advancing it is one atomic step, so overlapping calls get different
    // chunks. The counter also moves on after the end or a cancel, and those calls keep answering
    // nullopt.
    const int k = handle->next++;
    if (handle->cancelled || k >= handle->chunks) co_return std::nullopt;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(handle->chunk_size));
    // In chunk 2, byte 0 is 2 and byte 249 wraps to 0. Neighbouring chunks start one apart, so a
    // swapped or repeated chunk shows in the data.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>((k + i) % 251);
    co_return chunk;
}

// Answers with the path it was asked for, as an SMB error.
boost::asio::awaitable<void> smb_probe_echo(BridgeSmbTarget target, BridgeSmbCredentials, std::string path) {
    throw SmbFailure(BridgeSmbErrorKind::NotFound, target.host + ":" + std::to_string(target.port) + path);
    // Not reached, but it makes the function a coroutine, so the error is raised when the result
    // is awaited and not at the call.
    co_return;
}

// Nothing is computed: the code itself comes back inside the result.
PairingKeys derive(std::string code) { return PairingKeys{std::move(code)}; }

// Keeps the order of the names and ignores the kind. Root "r/" and name "a" give an item with
// "r/a" first and the bare "a" last.
std::vector<BridgeParsed> parse(std::string root, std::vector<std::string> names, BridgeKind) {
    std::vector<BridgeParsed> out;
    for (auto& name : names) out.push_back(BridgeParsed{root + name, false, name});
    return out;
}

#ifdef TAVRO_TEST_FAILING_START
void failing_start() { throw std::runtime_error("the library could not start"); }
#endif

}  // namespace

const OperationTable& operation_table() {
    // Filled once, on the first call; later calls return the same table.
    static const OperationTable table = [] {
        OperationTable t;
#ifdef TAVRO_TEST_FAILING_START
        t.init_app = &failing_start;
#else
        t.init_app = &init_app;
#endif
        t.available_disk_space = &available_disk_space;
        t.p2p_host_init = &host_init;
        t.p2p_host_dial = &host_dial;
        t.p2p_host_send_graphql_request = &host_graphql;
        t.p2p_host_get_node_addr = &host_node_addr;
        t.p2p_host_event_stream = &host_events;
        t.p2p_host_remote_control_stream = &host_control_requests;
        t.p2p_host_peer_sync_stream = &host_sync_requests;
        t.p2p_host_peer_file_grant_stream = &host_grant_requests;
        t.p2p_host_open_hls_stream = &host_open_hls;
        t.hls_stream_handle_header = &hls_header;
        t.hls_stream_handle_cancel = &hls_cancel;
        t.hls_stream_handle_next_chunk = &hls_next_chunk;
        t.pairing_keys_derive = &derive;
        t.smb_probe = &smb_probe_echo;
        t.media_names_parse_batch = &parse;
        return t;
    }();
    return table;
}

}  // namespace tavro_p2p::bridge

TAVRO_TEST_EXPORT std::int64_t bridge_test_live_handles() { return tavro_p2p::bridge::live_handles(); }
TAVRO_TEST_EXPORT std::int64_t bridge_test_live_objects() { return g_live_objects.load(); }
TAVRO_TEST_EXPORT std::int64_t bridge_test_app_runtimes() { return tavro_p2p::bridge::app_runtimes(); }
// Returns bool, so a test must name that type when it calls callTestExport, whose default is a
// 64-bit integer.
TAVRO_TEST_EXPORT bool bridge_test_post_installed() { return tavro_p2p::bridge::post_function_installed(); }
