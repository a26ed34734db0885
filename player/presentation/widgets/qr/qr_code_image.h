#pragma once

// A text drawn as a QR code: black modules on white, the symbol as large as
// whole pixels per module allow, centred, with at least two light modules
// around it (the tile it sits on adds the rest of the quiet zone). A text too
// long for any version draws white only.
#include "player/foundation/qr/qr_encoder.h"

#include <QQuickPaintedItem>

#include <optional>

namespace tavro {

class QrCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // 0 while there is no symbol (empty or too long a text).
    Q_PROPERTY(int version READ version NOTIFY textChanged)
public:
    static constexpr int kMargin = 2;

    explicit QrCodeImage(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int version() const { return code_ ? code_->version() : 0; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
    std::optional<QrCode> code_;
};

void registerQrQmlTypes();

}  // namespace tavro
