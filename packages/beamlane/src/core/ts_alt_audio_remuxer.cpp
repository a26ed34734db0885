#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"

#include <array>
#include <cmath>

namespace beamlane {

namespace {

constexpr int kPacket = 188;
constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;
constexpr int kPcrPid = 0x1FF;
constexpr int kPmtPid = 0x1000;
constexpr std::int64_t kWrap = std::int64_t(1) << 33;

inline int byteAt(QByteArrayView input, qsizetype i) { return uchar(input[i]); }

inline int pidOf(QByteArrayView input, qsizetype i) {
    return ((byteAt(input, i + 1) & 0x1F) << 8) | byteAt(input, i + 2);
}

inline bool startsUnit(QByteArrayView input, qsizetype i) { return byteAt(input, i + 1) & 0x40; }

// Offsets of the whole packets that begin with the sync byte.
template <typename F>
void forEachPacket(QByteArrayView input, F&& f) {
    for (qsizetype i = 0; i + kPacket <= input.size(); i += kPacket) {
        if (byteAt(input, i) != 0x47) continue;
        if (!f(i)) return;
    }
}

// One packet of an input, by address (the inputs outlive the remux), with
// the PID it goes out on and its time.
struct TimedPacket {
    const char* packet;
    int outPid;
    std::optional<std::int64_t> time;
};

QList<TimedPacket> collect(QByteArrayView input, int sourcePid, int outPid) {
    QList<TimedPacket> out;
    std::optional<std::int64_t> last;
    forEachPacket(input, [&](qsizetype i) {
        if (pidOf(input, i) != sourcePid) return true;
        auto time = TsScan::decodeTime(input, i);
        if (!time) time = last;
        out.append({input.data() + i, outPid, time});
        last = time;
        return true;
    });
    return out;
}

// The audio of [first, end): audio is judged by the run of packets that one
// timestamp opens (a PES, which often holds several audio frames), never
// packet by packet. A run that starts in the window is kept whole. So is the
// run that starts before the first video time but is still playing at it:
// most of what it carries plays in this segment, and the segment before did
// not hold it when its audio came in another file. Packets before the first
// timed one, and runs over before the video starts or starting at the end,
// are left out. A continuity carried across segments remembers the last run
// written, so a straddling run that the previous segment already wrote is
// not written twice.
QList<TimedPacket> audioInWindow(QList<TimedPacket> packets, std::int64_t first, std::optional<std::int64_t> end,
                                 TsMuxContinuity& continuity) {
    struct Run {
        qsizetype from;
        qsizetype to;
        std::int64_t time;
    };
    QList<Run> runs;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const auto& time = packets[i].time;
        if (!time) continue;
        if (runs.isEmpty() || runs.last().time != *time) runs.append({i, i + 1, *time});
        else runs.last().to = i + 1;
    }
    QList<TimedPacket> kept;
    kept.reserve(packets.size());
    const std::optional<std::int64_t> written = continuity.lastAudioTime();
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        if (end && wrappedDifference(run.time, *end) >= 0) continue;
        if (wrappedDifference(run.time, first) < 0) {
            const bool playsAtFirst = r + 1 < runs.size() && wrappedDifference(runs[r + 1].time, first) > 0;
            const bool alreadyWritten = written && wrappedDifference(run.time, *written) <= 0;
            if (!playsAtFirst || alreadyWritten) continue;
        }
        for (qsizetype i = run.from; i < run.to; ++i) kept.append(std::move(packets[i]));
        continuity.setLastAudioTime(run.time);
    }
    return kept;
}

// Appends one packet moved to `pid` (error, unit-start and priority bits
// kept) with the next continuity counter of that PID.
void emitPacket(QByteArray& out, const char* packet, int pid, TsMuxContinuity& continuity) {
    const qsizetype at = out.size();
    out.append(packet, kPacket);
    char* p = out.data() + at;
    p[1] = char((uchar(p[1]) & 0xE0) | ((pid >> 8) & 0x1F));
    p[2] = char(pid & 0xFF);
    const int afc = (uchar(p[3]) >> 4) & 0x03;
    const int counter = (afc == 1 || afc == 3) ? continuity.nextFor(pid) : continuity.currentFor(pid);
    p[3] = char((uchar(p[3]) & 0xF0) | counter);
}

