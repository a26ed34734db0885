#pragma once

// Small builders of MPEG transport-stream packets for the tests: PSI tables
// with their pointer field, PES starts with PTS/DTS, adaptation fields with a
// PCR, and plain payload packets.
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <utility>

namespace beamlane::test {

inline QByteArray tsPacket(int pid, bool unitStart, int afc, QByteArray body, int counter = 0) {
    QByteArray p;
    p.append(char(0x47));
    p.append(char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
    p.append(char(pid & 0xFF));
    p.append(char((afc << 4) | (counter & 0x0F)));
    p.append(body);
    p.append(QByteArray(188 - p.size(), char(0xFF)));
    return p.left(188);
}

inline QByteArray timestamp(int marker, std::int64_t t) {
    QByteArray b(5, 0);
    b[0] = char((marker << 4) | (((t >> 30) & 0x07) << 1) | 1);
    b[1] = char((t >> 22) & 0xFF);
    b[2] = char((((t >> 15) & 0x7F) << 1) | 1);
    b[3] = char((t >> 7) & 0xFF);
    b[4] = char(((t & 0x7F) << 1) | 1);
    return b;
}

// A packet that starts a PES timed by its PTS (and DTS when given).
inline QByteArray pesStart(int pid, std::int64_t pts, std::optional<std::int64_t> dts = std::nullopt) {
    QByteArray pes = QByteArray::fromHex("000001E00000");
    pes.append(char(0x80));
    pes.append(char(dts ? 0xC0 : 0x80));
    pes.append(char(dts ? 10 : 5));
    pes.append(timestamp(dts ? 3 : 2, pts));
    if (dts) pes.append(timestamp(1, *dts));
    return tsPacket(pid, true, 1, pes);
}

inline QByteArray payload(int pid) { return tsPacket(pid, false, 1, QByteArray(10, 'x')); }

// An adaptation-only packet carrying a PCR base.
inline QByteArray pcrOnly(int pid, std::int64_t base) {
    QByteArray af;
    af.append(char(183));
    af.append(char(0x10));
    af.append(char((base >> 25) & 0xFF));
    af.append(char((base >> 17) & 0xFF));
    af.append(char((base >> 9) & 0xFF));
    af.append(char((base >> 1) & 0xFF));
    af.append(char(((base & 1) << 7) | 0x7E));
    af.append(char(0));
    return tsPacket(pid, false, 2, af);
}

// PSI packet: pointer field 0 then the section (CRC bytes zero: readers here
// never check it).
inline QByteArray psi(int pid, const QByteArray& sectionWithoutCrc) {
    QByteArray body;
    body.append(char(0));
    body.append(sectionWithoutCrc);
    body.append(QByteArray(4, 0));
    return tsPacket(pid, true, 1, body);
}

// PAT with (program number, PMT PID) entries.
inline QByteArray pat(const QList<std::pair<int, int>>& programs) {
    const int length = 5 + 4 * int(programs.size()) + 4;
    QByteArray s;
    s.append(char(0x00));
    s.append(char(0xB0 | (length >> 8)));
    s.append(char(length & 0xFF));
    s.append(QByteArray::fromHex("0001C10000"));
    for (const auto& [program, pmtPid] : programs) {
        s.append(char(program >> 8));
        s.append(char(program & 0xFF));
        s.append(char(0xE0 | (pmtPid >> 8)));
        s.append(char(pmtPid & 0xFF));
    }
    return psi(0, s);
}

// PMT with (stream type, PID) entries.
inline QByteArray pmt(int pmtPid, int pcrPid, const QList<std::pair<int, int>>& streams) {
    const int length = 9 + 5 * int(streams.size()) + 4;
    QByteArray s;
    s.append(char(0x02));
    s.append(char(0xB0 | (length >> 8)));
    s.append(char(length & 0xFF));
    s.append(QByteArray::fromHex("0001C10000"));
    s.append(char(0xE0 | (pcrPid >> 8)));
    s.append(char(pcrPid & 0xFF));
    s.append(QByteArray::fromHex("F000"));
    for (const auto& [type, pid] : streams) {
        s.append(char(type));
        s.append(char(0xE0 | (pid >> 8)));
        s.append(char(pid & 0xFF));
        s.append(QByteArray::fromHex("F000"));
    }
    return psi(pmtPid, s);
}

inline int pidAt(const QByteArray& ts, qsizetype offset) {
    return ((uchar(ts[offset + 1]) & 0x1F) << 8) | uchar(ts[offset + 2]);
}
inline int counterAt(const QByteArray& ts, qsizetype offset) { return uchar(ts[offset + 3]) & 0x0F; }

}  // namespace beamlane::test
