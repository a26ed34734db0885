#pragma once

// View models of the bottom bar and the host's own navigation views.
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/foundation/state/observed_value.h"
#include "player/core/sources/source_selection.h"
#include "player/presentation/widgets/nav/source_nav_entries.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

namespace tavro {

// The entries of the app's bottom bar and of its library sheet for a location.
class BottomNavModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    // {id, key, label, icon, selectedIcon, route, selected, settings}
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    // {id, key, label, icon, route}
    Q_PROPERTY(QVariantList libraryItems READ libraryItems NOTIFY changed)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    QVariantList items() const { return items_; }
    QVariantList libraryItems() const { return library_; }
    Q_INVOKABLE bool compactFor(double width) const;

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<std::vector<SourceNavEntry>> entries_;
    QVariantList items_, library_;
};

// The host's sidebar (wide layout, host mode sidebar) or tab bar (compact
// layout with a host mode): publishes the model, the selection and the
// visibility after each frame it is built in, and turns the host's choices
// into navigation. Commands it cannot run itself (the source picker, the
// filter editor, the edit sheet) are handed to the view as signals.
class NativeNavModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    // "sidebar" or "tabs".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY locationChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY locationChanged)
    // The host tab bar's height once reported, else -1.
    Q_PROPERTY(double barHeight READ barHeight NOTIFY barHeightChanged)
    Q_PROPERTY(double leadingInset READ leadingInset NOTIFY barHeightChanged)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    QString kind() const { return kind_; }
    void setKind(const QString& kind);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    double barHeight() const { return barHeight_; }
    double leadingInset() const;

    // Publishes what the host shows (the view calls it after the frame).
    Q_INVOKABLE void publish();
    // The view leaves: the host hides its chrome.
    Q_INVOKABLE void hideHostChrome();

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);
    void handleEvent(const NativeTabBarEvent& event);

Q_SIGNALS:
    void locationChanged();
    // The entries changed: publish again after the next frame.
    void contentChanged();
    void barHeightChanged();
    void navigate(const QString& location);
    void sourceHeaderChosen();
    void newFilterChosen();
    void editSidebarChosen();

private:
    std::vector<SourceNavEntry> entries() const;
    ProviderContainer* container_ = nullptr;
    std::shared_ptr<NativeTabBarChannel> channel_;
    QMetaObject::Connection events_;
    QString location_ = QStringLiteral("/");
    QString kind_ = QStringLiteral("sidebar");
    bool visible_ = true;
    double barHeight_ = -1;
    ObservedValue<std::optional<NativeInsets>> insets_;
    ObservedValue<std::vector<SourceNavEntry>> entries_;
    ObservedValue<SourceList> switchable_;
};

}  // namespace tavro