std::int64_t readTimestamp(QByteArrayView input, qsizetype p) {
    return (std::int64_t((byteAt(input, p) >> 1) & 0x07) << 30) | (std::int64_t(byteAt(input, p + 1)) << 22) |
           (std::int64_t((byteAt(input, p + 2) >> 1) & 0x7F) << 15) | (std::int64_t(byteAt(input, p + 3)) << 7) |
           std::int64_t((byteAt(input, p + 4) >> 1) & 0x7F);
}

}  // namespace

int TsMuxContinuity::nextFor(int pid) {
    const int value = counters_.value(pid, 0);
    counters_.insert(pid, (value + 1) & 0x0F);
    return value;
}

int TsMuxContinuity::currentFor(int pid) const {
    const auto it = counters_.constFind(pid);
    if (it == counters_.constEnd()) return 15;
    return (*it - 1) & 0x0F;
}

QString RemuxedSegment::toString() const {
    return QStringLiteral("RemuxedSegment(packets=%1, video=%2, audio=%3, dropped=%4, bytes=%5)")
        .arg(packets)
        .arg(video)
        .arg(audio)
        .arg(dropped)
        .arg(bytes.size());
}

TsStreamCategory categoryOf(int streamType) {
    switch (streamType) {
    case 0x01: case 0x02: case 0x10: case 0x1B: case 0x24: return TsStreamCategory::video;
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x81: case 0x87: return TsStreamCategory::audio;
    default: return TsStreamCategory::other;
    }
}

std::int64_t wrappedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t d = (a - b) % kWrap;
    if (d < 0) d += kWrap;
    if (d >= (std::int64_t(1) << 32)) d -= kWrap;
    return d;
}

std::uint32_t crc32Mpeg(QByteArrayView bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ uchar(b)) & 0xFF];
    return crc;
}

namespace TsScan {

std::optional<int> findPmtPid(QByteArrayView input) {
    std::optional<int> found;
    bool ended = false;
    forEachPacket(input, [&](qsizetype i) {
        if (pidOf(input, i) != 0 || !startsUnit(input, i)) return true;
        const qsizetype s = i + 5 + byteAt(input, i + 4);
        if (s + 8 >= input.size()) {
            ended = true;
            return false;
        }
        const qsizetype length = ((byteAt(input, s + 1) & 0x0F) << 8) | byteAt(input, s + 2);
        for (qsizetype e = s + 8; e + 4 <= s + length - 1; e += 4) {
            // Every read stays inside the input: a section that claims more
            // than is there is a malformed input, not a read past its end.
            if (e + 4 > input.size())
                throw TsRemuxError("PAT section runs past the end of the input");
            const int program = (byteAt(input, e) << 8) | byteAt(input, e + 1);
            if (program == 0) continue;
            found = ((byteAt(input, e + 2) & 0x1F) << 8) | byteAt(input, e + 3);
            return false;
        }
        return true;
    });
    if (ended) return std::nullopt;
    return found;
}

QList<TsPmtStream> readPmtStreams(QByteArrayView input, int pmtPid) {
    QList<TsPmtStream> streams;
    std::optional<qsizetype> first;
    forEachPacket(input, [&](qsizetype i) {
        if (pidOf(input, i) == pmtPid && startsUnit(input, i)) {
            first = i;
            return false;
        }
        return true;
    });
    if (!first) return streams;
    const qsizetype i = *first;
    const qsizetype s = i + 5 + byteAt(input, i + 4);
    if (s + 12 >= input.size()) return streams;
    const qsizetype length = ((byteAt(input, s + 1) & 0x0F) << 8) | byteAt(input, s + 2);
    const qsizetype infoLength = ((byteAt(input, s + 10) & 0x0F) << 8) | byteAt(input, s + 11);
    for (qsizetype m = s + 12 + infoLength; m + 5 <= s + length - 1 && m + 5 <= input.size();) {
        streams.append({byteAt(input, m), ((byteAt(input, m + 1) & 0x1F) << 8) | byteAt(input, m + 2)});
        m += 5 + (((byteAt(input, m + 3) & 0x0F) << 8) | byteAt(input, m + 4));
    }
    return streams;
}

std::optional<int> findPcrPid(QByteArrayView input) {
    const auto pmt = findPmtPid(input);
    if (!pmt) return std::nullopt;
    std::optional<int> pcr;
    forEachPacket(input, [&](qsizetype i) {
        if (pidOf(input, i) != *pmt || !startsUnit(input, i)) return true;
        const qsizetype s = i + 5 + byteAt(input, i + 4);
        if (s + 10 <= i + kPacket) pcr = ((byteAt(input, s + 8) & 0x1F) << 8) | byteAt(input, s + 9);
        return false;
    });
    return pcr;
}

std::optional<std::int64_t> decodeTime(QByteArrayView input, qsizetype i) {
    const int afc = (byteAt(input, i + 3) >> 4) & 0x03;
    qsizetype c = i + 4;
    if (afc == 2 || afc == 3) {
        const int length = byteAt(input, i + 4);
        if (length > 0 && (byteAt(input, i + 5) & 0x10) && afc == 2) {
            return (std::int64_t(byteAt(input, i + 6)) << 25) | (std::int64_t(byteAt(input, i + 7)) << 17) |
                   (std::int64_t(byteAt(input, i + 8)) << 9) | (std::int64_t(byteAt(input, i + 9)) << 1) |
                   (std::int64_t(byteAt(input, i + 10)) >> 7);
        }
        c = i + 5 + length;
    }
    if (afc == 2 || !startsUnit(input, i)) return std::nullopt;
    if (c + 14 > i + kPacket) return std::nullopt;
    if (byteAt(input, c) != 0 || byteAt(input, c + 1) != 0 || byteAt(input, c + 2) != 1) return std::nullopt;
    const int flags = (byteAt(input, c + 7) >> 6) & 0x03;
    if (flags == 3 && c + 19 <= i + kPacket) return readTimestamp(input, c + 14);
    if (flags == 2 || flags == 3) return readTimestamp(input, c + 9);
    return std::nullopt;
}

}  // namespace TsScan

