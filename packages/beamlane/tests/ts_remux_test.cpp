#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"
#include "packages/beamlane/src/core/ts_dvb_stripper.h"

#include "packages/beamlane/tests/ts_packets.h"

#include <gtest/gtest.h>

using namespace beamlane;
using namespace beamlane::test;

namespace {

constexpr std::int64_t k2p33 = std::int64_t(1) << 33;

QByteArray join(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const QByteArray& p : parts) out += p;
    return out;
}

QList<int> pidsOf(const QByteArray& ts) {
    QList<int> pids;
    for (qsizetype i = 0; i + 188 <= ts.size(); i += 188) pids.append(pidAt(ts, i));
    return pids;
}

// Section bytes of a PSI packet built by PsiBuilder (after the pointer field).
QByteArray sectionOf(const QByteArray& packet, int length) { return packet.mid(5, length); }

}  // namespace

TEST(TsRemuxTest, BuildsThePatAndPmtByteForByte) {
    const QByteArray pat = PsiBuilder::buildPatPacket();
    ASSERT_EQ(pat.size(), 188);
    EXPECT_EQ(pat.left(5).toHex(' '), "47 40 00 10 00");
    EXPECT_EQ(sectionOf(pat, 16).toHex(' '), "00 b0 0d 00 01 c1 00 00 00 01 f0 00 2a b1 04 b2");
    EXPECT_EQ(pat.mid(21), QByteArray(188 - 21, char(0xFF)));

    const QByteArray pmt = PsiBuilder::buildPmtPacket(0x100, {{0x1B, 0x100}, {0x0F, 0x101}});
    EXPECT_EQ(pmt.left(3).toHex(' '), "47 50 00");
    EXPECT_EQ(sectionOf(pmt, 26).toHex(' '),
              "02 b0 17 00 01 c1 00 00 e1 00 f0 00 1b e1 00 f0 00 0f e1 01 f0 00 2f 44 b9 9b");
    // The CRC of a section followed by its own CRC is zero.
    EXPECT_EQ(crc32Mpeg(sectionOf(pmt, 26)), 0u);
}

TEST(TsRemuxTest, WrappedTimeDifferences) {
    const QList<std::tuple<std::int64_t, std::int64_t, std::int64_t>> cases = {
        {10, 5, 5},
        {5, 10, -5},
        {3, k2p33 - 2, 5},               // after the wrap counts as later
        {k2p33 - 2, 3, -5},
        {std::int64_t(1) << 32, 0, -(std::int64_t(1) << 32)},
        {(std::int64_t(1) << 32) - 1, 0, (std::int64_t(1) << 32) - 1},
    };
    for (const auto& [a, b, d] : cases) EXPECT_EQ(wrappedDifference(a, b), d) << a << " " << b;
}

TEST(TsRemuxTest, PicksOneVideoAndOneAudioStreamAndDropsTheRest) {
    // Video input: H.264 on 0x41 and AC-3 on 0x42, PCR on the video PID.
    const QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}, {0x81, 0x42}}),
                                   pesStart(0x41, 1000), payload(0x42), payload(0x41), payload(0x42)});
    const QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), pesStart(0x51, 1000),
                                   payload(0x51)});
    const RemuxedSegment out = TsAltAudioRemuxer::mux(video, audio);
    // Equal times: video goes first.
    EXPECT_EQ(pidsOf(out.bytes), (QList<int>{0x0000, 0x1000, 0x100, 0x100, 0x101, 0x101}));
    EXPECT_EQ(out.video, 2);
    EXPECT_EQ(out.audio, 2);
    // 6 video packets + 4 audio packets in, 4 kept.
    EXPECT_EQ(out.dropped, 6);
    EXPECT_EQ(out.packets, 6);
    EXPECT_EQ(TsScan::readPmtStreams(out.bytes, 0x1000), (QList<TsPmtStream>{{0x1B, 0x100}, {0x0F, 0x101}}));
    EXPECT_EQ(TsScan::findPcrPid(out.bytes), 0x100);
    EXPECT_EQ(out.toString(), "RemuxedSegment(packets=6, video=2, audio=2, dropped=6, bytes=1128)");
}

