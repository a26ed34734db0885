#pragma once

// What the cast controls show, worked out apart from the views: the cast
// bar's rows and buttons for each bar state, the time texts, the cast
// icon's look, the device picker's groups and states, when the controls
// sheet closes itself, the host's accessory and where the bar layer puts
// the bar.
#include "player/core/cast/cast_bar_state.h"
#include "player/core/platform/native_tab_bar_types.h"
#include "player/core/remote/remote_target.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

// 65 s reads "01:05", 3725 s "01:02:05".
QString castTimeText(std::chrono::microseconds at);

// A button of the bar: `action` names what a press does.
struct CastBarButton {
    QString key;
    QString icon;
    QString tooltip;
    QString action;
    bool enabled = true;
    friend bool operator==(const CastBarButton&, const CastBarButton&) = default;
};

struct CastBarView {
    // "none", "connecting", "idle", "offline", "stale", "ambient" or "playing".
    QString kind = QStringLiteral("none");
    // "spinner", "cast" or "cast-connected"; an image URL shows instead when set.
    QString leadingIcon;
    bool leadingHighlighted = false;
    QString imageUrl;
    bool dimmed = false;
    QString title;
    QString status;  // empty: no status line
    QString dot;     // "live", "idle", "lost" or empty
    std::optional<CastBarButton> primary;
    std::optional<CastBarButton> ghost;
    std::optional<CastBarButton> close;
    // Playing only: the scrubber and the transport row (an empty key is an empty cell).
    QString positionText;
    QString durationText;
    double fraction = 0;
    bool scrubberEnabled = false;
    std::vector<CastBarButton> transport;
    bool peer = false;
    bool syncing = false;
    friend bool operator==(const CastBarView&, const CastBarView&) = default;

    QVariantMap toVariant() const;
};

CastBarView castBarViewFor(const std::optional<CastBarState>& state, const AppLocalizations& l10n);

// What opens a cast pulled back from a peer target here: its item, episode,
// position and tracks, played at once, through `viaSourceId` (the first own
// server the target listed); none without an item.
std::optional<LoadContentIntent> loadContentIntentForPulledSession(const PulledSession& pulled,
                                                                   const std::optional<SourceId>& viaSourceId);

// The cast icon: colour ("white" or "blue"), cast-connected when active.
struct CastVisuals {
    QString colour;
    bool active = false;
    QString tooltip;
    friend bool operator==(const CastVisuals&, const CastVisuals&) = default;
};
CastVisuals castVisualsFor(const AppLocalizations& l10n, CastConnection connection, const QString& deviceName);

struct CastPickerRow {
    QString key;
    QString deviceId;
    QString title;
    QString status;
    QString servers;  // the own servers that list the device, joined by ", "
    QString deviceJson;  // what choosing the row answers
    bool current = false;
    bool connected = false;
    friend bool operator==(const CastPickerRow&, const CastPickerRow&) = default;
};
struct CastPickerGroup {
    QString key;
    QString label;
    std::vector<CastPickerRow> rows;
    friend bool operator==(const CastPickerGroup&, const CastPickerGroup&) = default;
};

struct CastPickerInputs {
    // None while discovery has not answered yet.
    std::optional<QList<CastDevice>> devices;
    std::exception_ptr error;
    CastCapabilities capabilities;
    std::optional<QString> currentDeviceId;
    bool connected = false;
    bool timedOut = false;
    // Chromecast discovery was refused (its daemon cannot be reached); the
    // other families go on finding devices.
    bool chromecastRefused = false;
    // Whether players of this application can play what is to be cast.
    bool offerPlayers = true;
    // The list (0, 1, ...) in which each device was first found while the
    // picker is open; a device not named here counts as found in the first.
    std::map<QString, int> foundInList;
    // The name of each configured own server, by source id text.
    std::map<QString, QString> ownServerNames;
};

struct CastPickerView {
    // "searching", "empty", "devices", "permission", "discovery-unavailable"
    // or "error".
    QString state;
    QString errorText;
    // Below the devices: why some of them cannot be found.
    QString notice;
    std::vector<CastPickerGroup> groups;
    friend bool operator==(const CastPickerView&, const CastPickerView&) = default;
    QVariantMap toVariant() const;
};
CastPickerView castPickerViewFor(const CastPickerInputs& inputs, const AppLocalizations& l10n);

// The controls sheet closes when nothing is left to control, or when the
// bar falls back from a cast to another device's prompt.
bool castControlsSheetCloses(const std::optional<CastBarState>& previous, const std::optional<CastBarState>& next);

// The bar state as the host's now-playing accessory shows it, with the
// bar's own texts; none when the bar shows nothing. `playing` is set only
// for a cast that plays media and is not syncing.
std::optional<NativeAccessory> nativeAccessoryFor(const std::optional<CastBarState>& state,
                                                  const AppLocalizations& l10n);

// Where the floating bar goes and how much room pages keep for it.
struct CastBarLayoutInputs {
    double dockHeight = 0;
    double castBarHeight = 0;
    double sidebarWidth = 0;
    bool drawerOpen = false;
    bool popupOpen = false;
    bool nativeBar = false;
    double bottomPadding = 0;
    double bottomViewPadding = 0;
    double keyboardInset = 0;
};
struct CastBarLayout {
    bool hidden = false;
    // Extra bottom room pages keep; 0 when nothing is raised.
    double pageClearance = 0;
    double pageBottomPadding = 0;
    double pageBottomViewPadding = 0;
    double barBottomMargin = 12;
    double barLeftInset = 0;
    // 0: unbounded.
    double barMaxWidth = 0;
    bool barKeepsSafeArea = true;
    friend bool operator==(const CastBarLayout&, const CastBarLayout&) = default;
    QVariantMap toVariant() const;
};
CastBarLayout castBarLayoutFor(const CastBarLayoutInputs& in);

}  // namespace tavro