namespace PsiBuilder {

QByteArray wrapPsiInTsPacket(int pid, QByteArrayView section) {
    QByteArray packet(kPacket, char(0xFF));
    packet[0] = char(0x47);
    packet[1] = char(0x40 | ((pid >> 8) & 0x1F));
    packet[2] = char(pid & 0xFF);
    packet[3] = char(0x10);
    packet[4] = char(0x00);
    const qsizetype n = std::min<qsizetype>(section.size(), kPacket - 5);
    std::copy_n(section.data(), n, packet.data() + 5);
    return packet;
}

namespace {

QByteArray withCrc(QByteArray section) {
    const std::uint32_t crc = crc32Mpeg(section);
    section.append(char(crc >> 24));
    section.append(char(crc >> 16));
    section.append(char(crc >> 8));
    section.append(char(crc));
    return section;
}

}  // namespace

QByteArray buildPatPacket() {
    const QByteArray section = withCrc(QByteArray::fromHex("00B00D0001C100000001F000"));
    return wrapPsiInTsPacket(0x0000, section);
}

QByteArray buildPmtPacket(int pcrPid, const QList<TsPmtStream>& entries) {
    const int length = 9 + 5 * int(entries.size()) + 4;
    QByteArray section;
    section.append(char(0x02));
    section.append(char(0xB0 | ((length >> 8) & 0x0F)));
    section.append(char(length & 0xFF));
    section.append(QByteArray::fromHex("0001C10000"));
    section.append(char(0xE0 | ((pcrPid >> 8) & 0x1F)));
    section.append(char(pcrPid & 0xFF));
    section.append(QByteArray::fromHex("F000"));
    for (const TsPmtStream& entry : entries) {
        section.append(char(entry.streamType & 0xFF));
        section.append(char(0xE0 | ((entry.pid >> 8) & 0x1F)));
        section.append(char(entry.pid & 0xFF));
        section.append(QByteArray::fromHex("F000"));
    }
    return wrapPsiInTsPacket(kPmtPid, withCrc(section));
}

}  // namespace PsiBuilder

