/*
 * Encodes a text as a QR code when it is set and paints the dark modules on a white ground. The
 * code is kept between paints, so resizing only computes a new module size.
 */
#include "player/presentation/widgets/qr/qr_code_image.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace tavro {

QrCodeImage::QrCodeImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    // The fill supplies the light modules and the margin; paint adds only the dark squares.
    setFillColor(Qt::white);
}

void QrCodeImage::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // An empty text, or one that yields no code, leaves the item plain white.
    code_ = text.isEmpty() ? std::nullopt : QrCode::encode(text.toUtf8());
    update();
    Q_EMIT textChanged();
}

void QrCodeImage::paint(QPainter* painter) {
    if (!code_) return;
    const int modules = code_->size() + 2 * kMargin;
    const qreal side = std::min(width(), height());
    // Whole device pixels per module keep every module edge sharp.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // For 33 modules on a side of 100 at ratio 2, 200 / 33 is floored to 6 device pixels, a unit
    // of 3. It never falls below one device pixel.
    const qreal unit = std::max(1.0, std::floor(side * dpr / modules)) / dpr;
    const qreal left = std::round((width() - unit * code_->size()) / 2 * dpr) / dpr;
    const qreal top = std::round((height() - unit * code_->size()) / 2 * dpr) / dpr;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < code_->size(); ++y) {
        for (int x = 0; x < code_->size(); ++x) {
            if (code_->dark(x, y)) painter->drawRect(QRectF(left + x * unit, top + y * unit, unit, unit));
        }
    }
}

void registerQrQmlTypes() {
    static const bool registered = [] {
        qmlRegisterType<QrCodeImage>("Tavro.Qr", 1, 0, "QrCodeImage");
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
