/*
 * Builds the two host plugins on the host's channel end and leaves them in the caller's registry,
 * which owns them.
 */
#include "player/runner/platform/linux/host_plugins.h"

#include "player/runner/platform/linux/mpv_surface_plugin.h"
#include "player/runner/platform/linux/vitreon_plugin.h"

namespace tavro::host {

// Defined here, where both plugin types are complete: the header only declares them, and
// unique_ptr needs the full type to delete.
HostPluginRegistry::HostPluginRegistry() = default;
HostPluginRegistry::~HostPluginRegistry() = default;

void registerHostPlugins(HostPluginRegistry& registry, ChannelEnd& hostEnd,
                         std::shared_ptr<PortalSettingsClient> portal, std::function<QWindow*()> window) {
    registry.vitreon = std::make_unique<VitreonPlugin>(hostEnd, std::move(portal));
    registry.lumaplane =
        std::make_unique<MpvSurfacePlugin>(hostEnd, MpvSurfacePlugin::Environment::live(std::move(window)));
    registry.lumaplane->registerViewFactory();
}

}  // namespace tavro::host
