#pragma once

// The plugins the host registers with App's engine before App loads: the
// glass accessibility channel and the video surface (its channel and its
// "lumaplane/surface-view" view factory). The other native services App
// uses on this desktop are its own (Qt's, or the project's core modules), so
// nothing else is registered here.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/channels/channel_messenger.h"

#include <functional>
#include <memory>

class QWindow;

namespace tavro::host {

class VitreonPlugin;
class MpvSurfacePlugin;

// Holds the registered plugins for the life of the engine.
struct HostPluginRegistry {
    HostPluginRegistry();
    ~HostPluginRegistry();
    std::unique_ptr<VitreonPlugin> vitreon;
    std::unique_ptr<MpvSurfacePlugin> lumaplane;
};

// `portal` may be null (no session bus); `window` gives the application
// window once it exists (the surface's views are its X11 children).
void registerHostPlugins(HostPluginRegistry& registry, ChannelEnd& hostEnd,
                         std::shared_ptr<PortalSettingsClient> portal, std::function<QWindow*()> window);

}  // namespace tavro::host
