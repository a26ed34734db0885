#pragma once

// The small pieces between the player screen and the engine: how playback
// players are configured, waiting for the real tracks of new media, the
// preferred audio languages, tone mapping on the texture, the user-facing
// text of an engine error, and the start-up input probe.
#include "player/core/player/device_profile/device_profile_holder.h"
#include "player/core/player/engine/player_configuration.h"
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>

namespace tavro {

class AppLocalizations;

// Playback players: no video output of their own, engine log level "v" on
// the surface path and "warn" on the texture, a 32 MiB cache and the
// protocols of local files and streams.
PlayerConfiguration playerConfigurationFor(VideoOutputPath path);

// Whether the lists hold a video or audio track other than "auto" and "no"
// (subtitles alone do not count).
bool hasRealTracks(const EngineTracks& tracks);
// True as soon as the player lists real tracks (at once when it does), false
// after 3 s or when the player goes away first.
QCoro::Task<bool> awaitRealTracks(VideoPlayer& player, TimerFactory& timers = TimerFactory::system());

// Hands the preferred audio languages to the engine ("alang"); nothing for an
// empty list or a player without the engine. Never fails.
struct AudioLanguage {
    static QCoro::Task<void> apply(VideoPlayer& player, QStringList languages);
};
QCoro::Task<void> setAudioLanguage(VideoPlayer& player, QStringList languages);

// On the texture path the engine maps HDR to the display itself
// ("tone-mapping" bt.2390, "hdr-compute-peak" auto). Never fails.
QCoro::Task<void> applySdrTonemap(VideoPlayer& player, VideoOutputPath path);

// The text shown for an engine error, and whether it means the source is gone.
QString playbackErrorMessage(const AppLocalizations& localizations, const QString& errorText);
bool sourceLost(const QString& errorText);
// Whether the error says the engine could not open the media (or the rest
// of it): "failed to open" anywhere in the text, in any case.
bool engineOpenFailed(const QString& errorText);
// Whether the error says the media stopped because its data could not be
// read to its end (kUnreadableMediaError): shown even after playback
// advanced, and the media did not finish.
bool mediaUnreadable(const QString& errorText);
// Whether the error says the server's certificate was not trusted
// (kUntrustedCertificateError): opening again would be refused the same way.
bool untrustedCertificate(const QString& errorText);
// Whether the server spoke no TLS the player accepts (kInsecureConnectionError).
bool insecureConnection(const QString& errorText);
// Whether the server redirected the media where the player does not follow
// (kRefusedRedirectError).
bool refusedRedirect(const QString& errorText);
// Any of the three: the same server refuses a reopen the same way.
bool refusedByTheNetworkLayer(const QString& errorText);

// Whether this device is a television (never on a desktop), and whether touch
// is its main input (never here either).
class InputCapabilities {
public:
    static QCoro::Task<void> initialize();
    static bool isTelevision() { return television_; }
    static bool touchPrimary() { return false; }

private:
    static inline bool television_ = false;
};
QCoro::Task<bool> probeLeanback();

}  // namespace tavro
