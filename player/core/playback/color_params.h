#pragma once

#include <QString>

#include <optional>

namespace tavro {

// Colour description of a video signal.
struct ColorParams {
    std::optional<QString> primaries;
    std::optional<QString> transfer;
    std::optional<double> peakNits;

    // "pq" and "hlg" are HDR transfers.
    bool isHdr() const { return transfer == QLatin1String("pq") || transfer == QLatin1String("hlg"); }
    friend bool operator==(const ColorParams&, const ColorParams&) = default;
};

}  // namespace tavro