TEST(TsRemuxTest, CarriesASeparatePcrOnItsOwnPid) {
    const QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), pesStart(0x51, 2000)});
    const QByteArray separate = join({pat({{1, 0x40}}), pmt(0x40, 0x44, {{0x1B, 0x41}}), pcrOnly(0x44, 1500),
                                      pesStart(0x41, 2000)});
    const RemuxedSegment out = TsAltAudioRemuxer::mux(separate, audio);
    EXPECT_EQ(TsScan::findPcrPid(out.bytes), 0x1FF);
    EXPECT_EQ(pidsOf(out.bytes), (QList<int>{0x0000, 0x1000, 0x1FF, 0x100, 0x101}));

    const QByteArray noPcr = join({pat({{1, 0x40}}), pmt(0x40, 0x1FFF, {{0x1B, 0x41}}), pesStart(0x41, 2000)});
    EXPECT_EQ(TsScan::findPcrPid(TsAltAudioRemuxer::mux(noPcr, audio).bytes), 0x100);

    // Audio only: PCR on the audio PID and no audio dropped by time.
    const QByteArray empty = join({pat({{1, 0x40}}), pmt(0x40, 0x1FFF, {{0x06, 0x45}})});
    const QByteArray untimed = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), payload(0x51),
                                     pesStart(0x51, 2000)});
    const RemuxedSegment audioOnly = TsAltAudioRemuxer::mux(empty, untimed, nullptr, 0.1);
    EXPECT_EQ(TsScan::findPcrPid(audioOnly.bytes), 0x101);
    EXPECT_EQ(audioOnly.audio, 2);
    EXPECT_EQ(audioOnly.video, 0);
}

TEST(TsRemuxTest, KeepsOnlyAudioInsideTheVideoTimeSpanAcrossTheWrap) {
    struct Case {
        const char* name;
        std::int64_t firstVideo;
        QList<std::int64_t> audioTimes;
        std::optional<double> cutOff;
        int keptAudio;
    };
    const std::int64_t f = 900000;
    const QList<Case> cases = {
        {"cut-off 0.1 s keeps [F, F+9000)", f, {f - 1, f, f + 8999, f + 9000, f + 20000}, 0.1, 2},
        {"no cut-off keeps everything from F", f, {f - 1, f, f + 9000, f + 20000}, std::nullopt, 3},
        {"times after the wrap are later", k2p33 - 100, {k2p33 - 101, k2p33 - 100, 5, 50}, std::nullopt, 3},
        {"cut-off end past the wrap", k2p33 - 100, {k2p33 - 100, 8899, 8900}, 0.1, 2},
        {"the PES still playing at F is kept", f, {f - 3000, f - 1000, f + 500, f + 9000}, 0.1, 2},
        {"the PES playing at F across the wrap", 50, {k2p33 - 200, 100}, std::nullopt, 2},
        {"a last PES starting before F is dropped", f, {f - 3000, f - 1000}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, c.firstVideo)});
        QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}})});
        audio += payload(0x51);  // before any timed audio packet: no time, dropped
        for (const std::int64_t t : c.audioTimes) audio += pesStart(0x51, t);
        const RemuxedSegment out = TsAltAudioRemuxer::mux(video, audio, nullptr, c.cutOff);
        EXPECT_EQ(out.audio, c.keptAudio) << c.name;
    }
}

TEST(TsRemuxTest, APesBothSegmentsHoldGoesOutOnceInOneStream) {
    // Audio PES of two packets every 1800 ticks from 8100; video segments
    // start at 9000 and 18000 and are cut after 0.1 s. The PES at 17100
    // starts in the first segment and plays on into the second, whose audio
    // input holds it too; the one at 8100 plays on into the first.
    QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}})});
    for (std::int64_t t = 8100; t < 27000; t += 1800) audio += join({pesStart(0x51, t), payload(0x51)});
    const auto video = [](std::int64_t first) {
        return join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, first)});
    };
    TsMuxContinuity stream;
    EXPECT_EQ(TsAltAudioRemuxer::mux(video(9000), audio, &stream, 0.1).audio, 12);
    EXPECT_EQ(TsAltAudioRemuxer::mux(video(18000), audio, &stream, 0.1).audio, 10);
    // Served as separate segments, each keeps what plays during it.
    EXPECT_EQ(TsAltAudioRemuxer::mux(video(18000), audio, nullptr, 0.1).audio, 12);
}

