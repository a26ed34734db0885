// Transport-stream bytes through the DVB table stripper, whole and cut at a
// point the input chooses: the output does not depend on the chunking, holds
// whole packets only (the carry aside), and every packet is kept or dropped.
#include "fuzz/fuzz_target.h"
#include "fuzz/ts_fuzz_packets.h"

#include "packages/beamlane/src/core/ts_dvb_stripper.h"

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const std::string pat = tsPacket(0, true, std::string("\0\0\xb0\x11\0\x01\xc1\0\0\0\0\xe0\x10\0\x01\xe1\0", 17));
    const std::string pmt = tsPacket(0x100, true, std::string("\0\x02\xb0\x12\0\x01\xc1\0\0\xe1\x01\xf0\0\x06\xe0\x12\xf0\0", 18));
    return {"\x01" + pat + pmt + tsPacket(0x11, false, "x") + tsPacket(0x12, false, "y"),
            "\x40junk" + tsPacket(0x101, false, "z") + tsPacket(0x11, false, "w").substr(0, 50), ""};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = std::min<std::size_t>(data[0] * 7, size - 1);
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    beamlane::TsDvbStripper whole;
    const QByteArray once = whole.process(input.toByteArray());
    const QByteArray onceRest = whole.flush();
    FUZZ_CHECK(once.size() % 188 == 0);
    FUZZ_CHECK(onceRest.size() < 188);
    FUZZ_CHECK(whole.kept() * 188 == once.size());
    beamlane::TsDvbStripper split;
    QByteArray pieces = split.process(input.first(qsizetype(cut)).toByteArray());
    pieces += split.process(input.sliced(qsizetype(cut)).toByteArray());
    FUZZ_CHECK(pieces + split.flush() == once + onceRest);
    FUZZ_CHECK(split.kept() == whole.kept() && split.dropped() == whole.dropped());
    return 0;
}
