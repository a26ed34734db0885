// One frame decoded as one bridge type by both sides' codecs. The first byte
// picks the type (by sample index), the rest is the frame. Both sides must
// agree on whether it decodes, how many bytes it takes and what it encodes
// back to. The encoding back is the bytes read, except that a bool (or an
// optional's presence byte) read from any non-zero byte is written as 1; that
// written form decodes and encodes to itself.
#include "fuzz/fuzz_target.h"

#include "player/corelib/tavro_player_p2p/generated/bridge_samples.h"
#include "player/native_client/generated/bridge_samples.h"

namespace lib = tavro_p2p::bridge;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    Seeds seeds;
    for (int i = 0; i < bridge_samples::caseCount && i < 256; ++i) {
        const auto encoded = lib::samples::encode_case(i);
        seeds.push_back(std::string(1, char(i)) + bytesOf(encoded.data(), encoded.size()));
    }
    return seeds;
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(tavro::bridge_samples::caseCount == lib::samples::case_count);
    if (size == 0) return 0;
    const int index = data[0] % lib::samples::case_count;
    const std::uint8_t* frame = data + 1;
    const std::size_t length = size - 1;

    std::optional<std::string> appBytes;
    std::size_t appUsed = 0;
    try {
        tavro::BridgeReader r(frame, qsizetype(length));
        tavro::BridgeWriter w(tavro::BridgeAllocator::heap());
        tavro::bridge_samples::reencodeCase(index, r, w);
        appUsed = length - std::size_t(r.remaining());
        appBytes = tavro::fuzz::bytesOf(w.data(), std::size_t(w.length()));
    } catch (const tavro::BridgeError&) {
    }

    std::optional<std::string> libBytes;
    std::size_t libUsed = 0;
    try {
        lib::Reader r(frame, length);
        lib::Writer w;
        lib::samples::reencode_case(index, r, w);
        libUsed = length - r.remaining();
        const auto out = w.take_vector();
        libBytes = tavro::fuzz::bytesOf(out.data(), out.size());
    } catch (const lib::DecodeError&) {
    }

    FUZZ_CHECK(appBytes.has_value() == libBytes.has_value());
    if (!appBytes) return 0;
    FUZZ_CHECK(appUsed == libUsed);
    FUZZ_CHECK(*appBytes == *libBytes);
    FUZZ_CHECK(appBytes->size() == appUsed);
    for (std::size_t i = 0; i < appUsed; ++i)
        FUZZ_CHECK((*appBytes)[i] == char(frame[i]) || ((*appBytes)[i] == 1 && frame[i] > 1));

    // The written form is a fixed point.
    const auto* again = reinterpret_cast<const std::uint8_t*>(appBytes->data());
    lib::Reader r(again, appBytes->size());
    lib::Writer w;
    lib::samples::reencode_case(index, r, w);
    FUZZ_CHECK(r.at_end());
    const auto out = w.take_vector();
    FUZZ_CHECK(tavro::fuzz::bytesOf(out.data(), out.size()) == *appBytes);
    return 0;
}
