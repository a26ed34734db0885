#pragma once

// The Linux host's handler of "vitreon/accessibility": "query" answers
// {"reduceTransparency": false, "increaseContrast": the desktop asks for more
// contrast}; whenever the desktop portal reports a change of its "contrast"
// setting, the handler calls "changed" with the same map, freshly read.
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

private:
    MethodChannel channel_;
    std::shared_ptr<PortalSettingsClient> portal_;
};

}  // namespace tavro::host
