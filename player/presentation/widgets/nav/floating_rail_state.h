#pragma once

// The floating rail's expansion: it expands after the pointer has rested on
// it for 200 ms, while keyboard focus is inside, after its toggle, or for
// good while pinned; leaving collapses a hover-expanded rail at once. A rail
// that collapses (and was not opened by its toggle) ends sidebar editing.
#include "player/foundation/async/clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tavro {

class FloatingRailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY expandedChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY expandedChanged)
    Q_PROPERTY(bool focused READ focused NOTIFY expandedChanged)
    Q_PROPERTY(bool openedByToggle READ openedByToggle NOTIFY expandedChanged)
public:
    static constexpr std::chrono::milliseconds hoverDelay{200};

    struct Hooks {
        // Flips the pinned state (and stores it).
        std::function<void()> togglePinned;
        // Ends sidebar editing.
        std::function<void()> exitEditing;
    };

    explicit FloatingRailState(Hooks hooks, TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);
    ~FloatingRailState() override;

    bool expanded() const { return pinned_ || hovered_ || focused_ || openedByToggle_; }
    bool pinned() const { return pinned_; }
    bool hovered() const { return hovered_; }
    bool focused() const { return focused_; }
    bool openedByToggle() const { return openedByToggle_; }

    // The pinned state as the store holds it (from one known value to another).
    void setPinned(bool pinned);

    Q_INVOKABLE void pointerEntered();
    Q_INVOKABLE void pointerLeft();
    Q_INVOKABLE void setFocused(bool focused);
    Q_INVOKABLE void collapse();
    // The footer's toggle: an expanded rail collapses (unpinning first), a
    // collapsed one opens.
    Q_INVOKABLE void toggle();
    // A row was chosen: an unpinned rail collapses.
    Q_INVOKABLE void navigated();
    // Sidebar editing ended; true when focus should go to the edit button.
    Q_INVOKABLE bool editingEnded() const { return focused_; }

Q_SIGNALS:
    void expandedChanged();

private:
    struct Change {
        std::optional<bool> hovered, focused, openedByToggle;
    };
    void setExpanded(Change change);
    void settle(bool wasExpanded);

    Hooks hooks_;
    TimerFactory& timers_;
    std::unique_ptr<Timer> hoverTimer_;
    bool pinned_ = false;
    bool hovered_ = false;
    bool focused_ = false;
    bool openedByToggle_ = false;
};

}  // namespace tavro