namespace {

std::optional<TsPmtStream> firstOf(QByteArrayView input, TsStreamCategory category) {
    const auto pmt = TsScan::findPmtPid(input);
    if (!pmt) return std::nullopt;
    for (const TsPmtStream& stream : TsScan::readPmtStreams(input, *pmt))
        if (categoryOf(stream.streamType) == category) return stream;
    return std::nullopt;
}

// A PAT or PMT is read from its packet on, never further than this (a
// pointer field and a section of the longest length): once the video holds
// this much past the packet, what it says is what the whole segment says.
constexpr qsizetype kTableReach = 8 * 1024;

// The first packet of `pid` that starts a unit, from `from` on; none yet.
std::optional<qsizetype> firstUnitOf(QByteArrayView input, int pid, qsizetype from) {
    std::optional<qsizetype> found;
    forEachPacket(input.sliced(from), [&](qsizetype i) {
        if (pidOf(input, from + i) != pid || !startsUnit(input, from + i)) return true;
        found = from + i;
        return false;
    });
    return found;
}

constexpr std::int64_t kBeforeAll = -(std::int64_t(1) << 40);

// Packets of one kind taken in and not yet written, in input order, each
// with the time it plays at (a packet without a time of its own has the last
// one before it).
struct PacketQueue {
    QList<TimedPacket> packets;
    qsizetype at = 0;

    bool empty() const { return at >= packets.size(); }
    const TimedPacket& front() const { return packets[at]; }
    qsizetype size() const { return packets.size() - at; }
};

}  // namespace

struct TsAltAudioMuxStream::State {
    enum class Phase { findingTables, muxing, audioOnly, passThrough, finished };

    QByteArray audio;
    std::optional<TsPmtStream> a;
    TsMuxContinuity own;
    TsMuxContinuity* continuity = nullptr;
    std::optional<double> cutOff;

    Phase phase = Phase::findingTables;
    // The video so far, while its tables are looked for.
    QByteArray head;
    std::optional<qsizetype> patAt;
    std::optional<qsizetype> pmtAt;
    qsizetype scanned = 0;
    // The bytes of a packet cut by the end of a piece.
    QByteArray partial;
    // The video packets held back past the piece they came in, which the
    // queues point into.
    QByteArray held;
    qint64 videoBytes = 0;

    std::optional<TsPmtStream> v;
    std::optional<int> pcr;
    bool separatePcr = false;
    std::optional<std::int64_t> lastVideo;
    std::optional<std::int64_t> lastPcr;
    std::optional<std::int64_t> firstVideo;
    // Times are compared as differences from this one.
    std::optional<std::int64_t> reference;

    PacketQueue video;
    PacketQueue pcrs;
    PacketQueue audioPackets;
    int videoCount = 0;
    int pcrCount = 0;
    qint64 written = 0;
    RemuxedSegment summary;

    std::int64_t keyOf(const std::optional<std::int64_t>& time) const {
        return time && reference ? wrappedDifference(*time, *reference) : kBeforeAll;
    }

    // Decides the streams once `input` (the video so far) holds its tables,
    // or ended without them. False while more of the video is needed.
    bool readTables(QByteArrayView input, bool ended) {
        const qsizetype size = input.size();
        if (!patAt) {
            patAt = firstUnitOf(input, 0x0000, scanned);
            scanned = size - size % kPacket;
            if (!patAt && !ended) return false;
        }
        std::optional<int> pmtPid;
        if (patAt) {
            if (!ended && size < *patAt + kTableReach) return false;
            // A PAT naming no program leaves it to a later one.
            pmtPid = TsScan::findPmtPid(input);
            if (!pmtPid && !ended) return false;
        }
        if (pmtPid) {
            if (!pmtAt) pmtAt = firstUnitOf(input, *pmtPid, 0);
            if (!ended && (!pmtAt || size < *pmtAt + kTableReach)) return false;
            v = firstOf(input, TsStreamCategory::video);
        }
        return true;
    }

    void put(QByteArray& out, const char* packet, int pid) {
        emitPacket(out, packet, pid, *continuity);
        written += kPacket;
    }

