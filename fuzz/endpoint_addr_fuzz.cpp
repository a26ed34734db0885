// Endpoint addresses in their JSON form, as peers and tickets carry them.
// What reads must write a canonical text that reads back to the same address
// and writes the same text again.
#include "fuzz/fuzz_target.h"

#include "native/peer_endpoint/endpoint_addr.h"

#include <array>

using namespace tavro_p2p;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    std::array<std::uint8_t, 32> seed;
    seed.fill(7);
    const std::string id = SecretKey::from_bytes(seed.data(), seed.size())->public_key().to_string();
    return {
        R"({"id":")" + id + R"(","addrs":[{"Relay":"https://relay-a.example/"},{"Ip":"10.1.2.3:4433"},{"Ip":"[fe80::1]:9"}]})",
        R"({"addrs":[{"Ip":"127.0.0.1:5"},{"Relay":"https://r.example"}],"id":")" + id + R"("})",
        R"({"x":1,"id":")" + id + R"(","addrs":[{"Ip":"127.0.0.1:5"},{"Ip":"127.0.0.1:5"}]})",
        R"([")" + id + R"(",[{"Relay":"https://r.example/"},{"Ip":"127.0.0.1:5"}]])",
        R"({"id":")" + id + R"(","id":")" + id + R"(","addrs":[]})",
        R"({"id":")" + id + R"(","addrs":[{"Carrier":"x"},{"Custom":[1,[1,2]]}]})",
        R"({"id":")" + id + R"(","addrs":[{"Relay":"wss://relay.example:443.evil.net/"}]})",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto addr = endpoint_addr_from_json(text, error);
    if (!addr) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string json = endpoint_addr_to_json(*addr);
    const auto again = endpoint_addr_from_json(json, error);
    FUZZ_CHECK(again && *again == *addr);
    FUZZ_CHECK(endpoint_addr_to_json(*again) == json);
    return 0;
}
