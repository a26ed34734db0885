/*
 * Joins the rail's expansion rules to the stored pinned flag and the sidebar's edit mode. Pin and
 * edit requests go to the notifiers, and their new values come back through the two observations.
 * attach() must run before the pointer, focus and toggle calls, which use the state it creates.
 */
#include "player/presentation/widgets/nav/floating_rail_model.h"

#include "player/core/layout/sidebar_layout_store.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

void FloatingRailModel::classBegin() {
    ProviderContainer& container = ProviderScope::require(this);
    attach(container, *container.read(timerFactoryProvider));
}

void FloatingRailModel::attach(ProviderContainer& container, TimerFactory& timers) {
    container_ = &container;
    state_ = std::make_unique<FloatingRailState>(
        FloatingRailState::Hooks{[this] { container_->notifier(railPinnedProvider)->toggle(); },
                                 [this] { container_->notifier(sidebarEditModeProvider)->exit(); }},
        timers);
    connect(state_.get(), &FloatingRailState::expandedChanged, this, &FloatingRailModel::changed);
    pinnedValue_.observe(container, railPinnedProvider, this, &FloatingRailModel::changed);
    state_->setPinned(pinnedValue_.valueOr(false));
    // setPinned() raises changed again by way of expandedChanged, which re-enters this handler;
    // the comparison then finds equal values and ends the loop.
    connect(this, &FloatingRailModel::changed, this, [this] {
        if (pinnedValue_.hasValue() && state_->pinned() != pinnedValue_.value()) state_->setPinned(pinnedValue_.value());
    });
    editing_.observe(container, sidebarEditModeProvider, this, &FloatingRailModel::onEditing);
}

void FloatingRailModel::onEditing() {
    const bool now = editing_.valueOr(false);
    // Focus is asked for only on the step from editing to not editing. When collapse() is what
    // ended it, the focused flag is already cleared, so the button does not pull focus back.
    if (wasEditing_ && !now && state_ && state_->editingEnded()) Q_EMIT focusEditButton();
    wasEditing_ = now;
    Q_EMIT editingChanged();
}

void FloatingRailModel::togglePinned() { container_->notifier(railPinnedProvider)->toggle(); }

void FloatingRailModel::toggleEditing() { container_->notifier(sidebarEditModeProvider)->toggle(); }

}  // namespace tavro
