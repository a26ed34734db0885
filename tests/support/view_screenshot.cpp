/*
 * Creates a QML snippet in a window of its own, finds its items by objectName and turns the window
 * into a PNG. When creation fails, the constructor returns early with the error text set, root()
 * null and the window not shown, so a test checks errors() first. Waiting spins the event loop,
 * which is what lets bindings, animations and rendering go on between the steps.
 */
#include "tests/support/view_screenshot.h"

#include "tests/support/run_task.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>

#include <set>

namespace tavro::test {

ViewShot::ViewShot(QQmlEngine& engine, const QByteArray& qml, QSize size) : window_(std::make_unique<QQuickWindow>()) {
    window_->resize(size);
    window_->setColor(QColor(0x0f, 0x12, 0x16));
    QQmlComponent component(&engine);
    // The snippet lives in memory only; this URL is its base, against which relative imports and
    // file names in it resolve.
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/Shot.qml")));
    QObject* object = component.create();
    if (!object) {
        errors_ = component.errorString();
        return;
    }
    root_ = qobject_cast<QQuickItem*>(object);
    root_->setParentItem(window_->contentItem());
    root_->setSize(QSizeF(size));
    window_->show();
}

// The root goes while its window still exists, as window_ is destroyed after this body. After a
// failed creation root_ is null and the delete does nothing.
ViewShot::~ViewShot() { delete root_; }

QQuickItem* ViewShot::shown(const QString& objectName) const {
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (!item || !item->isVisible()) return nullptr;
        if (item->objectName() == objectName && item->width() > 0 && item->height() > 0 && item->opacity() > 0) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (auto* found = find(child)) return found;
        }
        return nullptr;
    };
    return find(window_->contentItem());
}

bool ViewShot::settle(const std::function<bool()>& done, int ms) const {
    return spinUntil(done, std::chrono::milliseconds(ms));
}

QImage ViewShot::grab(const QString& name) const {
    spinUntil([] { return false; }, std::chrono::milliseconds(300));  // animations end
    QImage image = window_->grabWindow();
    const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

bool notBlank(const QImage& image) {
    if (image.isNull()) return false;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    return colours.size() > 8;
}

}  // namespace tavro::test
