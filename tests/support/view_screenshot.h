#pragma once

// Screenshots of Qt Quick views in tests: a QML snippet rendered offscreen at
// a size, saved as PNG, with checks that the image is not blank and that the
// items a user should see are there by their objectName.
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace tavro::test {

class ViewShot {
public:
    // Creates `qml` (a component's text) in a window of `size` on `engine`.
    ViewShot(QQmlEngine& engine, const QByteArray& qml, QSize size);
    ~ViewShot();

    QQuickItem* root() const { return root_; }
    QQuickWindow* window() const { return window_.get(); }
    QString errors() const { return errors_; }
    // The item of that objectName, visible with a size, inside the window.
    QQuickItem* shown(const QString& objectName) const;
    // Spins the loop until `done` holds (default 5 s).
    bool settle(const std::function<bool()>& done, int ms = 5000) const;
    // Grabs the window and writes it to <build>/screenshots/<name>.png.
    QImage grab(const QString& name) const;

private:
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
    QString errors_;
};

// More than a handful of colours over the whole image.
bool notBlank(const QImage& image);

}  // namespace tavro::test
