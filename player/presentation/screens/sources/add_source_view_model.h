#pragma once

// The add-source chooser: every kind of source that can be added, and the
// route each one leads to.
#include "player/core/sources/source_selection.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>

namespace tavro {

class AddSourceViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // An own-server account exists: the first row offers adding a shared one.
    Q_PROPERTY(bool hasTavro READ hasTavro NOTIFY changed)
    Q_PROPERTY(bool localFoldersSupported READ localFolders CONSTANT)
    // The back arrow leads somewhere: a screen under the chooser, or, with a
    // source configured, the home page. On the very first start it leads
    // nowhere and is not shown.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    // Restoring a backup is offered only once its screen is built.
    Q_PROPERTY(bool restoreOffered READ restoreOffered CONSTANT)

public:
    explicit AddSourceViewModel(QObject* parent = nullptr) : QObject(parent) {}
    AddSourceViewModel(ProviderContainer& container, QObject* parent = nullptr);

    bool hasTavro() const { return hasTavro_.valueOr(false); }
    bool localFolders() const;
    bool canGoBack() const;
    bool restoreOffered() const;

    // Pushes the route of a row ("/sources/add/folder", ...).
    Q_INVOKABLE void open(const QString& location);

    // Leads through the unlock screen to every configured source.
    Q_INVOKABLE void showHidden();
    // Leaves the screen: back to the screen under it, else home.
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    void start();

    ProviderContainer* container_ = nullptr;
    ObservedValue<bool> hasTavro_;
    ObservedValue<SourceList> sources_;
};

}  // namespace tavro
