// Sealed claim texts as a relay may hand them back, opened with fixed keys
// (the key stretch is left out: it is slow and takes no outside input).
// Every text either opens or fails with one of the seal's own errors.
#include "fuzz/fuzz_target.h"

#include "native/tavro_p2p_core/pairing_seal.h"

using namespace tavro_p2p::core;

namespace {

ClaimKeys keys() {
    ClaimKeys k;
    k.lookup_key.fill(0x11);
    k.seal_key.fill(0x22);
    return k;
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const auto k = keys();
    return {seal_with_keys(k, {"addr", "inst"}).sealed, seal_with_keys(k, {"", ""}).sealed, "AAAA", "AB", std::string(20, '_')};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ClaimKeys k = keys();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ClaimPayload payload = open_with_keys(k, text);
        FUZZ_CHECK(decode<ClaimPayload>(encode(payload)) == payload);
    } catch (const PairingSealError& e) {
        FUZZ_CHECK(e.kind() != PairingSealError::Kind::EmptyCode && e.kind() != PairingSealError::Kind::KeyDerivation);
    }
    return 0;
}
