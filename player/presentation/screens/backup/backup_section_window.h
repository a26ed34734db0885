#pragma once

// The backup card alone in a window over a controller: 640 wide at its own
// height on the app's dark page colour, as the card tests show and shoot it.
#include "player/core/backup/backup_controller.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/style/style.h"
#include "tests/support/quick_find.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>
#include <vector>

namespace tavro::test {

class BackupSectionWindow {
public:
    // `overrides`: more of the container's providers (a Google sign-in, say).
    explicit BackupSectionWindow(std::shared_ptr<BackupController> controller, std::vector<Override> overrides = {})
        : container_(withController(std::move(controller), std::move(overrides))) {
        installAppStyle(engine_);
        AppTexts::install(engine_);
        ProviderScope::attach(engine_, container_);
        view.setColor(QColor(0x0c, 0x0c, 0x0c));
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(backupScreenUrl("BackupSection.qml"));
        if (view.status() != QQuickView::Ready) return;
        view.rootObject()->setWidth(640);
        view.show();
    }

    // The first load error, empty when the card loaded.
    std::string error() const { return view.errors().value(0).toString().toStdString(); }
    bool shown(const char* key) {
        QQuickItem* item = findQuickItem(view.contentItem(), QString::fromLatin1(key));
        return item && isShownOnScreen(item);
    }

    // Clicks the middle of the shown item named `key`; false until the whole
    // item shows inside the window (which follows the card's height a moment
    // later: an item at its lower edge has its middle rounded out of it).
    bool click(const char* key) {
        QQuickItem* item = findQuickItem(view.contentItem(), QString::fromLatin1(key));
        if (!item || !isShownOnScreen(item)) return false;
        const QRectF bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!QRectF(QPointF(0, 0), QSizeF(view.size())).contains(bounds)) return false;
        const QPointF middle = bounds.center();
        QTest::mouseClick(&view, Qt::LeftButton, {}, middle.toPoint());
        return true;
    }

private:
    static std::vector<Override> withController(std::shared_ptr<BackupController> controller,
                                                std::vector<Override> overrides) {
        overrides.push_back(backupControllerProvider.overrideWithValue(std::move(controller)));
        return overrides;
    }
    ProviderContainer container_;
    QQmlEngine engine_;

public:
    QQuickView view{&engine_, nullptr};
};

}  // namespace tavro::test
