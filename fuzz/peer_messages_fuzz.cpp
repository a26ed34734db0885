// One decoder of peer messages, chosen at build time by PEER_MESSAGE (the
// request or answer envelope, or one message family on its own). Whatever
// decodes must encode to the one written form, which decodes and encodes to
// the same bytes again.
#include "fuzz/fuzz_target.h"

#include "native/tavro_p2p_core/message_samples.h"
#include "native/tavro_p2p_core/pairing_seal.h"

using namespace tavro_p2p::core;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    Seeds seeds;
    auto add = [&](const std::vector<std::uint8_t>& b) { seeds.push_back(bytesOf(b.data(), b.size())); };
    for (const auto& r : samples::requests()) {
        add(encode(r));
        std::visit([&](const auto& v) { if constexpr (requires { v.value; }) add(encode(v.value)); }, r.value);
    }
    for (const auto& r : samples::responses()) {
        add(encode(r));
        std::visit([&](const auto& v) { if constexpr (requires { v.value; }) add(encode(v.value)); }, r.value);
    }
    add(encode(ClaimPayload{R"({"id":"ab","addrs":[]})", "peer:group"}));
    return seeds;
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    PEER_MESSAGE value;
    try {
        value = decode<PEER_MESSAGE>(input);
    } catch (const cbor::DecodeError& e) {
        FUZZ_CHECK(*e.what() != '\0');
        return 0;
    }
    const auto written = encode(value);
    const auto again = decode<PEER_MESSAGE>(written);
    FUZZ_CHECK(encode(again) == written);
    FUZZ_CHECK(!debug_text(again).empty());
    return 0;
}
