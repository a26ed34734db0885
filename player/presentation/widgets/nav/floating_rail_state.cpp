/*
 * Keeps four separate reasons for the rail to be open, and the rail is expanded while at least one
 * holds. Hover, focus and toggle changes pass through setExpanded() into settle(), which ends
 * editing on a collapse and announces a changed expansion. The pinned flag has a path of its own,
 * because its change is announced even when the expansion stays the same.
 */
#include "player/presentation/widgets/nav/floating_rail_state.h"

namespace tavro {

FloatingRailState::FloatingRailState(Hooks hooks, TimerFactory& timers, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), timers_(timers) {}

FloatingRailState::~FloatingRailState() = default;

// The caller reads wasExpanded before it changes a flag. exitEditing can run again for a rail that
// was already collapsed, for example when the pointer leaves before the delay is over, so the hook
// must bear repeated calls.
void FloatingRailState::settle(bool wasExpanded) {
    const bool collapsed = !pinned_ && !hovered_ && !focused_;
    if (collapsed && !openedByToggle_ && hooks_.exitEditing) hooks_.exitEditing();
    if (wasExpanded != expanded()) Q_EMIT expandedChanged();
}

void FloatingRailState::setExpanded(Change change) {
    const bool was = expanded();
    if (change.hovered) hovered_ = *change.hovered;
    if (change.focused) focused_ = *change.focused;
    if (change.openedByToggle) openedByToggle_ = *change.openedByToggle;
    settle(was);
}

void FloatingRailState::setPinned(bool pinned) {
    if (pinned == pinned_) return;
    const bool was = expanded();
    pinned_ = pinned;
    if (!expanded() && hooks_.exitEditing) hooks_.exitEditing();
    (void)was;
    Q_EMIT expandedChanged();  // pinned changed, expanded perhaps too
}

// Each entry replaces the timer and starts the delay afresh. A pointer that leaves after 150 ms
// resets it before hovered_ is ever set.
void FloatingRailState::pointerEntered() {
    hoverTimer_ = timers_.singleShot(hoverDelay, [this] {
        hoverTimer_.reset();
        setExpanded({.hovered = true});
    });
}

void FloatingRailState::pointerLeft() {
    hoverTimer_.reset();
    setExpanded({.hovered = false});
}

void FloatingRailState::setFocused(bool focused) {
    if (focused == focused_) return;
    setExpanded({.focused = focused});
}

void FloatingRailState::collapse() {
    hoverTimer_.reset();
    // Clearing openedByToggle_ together with the others lets settle() end editing for a
    // toggle-opened rail too, unless it is pinned.
    setExpanded({.hovered = false, .focused = false, .openedByToggle = false});
}

void FloatingRailState::toggle() {
    if (expanded()) {
        if (pinned_) {
            // The stored flag follows; the rail collapses now.
            pinned_ = false;
            if (hooks_.togglePinned) hooks_.togglePinned();
        }
        collapse();
    } else {
        setExpanded({.openedByToggle = true});
    }
}

void FloatingRailState::navigated() {
    if (!pinned_) collapse();
}

}  // namespace tavro
