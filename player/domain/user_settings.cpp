/*
 * Makes edited copies of the user settings, converts them to and from JSON, and decides whether a
 * device was seen recently. The writer and the reader must agree on the key names, since a record
 * written by one is read by the other.
 */
#include "player/domain/user_settings.h"

namespace tavro {

UserSettings UserSettings::copyWith(std::optional<QString> newDefaultQuality, std::optional<bool> newAutoSkipSegments,
                                    std::optional<bool> newAutoSkipCommercials) const {
    UserSettings copy = *this;
    // An empty optional means "leave as it is", so false or an empty string can still be set on
    // purpose.
    if (newDefaultQuality) copy.defaultQuality = std::move(*newDefaultQuality);
    if (newAutoSkipSegments) copy.autoSkipSegments = *newAutoSkipSegments;
    if (newAutoSkipCommercials) copy.autoSkipCommercials = *newAutoSkipCommercials;
    return copy;
}

Json UserSettings::toJson() const {
    Json j = Json::object();
    j["serverUrl"] = json::utf8(serverUrl);
    j["username"] = json::utf8(username);
    j["defaultQuality"] = json::utf8(defaultQuality);
    j["autoSkipSegments"] = autoSkipSegments;
    j["autoSkipCommercials"] = autoSkipCommercials;
    return j;
}

UserSettings UserSettings::fromJson(const Json& j) {
    json::requireObject(j, "user settings");
    UserSettings s;
    s.serverUrl = json::requireText(j, "serverUrl");
    s.username = json::optionalText(j, "username").value_or(QString());
    s.defaultQuality = json::requireText(j, "defaultQuality");
    s.autoSkipSegments = json::requireBool(j, "autoSkipSegments");
    s.autoSkipCommercials = json::requireBool(j, "autoSkipCommercials");
    return s;
}

bool RemoteDevice::isRecentlyActive(const QDateTime& now) const {
    if (!lastSeenAt) return false;
    // Integer division drops the started hour: 86,340 s gives 23 and passes, 86,400 s gives 24 and
    // does not.
    const qint64 wholeHours = lastSeenAt->secsTo(now) / 3600;
    return wholeHours < 24;
}

}  // namespace tavro
