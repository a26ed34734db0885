#pragma once

// The video player over libmpv's client API.
//
// - The engine tells us it has events through its wakeup callback, which
//   only queues one drain of the event queue onto the UI thread; every event
//   is then handled there.
// - State comes from observed properties, never from polling.
// - Property reads, writes and commands are the engine's asynchronous calls;
//   commands are argument lists, never command strings.
// - Shutting the engine down waits for its threads, so it happens on a pool
//   thread (see MpvCore).
#include "player/core/player/engine/engine_network_faults.h"
#include "player/core/player/engine/mpv_core.h"

#include <memory>
#include "player/core/player/engine/player_configuration.h"
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/completer.h"

#include <QPointer>

#include <atomic>
#include <coroutine>
#include <map>
#include <vector>

struct mpv_event;
struct mpv_node;

namespace tavro {

class HlsCredentialRelay;

class LibraryLogInbox;

class MpvPlayer final : public VideoPlayer {
    Q_OBJECT

public:
    // Creates and starts an engine instance. Fails with EngineError.
    explicit MpvPlayer(PlayerConfiguration configuration = {}, QObject* parent = nullptr);
    ~MpvPlayer() override;

    // The owners' handle. A player whose last owner lets go while it hands out
    // its events (a handler or a coroutine it resumed dropped the reference)
    // stops there and is deleted once the drain has returned.
    static std::shared_ptr<MpvPlayer> create(PlayerConfiguration configuration = {}) {
        return std::shared_ptr<MpvPlayer>(new MpvPlayer(std::move(configuration)), &MpvPlayer::release);
    }

    const PlayerConfiguration& configuration() const { return configuration_; }

    QCoro::Task<void> open(Media media, bool play = false) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> playOrPause() override;
    QCoro::Task<void> seek(std::chrono::milliseconds position) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setVideoTrack(EngineVideoTrack track) override;
    QCoro::Task<void> setAudioTrack(EngineAudioTrack track) override;
    QCoro::Task<void> setSubtitleTrack(EngineSubtitleTrack track) override;
    QCoro::Task<void> dispose() override;
    bool isDisposed() const override { return disposed_; }

    bool isEngineBacked() const override { return true; }
    QCoro::Task<QString> getProperty(QString name) override;
    QCoro::Task<void> setProperty(QString name, QString value) override;
    QCoro::Task<void> command(QStringList arguments) override;
    std::unique_ptr<PropertyObservation> observeProperty(QString name, PropertyCallback onChange) override;
    std::optional<qint64> engineHandle() const override;
    std::optional<QString> renderMode() const override { return renderMode_; }

    // For the texture output (MpvVideoItem): the engine core its render
    // context is made for, and word that a render context came or went.
    std::shared_ptr<MpvCore> core() const { return core_; }
    void textureOutputAttached(const QString& renderMode);
    void textureOutputDetached();
    // Word that an item in a shown window took this player (its render
    // context comes with the window's next frame) or let it go, or that its
    // render context could not be made. While an item holds the player and
    // has not attached, open() waits for it: the engine's video output is
    // chosen when the media loads, and an output switched under a stream
    // that already plays could leave the engine playing nothing (a black
    // picture at 0:00).
    void textureOutputBound();
    void textureOutputUnbound();
    void textureOutputUnavailable();
    // Whether decoding may use the graphics hardware ("hwdec").
    void setHardwareDecoding(bool enabled);

    // The engine's header-field list for `headers`: "Name: value" items,
    // with the list separator and escape character escaped. Fields whose
    // name or value could start another header line are left out.
    static QString headerFieldList(const QMap<QString, QString>& headers);

private:
    struct Reply;
    struct LoadWait;
    class ReplyAwaiter;
    class Observation;
    struct WakeupRelay;

    using ObserveHandler = std::function<void(const mpv_event&)>;

    static void wakeup(void* context);
    static void release(MpvPlayer* player);
    void observeInternal(const char* name, int format, ObserveHandler handler);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handleLog(const mpv_event& event);
    // One line of the engine's or of its libraries' log; `own`: about this
    // instance's work.
    void handleLogLine(const EngineLogMessage& log, bool own);
    // Reads the lines the libraries logged about this instance so far.
    void takeLibraryLines();
    static bool isFailure(const EngineLogMessage& log);
    std::shared_ptr<Reply> startReply(std::uint64_t& id);
    void finishReply(std::uint64_t id, int error, std::optional<QString> value, std::optional<qint64> entryId);
    void failEverythingPending(const QString& reason);
    void ensureAlive(const QString& what) const;
    void refreshCurrentTracks();
    bool streamReadToItsEnd() const;
    bool streamReadsEmpty() const;
    bool reportEmptyStream();
    std::optional<QString> unreadableEnd() const;
    void finishFailedLoads();
    void finishLoadWaits(qint64 entry);
    bool awaitingTextureOutput() const;
    void releaseOutputWaits();
    QCoro::Task<void> awaitReply(std::shared_ptr<Reply> reply, QString what);
    QCoro::Task<std::optional<qint64>> runCommand(const mpv_node& node, QString what);

    PlayerConfiguration configuration_;
    std::shared_ptr<MpvCore> core_;
    std::unique_ptr<WakeupRelay> relay_;
    // Declared after the relay it wakes: it goes first.
    std::unique_ptr<LibraryLogInbox> inbox_;
    bool disposed_ = false;
    std::optional<Completer> disposal_;
    // Drains running (a resumed coroutine may drain again inside one), and
    // whether the last owner let go during one.
    int draining_ = 0;
    bool released_ = false;

    std::uint64_t nextReplyId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Reply>> replies_;
    std::map<std::uint64_t, ObserveHandler> observers_;
    std::uint64_t nextObserverId_ = 1;
    std::vector<std::shared_ptr<LoadWait>> loadWaits_;
    std::optional<qint64> currentEntry_;

    bool paused_ = true;
    bool fileLoaded_ = false;
    // The stream's size as the engine last told it; none while it knows none.
    std::optional<std::int64_t> fileSize_;
    bool emptyStreamReported_ = false;
    // The stream's last failure since the media started, until it ends.
    std::optional<QString> streamFault_;
    // The demuxer's last failure since the media started.
    std::optional<QString> demuxFault_;
    // What the network layer refused since the media was opened.
    EngineNetworkFaults networkFaults_;
    // Relays HLS whose credential must stay with its origin; made when the
    // first such media opens.
    std::unique_ptr<HlsCredentialRelay> hlsRelay_;
    // Loads that failed in this drain, and the failure lines read after
    // them, told at its end (finishFailedLoads).
    struct FailedLoad {
        QString failure;
        qint64 entry = 0;
    };
    std::vector<FailedLoad> failedLoads_;
    QStringList heldErrors_;
    QString vid_ = QStringLiteral("auto");
    QString aid_ = QStringLiteral("auto");
    QString sid_ = QStringLiteral("auto");

    int textureOutputs_ = 0;
    int boundOutputs_ = 0;
    bool outputUnavailable_ = false;
    std::vector<std::shared_ptr<LoadWait>> outputWaits_;
    std::optional<QString> renderMode_;
    std::optional<QString> videoBeforeDetach_;
};

// Makes players; production makes engine players, tests scripted ones.
using PlayerFactory = std::function<VideoPlayerPtr(PlayerConfiguration configuration)>;
PlayerFactory enginePlayerFactory();

// The protocols the engine may use for `uri`: the configured ones, without
// "file" for anything but a local file.
QStringList protocolsFor(const QString& uri, QStringList configured);

}  // namespace tavro
