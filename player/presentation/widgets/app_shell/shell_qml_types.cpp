/*
 * Registers the shell's QML types under "Tavro.Shell" and answers the questions its views ask:
 * whether the rail shows, where a popover goes and which banners to load. Banner views are kept in
 * one table for the whole process, filled through a static setter and read by any ShellBanners
 * instance, so an owner needs no instance to register. The list is built when QML calls for it and
 * sends no signal, so a banner set later appears at the next call.
 */
#include "player/presentation/widgets/app_shell/shell_qml_types.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"

#include "player/core/platform/native_tab_bar_channel.h"
#include "player/presentation/widgets/app_shell/shell_model.h"
#include "player/presentation/widgets/nav/shell_rules.h"
#include "player/presentation/widgets/nav/floating_rail_model.h"
#include "player/presentation/widgets/nav/nav_models.h"
#include "player/presentation/widgets/nav/sidebar_model.h"
#include "player/presentation/widgets/nav/source_models.h"
#include "player/presentation/widgets/sign_in_again/sign_in_again_prompt.h"

#include <QtQml/qqml.h>

#include <map>

namespace tavro {

namespace {
// Built at first use, so an owner may register at any time, even during static initialisation. The
// map sorts by enum value, which makes the declaration order of Slot the order on screen.
std::map<ShellBanners::Slot, QUrl>& bannerSlots() {
    static std::map<ShellBanners::Slot, QUrl> slots;
    return slots;
}
}  // namespace

// The breakpoint itself counts: a width equal to it shows the rail.
bool ShellRules::showsRail(double width) const {
    return NativeTabBarSupport::mode() != NativeTabBarMode::bar && width >= shell_metrics::railBreakpoint;
}

QRectF ShellRules::popoverPlacement(const QRectF& anchor, double windowWidth, double windowHeight) const {
    return sourcePickerPopover(anchor, QSizeF(windowWidth, windowHeight));
}

// A second call for a slot replaces its view; an empty URL leaves the slot out of the list.
void ShellBanners::setBanner(Slot slot, QUrl component) { bannerSlots()[slot] = std::move(component); }

QVariantList ShellBanners::components(bool offline) const {
    QVariantList out;
    for (const auto& [slot, url] : bannerSlots()) {
        if (slot == Slot::offline && !offline) continue;
        if (!url.isEmpty()) out << url;
    }
    return out;
}

void registerShellQmlTypes() {
    // The static's initialiser runs once per process, so repeated calls register nothing twice.
    static const bool registered = [] {
        const char* uri = "Tavro.Shell";
        // The shell fills the settings' host slot.
        registerSettingsOpening();
        qmlRegisterType<ShellModel>(uri, 1, 0, "ShellModel");
        qmlRegisterType<ShellRules>(uri, 1, 0, "ShellRules");
        qmlRegisterType<ShellBanners>(uri, 1, 0, "ShellBanners");
        qmlRegisterType<SidebarModel>(uri, 1, 0, "SidebarModel");
        qmlRegisterType<BottomNavModel>(uri, 1, 0, "BottomNavModel");
        qmlRegisterType<NativeNavModel>(uri, 1, 0, "NativeNavModel");
        qmlRegisterType<FloatingRailModel>(uri, 1, 0, "FloatingRailModel");
        qmlRegisterType<SourceStatusModel>(uri, 1, 0, "SourceStatusModel");
        qmlRegisterType<SourceSwitcherModel>(uri, 1, 0, "SourceSwitcherModel");
        qmlRegisterType<SourcePickerModel>(uri, 1, 0, "SourcePickerModel");
        qmlRegisterType<SignInAgainPromptModel>(uri, 1, 0, "SignInAgainPromptModel");
        qmlRegisterType<SettingsNavScope>(uri, 1, 0, "SettingsNavScope");
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
