#pragma once

// The cast controls' actions: the device picker and what choosing a device
// does, the toasts of cast failures, the local-network settings, the stop
// confirmation and the two cast sheets. Each takes the item it acts from as
// its context; screen work (dialogs, toasts) is skipped once that item is
// gone, while the manager calls already made stand.
#include "player/core/cast/cast_session.h"
#include "player/core/remote/ambient_targets.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class Navigator;
enum class ToastKind;

// Where a dialog of the cast controls opens: the root navigator, else the
// navigator the context lives in.
Navigator* castDialogNavigator(QObject* context);

// Shows the device picker and answers the device chosen, none when closed.
// Opening it offers every dismissed ambient target again.
QCoro::Task<std::optional<CastDevice>> showCastDevicePicker(ProviderContainer* container, QPointer<QObject> context,
                                                            CastPickOptions options = {});

// The cast button's action: pick a device, then connect to it, or move a
// running cast there.
QCoro::Task<void> pickCastDevice(ProviderContainer* container, QPointer<QObject> context);
// Connects to a device; failures become toasts over `context`.
QCoro::Task<void> connectToCastDevice(ProviderContainer* container, QPointer<QObject> context, CastDevice device);

// Opens what another device of the user plays: the manager connects to it
// and adopts its play. The chosen cast target stays as it is.
QCoro::Task<void> connectToAmbientTarget(ProviderContainer* container, QPointer<QObject> context, AmbientTarget target,
                                         QString name);

// The port receivers reach this device's media on: the local proxy's while
// it has LAN access, else the files cast bridge's while it listens.
std::optional<int> castMediaPort(ProviderContainer& container);

// A toast over the context (nothing without a toast layer above it).
void showCastToast(QObject* context, const QString& text, ToastKind kind,
                   std::optional<std::chrono::milliseconds> duration = std::nullopt,
                   std::optional<std::pair<QString, std::function<void()>>> action = std::nullopt);
// A cast failure as a toast: the local-network kinds stay 8 s with a
// Settings action.
void showCastErrorToast(QObject* context, const CastBackendException& error, bool peerTarget,
                        ProviderContainer& container);
// The controls a cast takes while it goes on.
enum class CastControl { play, pause, seek, subtitles };
// A control the receiver did not carry out, as a toast over the context: a
// command the receiver refused names the control (the cast goes on), any
// other backend failure its kind's message (a receiver that no longer
// answers is a lost connection), anything else its text. The caller logs it
// in its own words.
void showCastControlFailure(QObject* context, CastControl control, std::exception_ptr failure,
                            const CastDevice& device, ProviderContainer& container);

// Opens the system's local-network privacy settings; answers whether it
// could. Linux has no such pane.
using LocalNetworkSettingsOpener = std::function<QCoro::Task<bool>()>;
extern const Provider<LocalNetworkSettingsOpener> localNetworkSettingsOpenerProvider;
// Opens them, else shows for 6 s how to open them by hand.
QCoro::Task<void> openLocalNetworkSettings(ProviderContainer* container, QPointer<QObject> context);

// "Stop playback?" for a device; true only for Stop.
QCoro::Task<bool> confirmCastStop(QPointer<QObject> context, QString deviceName);

struct CastSubtitlePicked {
    CastSubtitleTrack track;
};
struct CastSubtitleOff {};
struct CastSubtitleCancelled {};
using CastSubtitleSelection = std::variant<CastSubtitlePicked, CastSubtitleOff, CastSubtitleCancelled>;

// The rows of the cast subtitle sheet: "Off" first, then the tracks.
QVariantList castSubtitleRows(const std::optional<CastSubtitleTrack>& selected,
                              const std::vector<CastSubtitleTrack>& tracks, const QString& offLabel);
QCoro::Task<CastSubtitleSelection> showCastSubtitleSheet(QPointer<QObject> context,
                                                         std::optional<CastSubtitleTrack> selected,
                                                         std::vector<CastSubtitleTrack> tracks);

// The cast bar's controller in a sheet; completes when the sheet closes.
QCoro::Task<void> showCastControlsSheet(QPointer<QObject> context);

}  // namespace tavro
