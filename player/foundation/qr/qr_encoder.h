#pragma once

// QR code symbols for texts this application shows as pictures (pairing
// offers, sign-in addresses). Always byte mode and error correction level L;
// the smallest version (1 to 40) that holds the bytes; of the eight masks the
// one with the lowest penalty score.
#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

class QrCode {
public:
    int version() const { return version_; }
    // Modules per side: 4 × version + 17.
    int size() const { return size_; }
    int mask() const { return mask_; }
    // True for a dark module; x is the column, y the row.
    bool dark(int x, int y) const { return modules_[static_cast<size_t>(y * size_ + x)]; }

    // None when the bytes exceed what version 40 holds at level L (2953).
    static std::optional<QrCode> encode(const QByteArray& bytes);

private:
    friend struct QrBuilder;
    int version_ = 0;
    int size_ = 0;
    int mask_ = 0;
    std::vector<bool> modules_;
};

// The building blocks, open for their tests.
namespace qr_detail {
// The Reed-Solomon check bytes of `data` (generator over GF(256), 0x11D).
std::vector<uint8_t> errorCorrection(const std::vector<uint8_t>& data, int checkBytes);
// The 15 format bits of level L and `mask`, masked with 101010000010010.
int formatBits(int mask);
// The 18 version bits (versions 7 and up).
int versionBits(int version);
// Centres of the alignment patterns along one axis.
std::vector<int> alignmentPositions(int version);
// The data codewords (padded) and the final interleaved sequence.
std::vector<uint8_t> dataCodewords(const QByteArray& bytes, int version);
std::vector<uint8_t> interleaved(const std::vector<uint8_t>& data, int version);
// The penalty score of a finished symbol.
int penalty(const std::vector<bool>& modules, int size);
// The smallest version for `length` bytes; 0 when none holds them.
int versionFor(int length);
}  // namespace qr_detail

}  // namespace tavro
