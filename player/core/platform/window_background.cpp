#include "player/core/platform/window_background.h"

#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/theme/theme_settings.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

ProviderSubscription<TavroPalette> publishWindowBackground(ProviderContainer& container) {
    return container.listen(
        paletteProvider,
        [&container](const std::optional<TavroPalette>&, const TavroPalette& palette) {
            spawnGuarded(QStringLiteral("window background"),
                         container.read(nativeTabBarChannelProvider)
                             ->setWindowBackground(QColor::fromRgba(palette.background)));
        },
        {.fireImmediately = true});
}

}  // namespace tavro
