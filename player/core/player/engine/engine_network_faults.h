#pragma once

// Why the engine could not fetch a media, when the network layer refused
// it rather than failed: a certificate that did not verify, a server that
// speaks no TLS the player accepts (older than 1.2, or only ciphers without
// forward secrecy), a redirect the player does not follow. Each is the cause
// every failure of that media is reported as, until the next one opens: the
// engine's own failure lines ("Failed to open ...") say only that it failed.
#include "player/core/player/engine/video_player.h"
#include "player/foundation/http/http_failure.h"

#include <optional>

namespace tavro {

// The TLS layer refusing a server's certificate ("tls: Peer certificate
// failed verification", "tls: The certificate's owner does not match
// hostname ...").
bool isCertificateRefusal(const EngineLogMessage& log);
// The TLS layer finding no version or cipher it shares with the server ("tls:
// A TLS fatal alert has been received.", "tls: No supported cipher suites
// have been found."): a failure of the handshake, not of a connection cut
// short ("tls: Error in the pull function.", "... non-properly
// terminated.").
bool isTlsRefusal(const EngineLogMessage& log);

// The network layer refusing a plain http fetch for media over https (a
// playlist's segment named over http; MpvPlayer::open blocks the protocol).
bool isDowngradeRefusal(const EngineLogMessage& log);

class EngineNetworkFaults {
public:
    // A new media: nothing refused yet; `host` is where it is fetched from.
    void reset(QString host);
    // Takes a log line: true when it is a refusal (and then not told itself).
    bool take(const EngineLogMessage& log);
    void refuseRedirect(QString why) { redirect_ = std::move(why); }
    // A failure the application's client met fetching for the media (the
    // playlist relay's): a certificate refused, no TLS it accepts, a
    // redirect refused count as the engine's own refusals do.
    void takeFailure(const HttpFailure& failure);

    // The text a failure of the media is reported as, none when nothing was
    // refused: "Untrusted certificate: <line>", "Insecure connection to
    // <host>: <line>", "Refused redirect: <why>".
    std::optional<QString> text() const;

private:
    QString host_;
    std::optional<QString> certificate_;
    std::optional<QString> tls_;
    std::optional<QString> redirect_;
};

// The host an "Insecure connection to <host>: ..." text names.
QString insecureConnectionHost(const QString& errorText);

}  // namespace tavro
