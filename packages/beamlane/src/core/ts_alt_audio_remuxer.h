#pragma once

// Joins one video transport-stream segment with the matching audio of a
// separate rendition into one self-contained segment: the first video stream
// on PID 0x100, the first audio stream on 0x101 (a separate PCR on 0x1FF), new
// PAT and PMT in front, audio outside the video's time span dropped (whole
// PES at a time), packets interleaved by time and continuity counters
// renumbered. Nothing inside the packets is re-timed.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace beamlane {

// Continuity counters per PID, carried from segment to segment when one
// object is passed to successive mux calls.
class TsMuxContinuity {
public:
    // Counter for a packet that carries payload; advances.
    int nextFor(int pid);
    // Counter for a packet without payload: that of the PID's last payload
    // packet, 15 before any.
    int currentFor(int pid) const;
    // The time of the last audio run written, so that the next segment does
    // not write it again.
    std::optional<std::int64_t> lastAudioTime() const { return lastAudioTime_; }
    void setLastAudioTime(std::int64_t time) { lastAudioTime_ = time; }

private:
    QHash<int, int> counters_;
    std::optional<std::int64_t> lastAudioTime_;
};

struct RemuxedSegment {
    QByteArray bytes;
    int packets = 0;
    int video = 0;
    int audio = 0;
    int dropped = 0;

    QString toString() const;
};

// A PAT claims more bytes than the input holds.
class TsRemuxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TsPmtStream {
    int streamType = 0;
    int pid = 0;
    bool operator==(const TsPmtStream&) const = default;
};

enum class TsStreamCategory { video, audio, other };
TsStreamCategory categoryOf(int streamType);

namespace TsScan {
// PID of the first program's PMT. Throws TsRemuxError when a PAT section runs
// past the input before a program entry is found.
std::optional<int> findPmtPid(QByteArrayView input);
QList<TsPmtStream> readPmtStreams(QByteArrayView input, int pmtPid);
std::optional<int> findPcrPid(QByteArrayView input);
// The DTS (else PTS) of a packet that starts a PES, or the PCR base of an
// adaptation-only packet; none for every other packet.
std::optional<std::int64_t> decodeTime(QByteArrayView input, qsizetype offset);
}  // namespace TsScan

namespace PsiBuilder {
QByteArray buildPatPacket();
QByteArray buildPmtPacket(int pcrPid, const QList<TsPmtStream>& entries);
QByteArray wrapPsiInTsPacket(int pid, QByteArrayView section);
}  // namespace PsiBuilder

// CRC-32/MPEG-2.
std::uint32_t crc32Mpeg(QByteArrayView bytes);

// (a - b) modulo 2^33, taken into [-2^32, 2^32).
std::int64_t wrappedDifference(std::int64_t a, std::int64_t b);

// The muxing of one segment as its video comes in: the audio is given whole
// (a few hundred kilobytes at most), the video piece by piece, and the
// packets that can go out go out at once. What waits is what the
// interleaving by time still needs: the start of the video up to its PAT, PMT
// and first timed packet, and the packets after the latest one of a separate
// PCR. A video that never gives those is held to its end, and muxed then.
class TsAltAudioMuxStream {
public:
    // `cutOffSeconds` as for TsAltAudioRemuxer::mux. Throws TsRemuxError when
    // the audio's PAT runs past its end.
    explicit TsAltAudioMuxStream(QByteArray audio, TsMuxContinuity* continuity = nullptr,
                                 std::optional<double> cutOffSeconds = std::nullopt);
    ~TsAltAudioMuxStream();
    TsAltAudioMuxStream(const TsAltAudioMuxStream&) = delete;
    TsAltAudioMuxStream& operator=(const TsAltAudioMuxStream&) = delete;

    // The next bytes of the video; answers the muxed bytes ready now. Throws
    // TsRemuxError when the video's PAT runs past the bytes there are.
    QByteArray push(QByteArrayView video);
    // The video has ended: the rest of the segment.
    QByteArray finish();
    // What the segment holds (its bytes left empty), once finished.
    const RemuxedSegment& summary() const;
    // The bytes of the video taken in and not yet muxed.
    qint64 heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace TsAltAudioRemuxer {
// `cutOffSeconds`: audio starting at or after the first video time plus this
// is left out; none keeps all audio from the first video time on (with the
// audio PES that is still playing at it).
RemuxedSegment mux(QByteArrayView video, QByteArrayView audio, TsMuxContinuity* continuity = nullptr,
                   std::optional<double> cutOffSeconds = std::nullopt);
}  // namespace TsAltAudioRemuxer

}  // namespace beamlane
