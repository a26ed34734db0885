/*
 * Holds what a page says about servers that failed or need signing in, and builds the caption
 * under a merged poster. start() subscribes to the names and the sign-in list, and both
 * subscriptions store the new value before they run the callback. setFailed() only stores, so its
 * caller has to announce the change itself, while dismiss() does run the callback. The texts are
 * built when asked for, from whatever is stored at that moment.
 */
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include "player/core/sources/source_selection.h"
#include "player/l10n/localizations.h"

#include <QStringList>

namespace tavro {

void AllServersBannerState::start(ProviderContainer& container, std::function<void()> changed) {
    // Stored before the subscriptions are made, because with fireImmediately they can run it while
    // start() is still going.
    changed_ = std::move(changed);
    namesSub_ = container.listen(
        allServersNamesProvider,
        [this](const auto&, const ServerNames& names) {
            names_ = names;
            if (changed_) changed_();
        },
        {.fireImmediately = true});
    signInSub_ = container.listen(
        allServersNeedSignInProvider,
        [this](const auto&, const SourceList& sources) {
            needSignIn_ = sources;
            if (changed_) changed_();
        },
        {.fireImmediately = true});
}

void AllServersBannerState::setFailed(const std::vector<SourceId>& failed) {
    // Order counts in this comparison. After {A} is dismissed, another {A} stays hidden, while {A,
    // B}, or {} and then {A}, shows the banner again.
    if (failed == failed_) return;
    failed_ = failed;
    dismissed_ = false;
}

void AllServersBannerState::dismiss() {
    dismissed_ = true;
    if (changed_) changed_();
}

QString AllServersBannerState::unavailableText() const {
    if (dismissed_) return {};
    QStringList names;
    for (const SourceId& id : failed_) {
        const auto name = names_.find(id);
        if (name == names_.end()) continue;  // taken out of All servers meanwhile
        // A server whose name is empty is listed by its id.
        names << (name->second.isEmpty() ? id.value : name->second);
    }
    if (names.isEmpty()) return {};
    return currentAppLocalizations()->allServersUnavailable(names.size(), names.join(QStringLiteral(", ")));
}

QString AllServersBannerState::signInText() const {
    return allServersSignInText(needSignIn_);
}

QString allServersPosterText(const ItemSummary& item, const ServerNames& names, int copies,
                             const std::optional<QString>& subtitle) {
    // The year 1995 and the label "Server s1 +1" give "1995 · Server s1 +1". A given subtitle
    // replaces the year even when it is empty.
    QStringList parts;
    if (subtitle) parts << *subtitle;
    else if (item.year) parts << QString::number(*item.year);
    const auto name = names.find(item.ref.sourceId);
    const std::optional<QString> known = name != names.end() ? std::optional<QString>(name->second) : std::nullopt;
    if (const auto label = allServersServerLabel(known, copies)) parts << *label;
    return parts.join(QStringLiteral(" \u00b7 "));
}

}  // namespace tavro