TEST(TsRemuxTest, InterleavesByTimeAndTimesPacketsByDtsThenPts) {
    // Video timed by DTS (1000) although its PTS is later; audio at 1500 goes
    // between the video at 1000 and the video at 2000.
    const QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, 5000, 1000),
                                   payload(0x41), pesStart(0x41, 2000)});
    const QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), pesStart(0x51, 1500)});
    EXPECT_EQ(TsScan::decodeTime(video, 2 * 188), 1000);
    EXPECT_EQ(TsScan::decodeTime(video, 3 * 188), std::nullopt);
    const RemuxedSegment out = TsAltAudioRemuxer::mux(video, audio);
    EXPECT_EQ(pidsOf(out.bytes), (QList<int>{0, 0x1000, 0x100, 0x100, 0x101, 0x100}));
}

TEST(TsRemuxTest, ContinuityCountersRunOnAcrossSegmentsWithASharedState) {
    const QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, 1000),
                                   pcrOnly(0x41, 1000), payload(0x41)});
    const QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), pesStart(0x51, 1000)});
    TsMuxContinuity shared;
    const RemuxedSegment first = TsAltAudioRemuxer::mux(video, audio, &shared);
    const RemuxedSegment second = TsAltAudioRemuxer::mux(video, audio, &shared);
    // PAT, PMT, video(PES), video(adaptation only), video, audio
    const QList<int> firstCounters = {0, 0, 0, 0, 1, 0};
    const QList<int> secondCounters = {1, 1, 2, 2, 3, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(counterAt(first.bytes, i * 188), firstCounters[i]) << i;
        EXPECT_EQ(counterAt(second.bytes, i * 188), secondCounters[i]) << i;
    }
    const RemuxedSegment fresh = TsAltAudioRemuxer::mux(video, audio);
    EXPECT_EQ(fresh.bytes, first.bytes);

    // An adaptation-only packet first on its PID takes 15.
    const QByteArray pcrFirst = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pcrOnly(0x41, 10),
                                      pesStart(0x41, 10)});
    const RemuxedSegment out = TsAltAudioRemuxer::mux(pcrFirst, audio);
    EXPECT_EQ(counterAt(out.bytes, 2 * 188), 15);
    EXPECT_EQ(counterAt(out.bytes, 3 * 188), 0);
}

TEST(TsRemuxTest, InputsWithoutStreamsAndMalformedTables) {
    const QByteArray junk = QByteArray(500, 'j');
    const RemuxedSegment passed = TsAltAudioRemuxer::mux(junk, junk);
    EXPECT_EQ(passed.bytes, junk);
    EXPECT_EQ(passed.packets, 2);

    // Packets one byte off the 188 grid are not realigned; a partial last
    // packet is ignored.
    const QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, 1000)});
    EXPECT_EQ(TsScan::findPmtPid("x" + video), std::nullopt);
    EXPECT_EQ(TsScan::findPmtPid(video + "\x47\x40"), 0x40);

    // A PAT whose section claims more than the input holds, with only the
    // network PID before the end: a typed error, no read past the input.
    QByteArray longPat = pat({{0, 0x10}});
    longPat[5 + 1] = char(0xB3);
    longPat[5 + 2] = char(0xFF);
    for (int i = 5 + 12; i < 188; ++i) longPat[i] = 0;  // program 0 entries up to the end
    EXPECT_THROW(TsScan::findPmtPid(longPat), TsRemuxError);
    EXPECT_THROW(TsAltAudioRemuxer::mux(longPat, video), TsRemuxError);
}

// --- DVB table stripper -----------------------------------------------------

TEST(TsDvbStripperTest, DropsServiceInformationUnlessTheProgramNamesIt) {
    const QByteArray stream = join({pat({{0, 0x10}, {1, 0x100}}), pmt(0x100, 0x101, {{0x1B, 0x101}, {0x06, 0x12}}),
                                    payload(0x11), payload(0x12), payload(0x10), payload(0x101), payload(0x1E)});
    TsDvbStripper stripper;
    const QByteArray out = stripper.process(stream) + stripper.flush();
    EXPECT_EQ(pidsOf(out), (QList<int>{0, 0x100, 0x12, 0x101}));
    EXPECT_EQ(stripper.kept(), 4);
    EXPECT_EQ(stripper.dropped(), 3);
    EXPECT_TRUE(stripper.sawPat());
    EXPECT_EQ(stripper.firstSeenPids(), (QList<int>{0, 0x100, 0x11, 0x12, 0x10, 0x101, 0x1E}));
    EXPECT_EQ(stripper.packetsOn(0x11), 1);
    EXPECT_EQ(stripper.toString(), "TsDvbStripper(kept=4, dropped=3)");
}

