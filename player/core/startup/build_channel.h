#pragma once

// The release channel this build belongs to.
#include "player/domain/enum_names.h"

#include <QString>

namespace tavro {

enum class BuildChannel { stable, beta, dev };
TAVRO_ENUM_NAMES(BuildChannel, "stable", "beta", "dev");

namespace build_channel {
// The channel named by the build: stable unless TAVRO_BUILD_CHANNEL named
// another when it was configured.
BuildChannel current();
// The channel whose name is `name`; stable for any other text.
BuildChannel resolve(const QString& name);
}  // namespace build_channel

// "Tavro Player", "Tavro Player Beta" or "Tavro Player Dev".
QString applicationTitle(BuildChannel channel);

}  // namespace tavro
