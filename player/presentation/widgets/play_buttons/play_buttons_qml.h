#pragma once

// The play buttons' rules as QML sees them.
#include <QObject>
#include <QVariant>

namespace tavro {

class PlayButtonsMath : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // "none", "pill" or "dot" for a watch status (absent fields undefined).
    Q_INVOKABLE QString watchMark(const QVariant& watched, const QVariant& progress, const QVariant& unwatchedCount) const;
    // The percent to draw under artwork, or -1 for none.
    Q_INVOKABLE double watchProgress(const QVariant& watched, const QVariant& progress, const QVariant& unwatchedCount) const;
    // A percent as the filled share of the overlay, 0..1 (NaN as 0).
    Q_INVOKABLE double overlayFraction(double percent) const;
};

// Registers "Tavro.PlayButtons" 1.0: PlayButtonsMath, SmartPlayModel.
void registerPlayButtonsQmlTypes();

}  // namespace tavro
