#pragma once

// The cast controls' states for the gallery ("/debug/gallery?section=cast"):
// each bar state, picker state, the subtitle rows and the cast icon's looks,
// worked out by the same functions the live controls use from scripted
// sessions and devices.
#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace tavro {

class CastGalleryStates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each: {label, view} for CastMiniController.preview.
    Q_PROPERTY(QVariantList bars READ bars CONSTANT)
    // Each: {label, view} for CastDevicePickerContent.view.
    Q_PROPERTY(QVariantList pickers READ pickers CONSTANT)
    Q_PROPERTY(QVariantList subtitleRows READ subtitleRows CONSTANT)
    // Each: {label, colour, active, connecting, tooltip} for CastButton.preview.
    Q_PROPERTY(QVariantList buttons READ buttons CONSTANT)
public:
    explicit CastGalleryStates(QObject* parent = nullptr);
    QVariantList bars() const { return bars_; }
    QVariantList pickers() const { return pickers_; }
    QVariantList subtitleRows() const { return subtitleRows_; }
    QVariantList buttons() const { return buttons_; }

private:
    QVariantList bars_, pickers_, subtitleRows_, buttons_;
};

}  // namespace tavro
