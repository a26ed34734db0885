/*
 * Configures playback players, sets engine properties on them, waits for their tracks and turns
 * engine error text into messages. The property setters skip players without the engine and log a
 * failed write instead of passing it on, so playback continues without the setting. The error
 * predicates look for fixed prefixes or phrases in the text, and playbackErrorMessage tries them
 * in an order that matters.
 */
#include "player/core/player/glue/engine_glue.h"

#include "player/core/player/engine/engine_network_faults.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QPointer>

namespace tavro {

PlayerConfiguration playerConfigurationFor(VideoOutputPath path) {
    PlayerConfiguration configuration;
    configuration.videoOutput = QStringLiteral("null");
    configuration.logLevel = path == VideoOutputPath::surface ? QStringLiteral("v") : QStringLiteral("warn");
    // 33554432 bytes.
    configuration.bufferSize = 32 * 1024 * 1024;
    // Nested protocols need their own entry: https also runs over tls and tcp.
    configuration.protocolWhitelist = {QStringLiteral("udp"),  QStringLiteral("rtp"),  QStringLiteral("tcp"),
                                       QStringLiteral("tls"),  QStringLiteral("data"), QStringLiteral("file"),
                                       QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
    return configuration;
}

bool hasRealTracks(const EngineTracks& tracks) {
    for (const auto& t : tracks.video)
        if (!isPseudoTrackId(t.id)) return true;
    for (const auto& t : tracks.audio)
        if (!isPseudoTrackId(t.id)) return true;
    return false;
}

QCoro::Task<bool> awaitRealTracks(VideoPlayer& player, TimerFactory& timers) {
    // Nothing suspends between this check and the connections below, so no update is missed in
    // between.
    if (hasRealTracks(player.state().tracks)) co_return true;
    struct Wait {
        Completer done;
        bool real = false;
        QMetaObject::Connection updates;
        QMetaObject::Connection gone;
        std::unique_ptr<Timer> timer;
        // The first caller wins and later ones return at once. The result is stored and the
        // sources are cut before done completes, because completing may resume the coroutine,
        // which then reads real.
        void finish(bool value) {
            if (done.isCompleted()) return;
            real = value;
            QObject::disconnect(updates);
            QObject::disconnect(gone);
            timer.reset();
            done.complete();
        }
    };
    auto wait = std::make_shared<Wait>();
    // The callbacks hold weak pointers: a strong one inside the timer's callback would let Wait
    // keep itself alive through the timer it owns. The coroutine holds the owning pointer.
    std::weak_ptr<Wait> weak = wait;
    wait->updates = QObject::connect(&player, &VideoPlayer::tracksChanged, [weak](const EngineTracks& tracks) {
        if (auto w = weak.lock(); w && hasRealTracks(tracks)) w->finish(true);
    });
    const auto ended = [weak] {
        if (auto w = weak.lock()) w->finish(false);
    };
    wait->gone = QObject::connect(&player, &VideoPlayer::disposed, ended);
    // Covers a player deleted without a disposed signal. The connection isn't kept, since after
    // the wait the weak pointer is empty and the call does nothing.
    QObject::connect(&player, &QObject::destroyed, ended);
    wait->timer = timers.singleShot(std::chrono::seconds(3), ended);
    co_await wait->done.future();
    // The player may be gone by now, so only Wait is read here.
    co_return wait->real;
}

QCoro::Task<void> AudioLanguage::apply(VideoPlayer& player, QStringList languages) {
    // The empty list is caught here only; setAudioLanguage would write an empty "alang" for it.
    if (languages.isEmpty()) co_return;
    co_await setAudioLanguage(player, languages);
}

QCoro::Task<void> setAudioLanguage(VideoPlayer& player, QStringList languages) {
    if (!player.isEngineBacked()) co_return;
    try {
        // {"spa", "eng"} is written as "spa,eng".
        co_await player.setProperty(QString(mpv::alang), languages.join(QLatin1Char(',')));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AudioLanguage] Could not set alang=[%1]: %2")
                                    .arg(languages.join(QStringLiteral(", ")),
                                         describeException(std::current_exception()));
    }
}

namespace {
const std::pair<QLatin1StringView, QLatin1StringView> textureTonemap[] = {
    {mpv::toneMapping, QLatin1StringView("bt.2390")}, {mpv::hdrComputePeak, QLatin1StringView("auto")}};
}  // namespace

QCoro::Task<void> applySdrTonemap(VideoPlayer& player, VideoOutputPath path) {
    if (path == VideoOutputPath::surface || !player.isEngineBacked()) co_return;
    // The player can be deleted while a write is suspended, so it is checked again before each
    // property.
    QPointer<VideoPlayer> alive(&player);
    for (const auto& [name, value] : textureTonemap) {
        if (!alive) co_return;
        // The try sits inside the loop, so a refused "tone-mapping" still lets "hdr-compute-peak"
        // be set.
        try {
            co_await alive->setProperty(QString(name), QString(value));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[Tonemap] Could not set %1=%2: %3")
                                        .arg(QString(name), QString(value), describeException(std::current_exception()));
        }
    }
}

// The specific prefixes come before engineOpenFailed, which matches anywhere. "Unreadable media:
// the demuxer failed: failed to open the rest" would otherwise get the message of a stream that
// never opened.
QString playbackErrorMessage(const AppLocalizations& localizations, const QString& errorText) {
    const QString text = errorText.trimmed();
    if (text.isEmpty()) return localizations.playbackErrorUnknown();
    if (mediaUnreadable(text)) return localizations.playbackErrorUnreadableFile();
    if (untrustedCertificate(text)) return localizations.serverCertificateUntrusted();
    if (insecureConnection(text)) return localizations.filesS3ErrorTlsPublic(insecureConnectionHost(text));
    if (refusedRedirect(text)) return localizations.playbackErrorRefusedRedirect();
    if (engineOpenFailed(text)) return localizations.playbackErrorOpenFailed();
    return localizations.playbackErrorFailed(text);
}

// Only text that begins with the phrase counts: "Stream: failed to open the demuxer" is false here
// but true for engineOpenFailed.
bool sourceLost(const QString& errorText) {
    return errorText.trimmed().toLower().startsWith(QLatin1String("failed to open"));
}

bool engineOpenFailed(const QString& errorText) {
    return errorText.contains(QLatin1String("failed to open"), Qt::CaseInsensitive);
}

bool mediaUnreadable(const QString& errorText) {
    return errorText.trimmed().startsWith(kUnreadableMediaError);
}

bool untrustedCertificate(const QString& errorText) {
    return errorText.trimmed().startsWith(kUntrustedCertificateError);
}

bool insecureConnection(const QString& errorText) { return errorText.trimmed().startsWith(kInsecureConnectionError); }

bool refusedRedirect(const QString& errorText) { return errorText.trimmed().startsWith(kRefusedRedirectError); }

bool refusedByTheNetworkLayer(const QString& errorText) {
    return untrustedCertificate(errorText) || insecureConnection(errorText) || refusedRedirect(errorText);
}

QCoro::Task<bool> probeLeanback() { co_return false; }

// The answer goes into a static shared by the whole process; until this has run, isTelevision()
// gives the initial false.
QCoro::Task<void> InputCapabilities::initialize() { television_ = co_await probeLeanback(); }

}  // namespace tavro
