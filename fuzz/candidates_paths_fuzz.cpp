// Sealed candidate messages (carried by the relay) and path checks (sent as
// UDP datagrams to any address): raw datagrams from anyone, and real messages
// between two fixed nodes, with and without one byte changed. The first byte
// picks the form.
#include "fuzz/fuzz_target.h"

#include "native/peer_endpoint/candidates.h"
#include "native/peer_endpoint/path_check.h"
#include "native/peer_endpoint/relay_protocol.h"

#include <array>

using namespace tavro_p2p;
using namespace tavro_p2p::detail;
using boost::asio::ip::udp;

namespace {

SecretKey keyOf(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed;
    seed.fill(fill);
    return *SecretKey::from_bytes(seed.data(), seed.size());
}

struct Nodes {
    SecretKey alice = keyOf(1);
    SecretKey bob = keyOf(2);
    ConnTag tag{};
    PathKeys aliceKeys = *path_keys(alice, bob.public_key());
    PathKeys bobKeys = *path_keys(bob, alice.public_key());
    Nodes() { tag.fill(9); }
};

const Nodes& nodes() {
    static const Nodes n;
    return n;
}

// Seven bytes an address: family, four (IPv4) or sixteen (IPv6, repeated)
// address bytes, port.
std::vector<udp::endpoint> addressesOf(const std::uint8_t* d, std::size_t n) {
    std::vector<udp::endpoint> out;
    for (std::size_t i = 0; i + 7 <= n; i += 7) {
        const auto port = static_cast<unsigned short>(d[i + 5] << 8 | d[i + 6]);
        if (d[i] & 1) {
            boost::asio::ip::address_v6::bytes_type b;
            for (std::size_t k = 0; k < 16; ++k) b[k] = d[i + 1 + k % 4];
            out.emplace_back(boost::asio::ip::address_v6(b), port);
        } else {
            out.emplace_back(boost::asio::ip::address_v4({d[i + 1], d[i + 2], d[i + 3], d[i + 4]}), port);
        }
    }
    return out;
}

std::string sealed(const std::vector<udp::endpoint>& addrs) {
    const auto m = seal_candidates(nodes().alice, nodes().bob.public_key(), nodes().tag, 7, addrs);
    return tavro::fuzz::bytesOf(m.data(), m.size());
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const auto& n = nodes();
    const std::vector<udp::endpoint> addrs = {{boost::asio::ip::make_address("192.0.2.1"), 4433},
                                              {boost::asio::ip::make_address("fe80::1"), 9}};
    const auto check = encode_path_check(relay::kPathChallenge, n.aliceKeys.out, n.tag, ChallengeValue{});
    return {
        std::string(1, '\0') + sealed(addrs),
        std::string(1, '\1') + std::string("\0\xc0\0\2\1\x11\x5c", 7) + std::string("\1\xfe\x80\0\1\0\x09", 7),
        std::string(1, '\2') + bytesOf(check.data(), check.size()),
        std::string(1, '\3') + std::string(1, char(relay::kPathResponse)) + std::string(16, 'v') + "\x05",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& n = nodes();
    const std::uint8_t* d = data + 1;
    const std::size_t len = size - 1;
    switch (data[0] % 4) {
    case 0: {
        // Whatever a peer sends through the relay.
        const auto opened = open_candidates(n.bob, n.alice.public_key(), n.tag, 0, d, len);
        if (opened) FUZZ_CHECK(opened->addrs.size() <= kMaxCandidatesPerMessage && opened->counter > 0);
        break;
    }
    case 1: {
        // A real message: opens to what was sealed (up to the limit); with any
        // byte changed it does not open.
        const auto addrs = addressesOf(d, len);
        const std::string m = sealed(addrs);
        const auto opened = open_candidates(n.bob, n.alice.public_key(), n.tag, 6,
                                            reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
        FUZZ_CHECK(opened && opened->counter == 7);
        const std::size_t kept = std::min(addrs.size(), kMaxCandidatesPerMessage);
        FUZZ_CHECK(opened->addrs == std::vector<udp::endpoint>(addrs.begin(), addrs.begin() + kept));
        FUZZ_CHECK(!open_candidates(n.bob, n.alice.public_key(), n.tag, 7,
                                    reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
        FUZZ_CHECK(!open_candidates(n.alice, n.bob.public_key(), n.tag, 0,
                                    reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
        if (len > 0) {
            std::string changed = m;
            changed[d[0] % changed.size()] ^= char(1 + (len > 1 ? d[1] % 255 : 0));
            FUZZ_CHECK(!open_candidates(n.bob, n.alice.public_key(), n.tag, 6,
                                        reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size()));
        }
        break;
    }
    case 2: {
        // Any datagram that reaches the socket.
        const auto tag = path_check_tag(d, len);
        const auto check = decode_path_check(n.bobKeys.in, n.tag, d, len);
        if (check) FUZZ_CHECK(tag && *tag == n.tag && len == kPathCheckLen);
        break;
    }
    default: {
        // A real check decodes only under its own direction's key, and not
        // with a byte changed.
        if (len < 1 + kChallengeLen) return 0;
        ChallengeValue value;
        std::copy_n(d + 1, kChallengeLen, value.begin());
        const std::uint8_t type = d[0] & 1 ? relay::kPathChallenge : relay::kPathResponse;
        auto packet = encode_path_check(type, n.aliceKeys.out, n.tag, value);
        const auto check = decode_path_check(n.bobKeys.in, n.tag, packet.data(), packet.size());
        FUZZ_CHECK(check && check->type == type && check->value == value);
        FUZZ_CHECK(!decode_path_check(n.aliceKeys.in, n.tag, packet.data(), packet.size()));
        if (len > 1 + kChallengeLen) {
            packet[d[1 + kChallengeLen] % packet.size()] ^= 0x40;
            FUZZ_CHECK(!decode_path_check(n.bobKeys.in, n.tag, packet.data(), packet.size()));
        }
        break;
    }
    }
    return 0;
}
