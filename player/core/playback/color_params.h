#pragma once

#include <QString>

#include <optional>

namespace tavro {

// Colour description of a video signal.
struct ColorParams {
    std::optional<QString> primaries;
    // The transfer function, in the engine's names ("pq", "hlg", "bt.1886").
    std::optional<QString> gamma;
    // The peak luminance in nits.
    std::optional<double> maxLuma;

    // "pq" and "hlg" are HDR transfers.
    bool isHdr() const { return gamma == QLatin1String("pq") || gamma == QLatin1String("hlg"); }
    friend bool operator==(const ColorParams&, const ColorParams&) = default;
};

}  // namespace tavro
