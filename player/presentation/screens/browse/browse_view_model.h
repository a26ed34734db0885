#pragma once

// What the view models of the browse pages share: the provider container
// (the QML engine's, read when QML creates the view model, or given by a C++
// caller), one start once the page's properties are set, the `changed` and
// `pushRequested` signals, and the flag that a view model's coroutines check
// after an await (false once it has gone).
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <memory>

namespace tavro {

class BrowseViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    ~BrowseViewModel() override;

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // A location to push over this page.
    void pushRequested(const QString& location);

protected:
    explicit BrowseViewModel(QObject* parent = nullptr, ProviderContainer* container = nullptr);

    // Starts following what the page shows; called when QML has set the
    // properties (or by the C++ constructor), does nothing after the first
    // time or while what it needs is missing.
    virtual void start() = 0;

    ProviderContainer* container_ = nullptr;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
