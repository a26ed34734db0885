/*
 * Turns the channel name set by the build into a channel, worked out once per run, and gives each
 * channel its title.
 */
#include "player/core/startup/build_channel.h"

#ifndef TAVRO_BUILD_CHANNEL
#define TAVRO_BUILD_CHANNEL ""
#endif

namespace tavro {

BuildChannel build_channel::resolve(const QString& name) {
    return enumFromName<BuildChannel>(name).value_or(BuildChannel::stable);
}

BuildChannel build_channel::current() {
    static const BuildChannel channel = resolve(QStringLiteral(TAVRO_BUILD_CHANNEL));
    return channel;
}

QString applicationTitle(BuildChannel channel) {
    switch (channel) {
    case BuildChannel::stable: return QStringLiteral("Tavro Player");
    case BuildChannel::beta: return QStringLiteral("Tavro Player Beta");
    case BuildChannel::dev: return QStringLiteral("Tavro Player Dev");
    }
    // Reached only by a value outside the enum; leaving out `default` lets compilers warn about an
    // unhandled channel.
    return QStringLiteral("Tavro Player");
}

}  // namespace tavro