TEST(TsDvbStripperTest, CarriesPartialPacketsAndSkipsGarbage) {
    QByteArray stream;
    for (int i = 0; i < 6; ++i) stream += payload(0x101);
    TsDvbStripper stripper;
    EXPECT_EQ(stripper.process(stream.left(1000)), stream.left(940));
    EXPECT_EQ(stripper.process({}), QByteArray());
    EXPECT_EQ(stripper.process(stream.mid(1000, 128)), stream.mid(940, 188));
    EXPECT_EQ(stripper.flush(), QByteArray());

    // Garbage before a sync byte is dropped wherever the chunks were cut.
    const QByteArray lost = payload(0x101) + "xx" + QByteArray(300, 'g') + payload(0x101).left(60);
    for (const qsizetype cut : {qsizetype(0), qsizetype(200), qsizetype(400), lost.size()}) {
        TsDvbStripper split;
        QByteArray out = split.process(lost.left(cut));
        out += split.process(lost.mid(cut));
        EXPECT_EQ(out + split.flush(), payload(0x101) + payload(0x101).left(60)) << cut;
    }

    TsDvbStripper garbage;
    const QByteArray cut = "junk" + payload(0x101) + payload(0x11) + payload(0x101).left(50);
    EXPECT_EQ(garbage.process(cut), payload(0x101));
    EXPECT_EQ(garbage.flush(), payload(0x101).left(50));
    EXPECT_EQ(garbage.flush(), QByteArray());
}

// Packets are filtered in place: wherever the chunks are cut, and however
// many dropped packets sit between kept ones, the output is the same.
TEST(TsDvbStripperTest, TheOutputDoesNotDependOnWhereChunksAreCut) {
    QByteArray stream = join({pat({{0, 0x10}, {1, 0x100}}), pmt(0x100, 0x101, {{0x1B, 0x101}, {0x06, 0x12}})});
    for (const int pid : {0x101, 0x11, 0x11, 0x101, 0x12, 0x14, 0x101, 0x101, 0x1F, 0x10, 0x101, 0x11})
        stream += payload(pid);
    stream += "xyz" + payload(0x101) + payload(0x11).left(100);
    TsDvbStripper whole;
    const QByteArray expected = whole.process(stream) + whole.flush();
    ASSERT_EQ(pidsOf(expected.left(expected.size() - 100)),
              (QList<int>{0, 0x100, 0x101, 0x101, 0x12, 0x101, 0x101, 0x101, 0x101}));
    for (qsizetype first = 0; first <= stream.size(); first += 7) {
        for (const qsizetype second : {first, first + 1, first + 188, first + 400}) {
            TsDvbStripper split;
            QByteArray out = split.process(stream.left(first));
            out += split.process(stream.mid(first, std::max<qsizetype>(second - first, 0)));
            out += split.process(stream.mid(std::max(first, second)));
            out += split.flush();
            ASSERT_EQ(out, expected) << first << " " << second;
            ASSERT_EQ(split.kept(), whole.kept());
            ASSERT_EQ(split.dropped(), whole.dropped());
        }
    }
}

TEST(TsDvbStripperTest, IgnoresTablesThatDoNotFitTheirPacketAndCapsThePidList) {
    // A PMT section that claims more than its packet: no PID joins, 0x12 stays dropped.
    QByteArray longPmt = pmt(0x100, 0x101, {{0x06, 0x12}});
    longPmt[5 + 1] = char(0xB0 | 0x01);
    TsDvbStripper stripper;
    const QByteArray out = stripper.process(pat({{1, 0x100}}) + longPmt + payload(0x12));
    EXPECT_EQ(pidsOf(out), (QList<int>{0, 0x100}));

    TsDvbStripper many;
    for (int pid = 0x20; pid < 0x20 + 4100; ++pid) many.process(payload(pid));
    many.process(payload(0x20 + 4099));
    EXPECT_EQ(many.firstSeenPids().size(), 4096);
    EXPECT_EQ(many.packetsOn(0x20 + 4099), 2);
}

