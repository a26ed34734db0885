// Two transport streams (the input cut in two) through the remuxer: it gives
// whole packets starting with its own PAT and PMT, a pass-through of the
// video input, or a typed error; it never reads past its inputs.
#include "fuzz/fuzz_target.h"
#include "fuzz/ts_fuzz_packets.h"

#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const std::string pat = tsPacket(0, true, std::string("\0\0\xb0\x0d\0\x01\xc1\0\0\0\x01\xe0\x40", 14));
    const std::string pmt = tsPacket(0x40, true, std::string("\0\x02\xb0\x12\0\x01\xc1\0\0\xe0\x41\xf0\0\x1b\xe0\x41\xf0\0", 18));
    const std::string pes = tsPacket(0x41, true, std::string("\0\0\x01\xe0\0\0\x80\x80\x05\x21\0\x01\0\x01", 14));
    const std::string video = pat + pmt + pes;
    return {std::string(1, char(video.size() / 188)) + video + video, std::string("\x01") + std::string(400, 'j')};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = std::min<std::size_t>(std::size_t(data[0]) * 188, size - 1);
    const QByteArray video(reinterpret_cast<const char*>(data + 1), qsizetype(cut));
    const QByteArray audio(reinterpret_cast<const char*>(data + 1 + cut), qsizetype(size - 1 - cut));
    try {
        const beamlane::RemuxedSegment out = beamlane::TsAltAudioRemuxer::mux(video, audio, nullptr, 2.0);
        if (out.bytes == video) return 0;
        FUZZ_CHECK(out.bytes.size() % 188 == 0);
        FUZZ_CHECK(out.packets == out.bytes.size() / 188);
        FUZZ_CHECK(out.bytes.startsWith(beamlane::PsiBuilder::buildPatPacket().left(3)));
        FUZZ_CHECK(out.video + out.audio + 2 <= out.packets);
        FUZZ_CHECK(out.dropped >= 0);
    } catch (const beamlane::TsRemuxError&) {
    }
    return 0;
}
