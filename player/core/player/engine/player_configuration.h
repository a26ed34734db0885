#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavro {

// What a player's engine is created with.
struct PlayerConfiguration {
    // The engine's own video output. "null": none of its own; pictures reach
    // the screen only through an `MpvVideoItem` showing the player, which
    // switches the engine to its texture output while it does.
    QString videoOutput = QStringLiteral("null");
    // The least severe engine log level passed on as log messages: "no",
    // "fatal", "error", "warn", "info", "v", "debug" or "trace".
    QString logLevel = QStringLiteral("error");
    // The demuxer cache, in bytes.
    qint64 bufferSize = 32 * 1024 * 1024;
    // The protocols the engine's network layer may use; empty keeps the
    // engine's own list.
    QStringList protocolWhitelist;

    friend bool operator==(const PlayerConfiguration&, const PlayerConfiguration&) = default;
};

}  // namespace tavro
