#pragma once

// The name of an audio track's channel layout as the engine reports it.
// When the container states no layout the engine says "unknown<N>"; such a
// track reads as the usual layout of N channels, as the decoder names it
// ("5.1" for six), and a count with no usual layout reads as no name.
#include <QString>

#include <optional>

namespace tavro {

inline std::optional<QString> channelLayoutName(const std::optional<QString>& engine) {
    if (!engine || !engine->startsWith(QLatin1String("unknown"))) return engine;
    bool ok = false;
    const int count = engine->mid(7).toInt(&ok);
    if (!ok) return std::nullopt;
    switch (count) {
    case 1: return QStringLiteral("mono");
    case 2: return QStringLiteral("stereo");
    case 3: return QStringLiteral("2.1");
    case 4: return QStringLiteral("4.0");
    case 5: return QStringLiteral("5.0");
    case 6: return QStringLiteral("5.1");
    case 7: return QStringLiteral("6.1");
    case 8: return QStringLiteral("7.1");
    default: return std::nullopt;
    }
}

}  // namespace tavro