namespace {

// The segment muxed from `video` handed over in pieces of `piece` bytes.
RemuxedSegment muxInPieces(const QByteArray& video, const QByteArray& audio, qsizetype piece,
                           std::optional<double> cutOff = std::nullopt) {
    TsAltAudioMuxStream stream(audio, nullptr, cutOff);
    QByteArray out;
    for (qsizetype at = 0; at < video.size(); at += piece) out += stream.push(QByteArrayView(video).sliced(at, std::min(piece, video.size() - at)));
    out += stream.finish();
    RemuxedSegment result = stream.summary();
    result.bytes = out;
    return result;
}

}  // namespace

TEST(TsRemuxTest, AVideoTakenInPiecesMuxesAsTheWholeOneDoes) {
    const QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}}), pesStart(0x51, 900),
                                   payload(0x51), pesStart(0x51, 2100), pesStart(0x51, 4100)});
    // Longer than the tables are looked for in, so that they are muxed as
    // they come: a PCR of its own that runs behind the video (the next one
    // comes after a video packet and goes out before it), and video whose
    // packets never tell a time.
    QByteArray separatePcr = join({pat({{1, 0x40}}), pmt(0x40, 0x44, {{0x1B, 0x41}})});
    for (std::int64_t t = 1000; t < 61000; t += 500)
        separatePcr += join({pcrOnly(0x44, t - 700), pesStart(0x41, t), payload(0x41)});
    QByteArray untimedVideo = join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}})});
    for (int k = 0; k < 60; ++k) untimedVideo += payload(0x41);
    struct Case {
        const char* name;
        QByteArray video;
        std::optional<double> cutOff;
    };
    const Case cases[] = {
        {"interleaved by time", join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), payload(0x41),
                                      pesStart(0x41, 5000, 1000), payload(0x41), pesStart(0x41, 2000), payload(0x41)}),
         std::nullopt},
        {"a separate PCR behind the video", separatePcr, 0.03},
        {"no video stream: the audio alone", join({pat({{1, 0x40}}), pmt(0x40, 0x1FFF, {{0x06, 0x45}})}), 0.1},
        {"no table: passed through", QByteArray(1000, 'j'), std::nullopt},
        {"no timed video", untimedVideo, std::nullopt},
        {"a cut packet at the end", join({pat({{1, 0x40}}), pmt(0x40, 0x41, {{0x1B, 0x41}}), pesStart(0x41, 1000)}) + "\x47\x41",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const RemuxedSegment whole = TsAltAudioRemuxer::mux(c.video, audio, nullptr, c.cutOff);
        for (const qsizetype piece : {qsizetype(1), qsizetype(100), qsizetype(188), qsizetype(189), c.video.size()}) {
            const RemuxedSegment pieces = muxInPieces(c.video, audio, piece, c.cutOff);
            EXPECT_EQ(pieces.bytes, whole.bytes) << c.name << ", pieces of " << piece;
            EXPECT_EQ(pieces.toString(), whole.toString()) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(TsRemuxTest, AVideoTakenInPiecesGoesOutAsItComes) {
    // A minute of video PES every 3000 ticks, audio every 1920, PCR on the
    // video PID or on one of its own every fifth packet.
    QByteArray audio = join({pat({{1, 0x50}}), pmt(0x50, 0x51, {{0x0F, 0x51}})});
    for (std::int64_t t = 0; t < 1800 * 3000; t += 1920) audio += pesStart(0x51, t);
    for (const int pcrPid : {0x41, 0x44}) {
        QByteArray video = join({pat({{1, 0x40}}), pmt(0x40, pcrPid, {{0x1B, 0x41}})});
        for (int k = 0; k < 1800; ++k) {
            if (pcrPid != 0x41 && k % 5 == 0) video += pcrOnly(pcrPid, std::int64_t(k) * 3000);
            video += pesStart(0x41, std::int64_t(k) * 3000 + 100);
        }
        TsAltAudioMuxStream stream(audio);
        const qsizetype half = video.size() / 2;
        const QByteArray first = stream.push(QByteArrayView(video).first(half));
        const QByteArray rest = stream.push(QByteArrayView(video).sliced(half)) + stream.finish();
        EXPECT_EQ(first + rest, TsAltAudioRemuxer::mux(video, audio).bytes) << pcrPid;
        // What waits is a packet or two of the video (up to the next PCR)
        // and the audio that plays after it.
        const qsizetype total = first.size() + rest.size();
        EXPECT_GT(first.size(), total / 2 - 20 * 188) << pcrPid;
    }
}