    // With the streams known, the segment's tables, and what of `input`
    // (the video so far) can go out.
    QByteArray start(QByteArrayView input) {
        QByteArray out;
        if (!v && !a) {
            phase = Phase::passThrough;
            out = input.toByteArray();
            head.clear();
            written += out.size();
            return out;
        }
        const QByteArrayView pcrInput = v ? input : QByteArrayView(audio);
        const TsPmtStream pcrStream = v ? *v : *a;
        pcr = TsScan::findPcrPid(pcrInput);
        separatePcr = pcr && *pcr != pcrStream.pid && *pcr != 0x1FFF;

        QList<TsPmtStream> entries;
        if (v) entries.append({v->streamType, kVideoPid});
        if (a) entries.append({a->streamType, kAudioPid});
        const QByteArray pat = PsiBuilder::buildPatPacket();
        const QByteArray pmt = PsiBuilder::buildPmtPacket(separatePcr ? kPcrPid : v ? kVideoPid : kAudioPid, entries);
        if (a) audioPackets.packets = collect(audio, a->pid, kAudioPid);
        put(out, pat.constData(), 0x0000);
        put(out, pmt.constData(), kPmtPid);
        if (!v) {
            // Nothing of the video goes out: the segment is the audio's.
            phase = Phase::audioOnly;
            head.clear();
            if (separatePcr) pcrs.packets = collect(audio, *pcr, kPcrPid);
            pcrCount = int(pcrs.packets.size());
            reference = earliestTime();
            merge(out, true);
            return out;
        }
        phase = Phase::muxing;
        out += takeIn(input);
        head.clear();
        return out;
    }

    // Takes the whole packets of `bytes` (after a cut one before them) and
    // writes what can go; what waits is copied aside.
    QByteArray takeIn(QByteArrayView bytes) {
        QByteArray out;
        out.reserve(bytes.size() + (audioPackets.size() + 2) * kPacket);
        QByteArrayView rest = bytes;
        QByteArray joined;
        if (!partial.isEmpty()) {
            const qsizetype missing = std::min<qsizetype>(kPacket - partial.size(), rest.size());
            partial.append(rest.first(missing));
            rest = rest.sliced(missing);
            if (partial.size() < kPacket) return out;
            joined = std::exchange(partial, {});
            take(joined.constData());
        }
        const qsizetype whole = rest.size() - rest.size() % kPacket;
        for (qsizetype i = 0; i < whole; i += kPacket) take(rest.data() + i);
        partial = rest.sliced(whole).toByteArray();
        merge(out, false);
        holdBack();
        return out;
    }

    void take(const char* packet) {
        const QByteArrayView view(packet, kPacket);
        if (byteAt(view, 0) != 0x47) return;
        const int pid = pidOf(view, 0);
        if (pid == v->pid) {
            std::optional<std::int64_t> time = TsScan::decodeTime(view, 0);
            if (!time) time = lastVideo;
            lastVideo = time;
            video.packets.append({packet, kVideoPid, time});
            ++videoCount;
            if (time && !firstVideo) startAudio(*time);
        } else if (separatePcr && pid == *pcr) {
            std::optional<std::int64_t> time = TsScan::decodeTime(view, 0);
            if (!time) time = lastPcr;
            lastPcr = time;
            pcrs.packets.append({packet, kPcrPid, time});
            ++pcrCount;
        }
    }

    // Copies the packets still waiting out of the piece they came in (and
    // out of what held them before).
    void holdBack() {
        QByteArray kept;
        kept.reserve((video.size() + pcrs.size()) * kPacket);
        for (PacketQueue* queue : {&video, &pcrs}) {
            QList<TimedPacket> waiting;
            waiting.reserve(queue->size());
            for (qsizetype i = queue->at; i < queue->packets.size(); ++i) {
                TimedPacket p = queue->packets[i];
                kept.append(p.packet, kPacket);
                p.packet = kept.constData() + kept.size() - kPacket;
                waiting.append(p);
            }
            queue->packets = std::move(waiting);
            queue->at = 0;
        }
        held = std::move(kept);
    }

    // The video's first time: the audio that plays with it is known, and
    // times are told apart from it.
    void startAudio(std::int64_t first) {
        firstVideo = first;
        reference = first;
        std::optional<std::int64_t> end;
        if (cutOff) {
            const auto ticks = std::int64_t(std::llround(*cutOff * 90000.0));
            end = ((first + ticks) % kWrap + kWrap) % kWrap;
        }
        audioPackets.packets = audioInWindow(std::move(audioPackets.packets), first, end, *continuity);
        audioPackets.at = 0;
    }

