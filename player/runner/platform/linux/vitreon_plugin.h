#pragma once

// The Linux host's handler of "vitreon/accessibility": "query" answers
// {"reduceTransparency": false, "increaseContrast": the desktop asks for more
// contrast}; whenever the desktop portal reports a change of an appearance
// setting, the handler calls "changed" with the map read afresh (also when
// neither option moved). After detach() it sends nothing and answers nothing.
// Linux desktops have no reduce-transparency option, so that flag is false.
// Without a session bus or portal both flags are false.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/channels/method_channel.h"

#include <QObject>

#include <memory>

namespace tavro::host {

class VitreonPlugin : public QObject {
    Q_OBJECT
public:
    // `portal` may be null (no session bus).
    VitreonPlugin(ChannelEnd& hostEnd, std::shared_ptr<PortalSettingsClient> portal,
                           QObject* parent = nullptr);
    ~VitreonPlugin() override;

    // The portal of this desktop, or null without a session bus.
    static std::shared_ptr<PortalSettingsClient> desktopPortal();

    QCoro::Task<ChannelValue> currentOptions();
    // Stops observing the portal and serving the channel.
    void detach();

private:
    MethodChannel channel_;
    std::shared_ptr<PortalSettingsClient> portal_;
    bool detached_ = false;
};

}  // namespace tavro::host
