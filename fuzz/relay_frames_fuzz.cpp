// Batch messages as the relay and its clients exchange them. A message is
// taken whole or not at all, and the frames of a taken message, queued again,
// pack back into the same message.
#include "fuzz/fuzz_target.h"

#include "native/peer_endpoint/relay_protocol.h"

using namespace tavro_p2p::relay;

namespace {

std::string frame(std::uint8_t type, std::uint8_t node, const std::string& datagram) {
    std::string out(1, char(type));
    out.append(32, char(node));
    out.push_back(char(datagram.size() >> 8));
    out.push_back(char(datagram.size() & 0xff));
    return out + datagram;
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {
        frame(kSend, 1, "hello"),
        frame(kRecv, 2, std::string(kMaxDatagram, 'x')),
        frame(kPeerGone, 3, ""),
        frame(kSend, 1, "a") + frame(kRecv, 2, "bc") + frame(kPeerGone, 3, ""),
        frame(kSend, 1, "cut").substr(0, 20),
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Frame> frames;
    const bool taken = for_each_frame(data, size, [&](const Frame& f) { frames.push_back(f); });
    if (!taken) {
        FUZZ_CHECK(frames.empty());
        return 0;
    }
    FUZZ_CHECK(!frames.empty() && size <= kMaxBatch);
    OutQueue queue;
    std::size_t total = 0;
    for (const Frame& f : frames) {
        FUZZ_CHECK(f.len <= kMaxDatagram);
        FUZZ_CHECK(f.node >= data && f.data + f.len <= data + size);
        FUZZ_CHECK(queue.push(f.type, f.node, f.data, f.len));
        total += kFrameHeader + f.len;
    }
    FUZZ_CHECK(total == size);
    const auto& message = queue.next();
    FUZZ_CHECK(message.size() == size && std::equal(message.begin(), message.end(), data));
    queue.pop();
    FUZZ_CHECK(queue.empty());
    return 0;
}
