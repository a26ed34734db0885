#pragma once

// The PIN set-up dialog: the PIN twice on one pad; a mismatch starts over,
// a match closes the dialog with the PIN.
#include "player/presentation/widgets/browse/pin_pad_model.h"

#include <QObject>

#include <optional>

namespace tavro {

class PinSetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(tavro::PinPadModel* pad READ pad CONSTANT)

public:
    explicit PinSetupModel(QObject* parent = nullptr);

    QString title() const;
    PinPadModel* pad() const { return pad_; }
    // Back to the first entry, nothing typed: the dialog opened again.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();
    void chosen(const QString& pin);

private:
    std::optional<QString> firstPin_;
    PinPadModel* pad_;
};

}  // namespace tavro