    // The earliest time of any packet taken in; none when none has one.
    std::optional<std::int64_t> earliestTime() const {
        std::optional<std::int64_t> base;
        for (const PacketQueue* queue : {&video, &pcrs, &audioPackets})
            for (qsizetype i = queue->at; i < queue->packets.size(); ++i) {
                const auto& time = queue->packets[i].time;
                if (time && (!base || wrappedDifference(*time, *base) < 0)) base = time;
            }
        return base;
    }

    // Writes the packets that come next by time. While more video may come,
    // only as long as the next packets of the video (and of a separate PCR
    // in it) are there to compare with, and only once the video's first time
    // is known; ties go to the video, then the PCR.
    void merge(QByteArray& out, bool ended) {
        if (!ended && !firstVideo) return;
        PacketQueue* const queues[] = {&video, &pcrs, &audioPackets};
        for (;;) {
            if (!ended && (video.empty() || (separatePcr && pcrs.empty()))) return;
            PacketQueue* best = nullptr;
            std::int64_t bestKey = 0;
            for (PacketQueue* queue : queues) {
                if (queue->empty()) continue;
                const std::int64_t key = keyOf(queue->front().time);
                if (!best || key < bestKey) {
                    best = queue;
                    bestKey = key;
                }
            }
            if (!best) return;
            const TimedPacket& p = best->packets[best->at++];
            put(out, p.packet, p.outPid);
        }
    }

    QByteArray end() {
        QByteArray out;
        if (phase == Phase::findingTables) {
            const QByteArray input = std::exchange(head, {});
            readTables(input, true);
            out = start(input);
        }
        if (phase == Phase::muxing) {
            if (!firstVideo) reference = earliestTime();
            merge(out, true);
        }
        const bool muxed = phase != Phase::passThrough;
        phase = Phase::finished;
        summary.packets = int(written / kPacket);
        if (muxed) {
            summary.video = videoCount;
            summary.audio = int(audioPackets.packets.size());
            const qint64 inputs = (v ? videoBytes / kPacket : 0) + (a ? audio.size() / kPacket : 0);
            summary.dropped = int(std::max<qint64>(0, inputs - videoCount - summary.audio - pcrCount));
        }
        return out;
    }
};

TsAltAudioMuxStream::TsAltAudioMuxStream(QByteArray audio, TsMuxContinuity* continuity,
                                         std::optional<double> cutOffSeconds)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.a = firstOf(audio, TsStreamCategory::audio);
    s.audio = std::move(audio);
    s.continuity = continuity ? continuity : &s.own;
    s.cutOff = cutOffSeconds;
}

TsAltAudioMuxStream::~TsAltAudioMuxStream() = default;

QByteArray TsAltAudioMuxStream::push(QByteArrayView video) {
    State& s = *state_;
    s.videoBytes += video.size();
    switch (s.phase) {
    case State::Phase::passThrough:
        s.written += video.size();
        return video.toByteArray();
    case State::Phase::audioOnly:
    case State::Phase::finished:
        return {};
    case State::Phase::muxing:
        return s.takeIn(video);
    case State::Phase::findingTables:
        // Read in place when this piece alone holds the tables.
        if (s.head.isEmpty() && s.readTables(video, false)) return s.start(video);
        s.head.append(video);
        if (!s.readTables(s.head, false)) return {};
        return s.start(s.head);
    }
    return {};
}

QByteArray TsAltAudioMuxStream::finish() {
    if (state_->phase == State::Phase::finished) return {};
    return state_->end();
}

const RemuxedSegment& TsAltAudioMuxStream::summary() const { return state_->summary; }

qint64 TsAltAudioMuxStream::heldBytes() const {
    const State& s = *state_;
    return s.head.size() + s.partial.size() + s.held.size();
}

namespace TsAltAudioRemuxer {

RemuxedSegment mux(QByteArrayView video, QByteArrayView audio, TsMuxContinuity* continuity,
                   std::optional<double> cutOffSeconds) {
    TsAltAudioMuxStream stream(audio.toByteArray(), continuity, cutOffSeconds);
    QByteArray out = stream.push(video);
    out += stream.finish();
    RemuxedSegment result = stream.summary();
    result.bytes = std::move(out);
    return result;
}

}  // namespace TsAltAudioRemuxer

}  // namespace beamlane
