#pragma once

// The floating rail's state for its view: the expansion rules of
// FloatingRailState wired to the pinned flag and the sidebar's edit mode.
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/nav/floating_rail_state.h"

#include <QObject>
#include <QQmlParserStatus>

#include <memory>

namespace tavro {

class FloatingRailModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
public:
    bool expanded() const { return state_ && state_->expanded(); }
    bool pinned() const { return state_ && state_->pinned(); }
    bool editing() const { return editing_.valueOr(false); }

    Q_INVOKABLE void pointerEntered() { state_->pointerEntered(); }
    Q_INVOKABLE void pointerLeft() { state_->pointerLeft(); }
    Q_INVOKABLE void setFocused(bool focused) { state_->setFocused(focused); }
    Q_INVOKABLE void collapse() { state_->collapse(); }
    Q_INVOKABLE void toggle() { state_->toggle(); }
    Q_INVOKABLE void navigated() { state_->navigated(); }
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void toggleEditing();

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container, TimerFactory& timers);

Q_SIGNALS:
    void changed();
    void editingChanged();
    // Editing ended while focus was inside: the edit button takes focus.
    void focusEditButton();

private:
    void onEditing();
    ProviderContainer* container_ = nullptr;
    std::unique_ptr<FloatingRailState> state_;
    ObservedValue<bool> pinnedValue_;
    ObservedValue<bool> editing_;
    bool wasEditing_ = false;
};

}  // namespace tavro
