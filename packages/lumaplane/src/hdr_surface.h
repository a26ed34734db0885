#pragma once

// The App side of the HDR video surface: the engine renders with its own GPU
// output into a native view of the host instead of a Qt Quick texture.
// `HdrSurfaceChannel` speaks the host channel "lumaplane/surface" (and its
// display events), `HdrVideoController` attaches one player's engine to the
// view, follows the stream's colour space, applies the fit and detaches.
// Hosts without a surface handler (Linux) answer attach with `unavailable`
// and the player screen stays on the texture path.
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumaplane {

using tavro::ChannelEnd;
using tavro::ChannelValue;

enum class HdrVideoFit { contain, cover };
enum class HdrAttachResult { attached, cancelled, lost, refused, unavailable };
enum class HdrOutputStart { started, failed, lost, timedOut };

struct HdrDisplayInfo {
    double edrHeadroom = 1.0;
    double potentialHeadroom = 1.0;
    QString screenName;
    bool hdr = false;
    std::optional<QString> transfer;
    std::optional<QString> primaries;
    std::optional<double> maxLuminance;
    std::optional<double> referenceLuminance;

    static HdrDisplayInfo fromMap(const ChannelValue& map);
    // "HdrDisplayInfo(<screen>, headroom <edr>/<potential>, hdr <bool>)".
    QString toString() const;
    friend bool operator==(const HdrDisplayInfo&, const HdrDisplayInfo&) = default;
};

// The engine options of the surface path, in the order they are sent.
std::vector<std::pair<QString, QString>> defaultHdrAttachOptions();
// "yes" for PQ and HLG, "no" for other transfers, none while unknown.
std::optional<QString> colorspaceHintFor(const std::optional<QString>& transfer);

// Thrown by the channel calls when nobody serves the channel.
class HdrNoHandler : public std::runtime_error {
public:
    HdrNoHandler() : std::runtime_error("no native surface plugin") {}
};
// Thrown for the host's platform errors.
class HdrPlatformError : public std::runtime_error {
public:
    HdrPlatformError(QString code, QString message)
        : std::runtime_error((code + u' ' + message).toStdString()), code(std::move(code)),
          message(std::move(message)) {}
    QString code;
    QString message;
};

// Follows the display reports of the host's events. One feed per channel end
// is shared by every listener; the last report is replayed to a new one.
class HdrDisplayFeed;
class HdrDisplaySubscription {
public:
    ~HdrDisplaySubscription();
    HdrDisplaySubscription(const HdrDisplaySubscription&) = delete;
    HdrDisplaySubscription& operator=(const HdrDisplaySubscription&) = delete;

private:
    friend class HdrDisplayFeed;
    HdrDisplaySubscription(std::shared_ptr<HdrDisplayFeed> feed, int id) : feed_(std::move(feed)), id_(id) {}
    std::shared_ptr<HdrDisplayFeed> feed_;
    int id_;
};

class HdrSurfaceChannel {
public:
    static constexpr auto channelName = "lumaplane/surface";
    static constexpr auto eventsName = "lumaplane/surface/events";
    static constexpr auto viewType = "lumaplane/surface-view";

    explicit HdrSurfaceChannel(ChannelEnd& end);

    // Each fails with HdrPlatformError or HdrNoHandler.
    QCoro::Task<void> attach(qint64 handle, qint64 viewId, std::vector<std::pair<QString, QString>> options);
    QCoro::Task<void> setOption(qint64 handle, QString name, QString value);
    QCoro::Task<HdrOutputStart> awaitVideoOutput(qint64 handle);
    QCoro::Task<void> detach(qint64 handle);

    using DisplayListener = std::function<void(const HdrDisplayInfo&)>;
    using ErrorListener = std::function<void(const QString& code, const QString& message)>;
    std::unique_ptr<HdrDisplaySubscription> display(DisplayListener onDisplay, ErrorListener onError = {});

private:
    QCoro::Task<ChannelValue> call(QString method, ChannelValue arguments);
    ChannelEnd* end_;
    tavro::MethodChannel channel_;
};

class HdrVideoController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds viewWait{5};
    static constexpr std::chrono::seconds attachReplyWait{5};
    static constexpr std::chrono::seconds detachReplyWait{7};

    HdrVideoController(tavro::VideoPlayer& player, ChannelEnd& end,
                       tavro::TimerFactory& timers = tavro::TimerFactory::system(), QObject* parent = nullptr);
    ~HdrVideoController() override;

    QCoro::Task<HdrAttachResult> attach();
    void setFit(HdrVideoFit fit);
    QCoro::Task<HdrOutputStart> awaitVideoOutput();
    // The one detach run; every call shares it. Never fails.
    QCoro::Task<void> detach();
    bool isLost() const { return lost_; }
    // Marks the surface as gone (the host reported the view gone).
    void markLost();
    // Called by the view when its native view exists; later ids are ignored.
    void onViewCreated(qint64 viewId);
    HdrSurfaceChannel& channel() { return channel_; }
    std::optional<qint64> handle() const { return handle_; }

Q_SIGNALS:
    void lost();

private:
    QCoro::Task<void> runDetach();
    void followColorspace();
    void applyVideoParams(const tavro::VideoParams& params);
    void sendOption(QString name, QString value);

    QPointer<tavro::VideoPlayer> player_;
    HdrSurfaceChannel channel_;
    tavro::TimerFactory& timers_;
    tavro::Completer viewReady_;
    tavro::Completer cancelled_;
    std::optional<qint64> viewId_;
    bool isCancelled_ = false;
    bool lost_ = false;
    std::optional<qint64> handle_;
    std::optional<HdrVideoFit> fit_;
    std::optional<tavro::Completer> detachDone_;
    QString hint_;
    QMetaObject::Connection videoParams_;
};

}  // namespace lumaplane
