#pragma once

// The first library of a source, for the page a source opens on until its
// home screen exists: movies before shows, else the source's first library.
//
//   SourceRootViewModel { sourceId: page.sourceId }
//   // state: "loading", "empty", "error", "library" (then `libraryId`)
#include "player/domain/library.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <optional>
#include <vector>

namespace tavro {

class SourceRootViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString libraryId READ libraryId NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    explicit SourceRootViewModel(QObject* parent = nullptr);
    ~SourceRootViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString state() const;
    QString libraryId() const;
    QString errorText() const;

    Q_INVOKABLE void retry();

    // The library a source opens on, if it has any.
    static std::optional<Library> firstLibrary(const std::vector<Library>& libraries);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void start();

    ProviderContainer* container_ = nullptr;
    SourceId sourceId_;
    bool started_ = false;
    std::optional<AsyncValue<std::vector<Library>>> libraries_;
    ProviderSubscription<AsyncValue<std::vector<Library>>> librariesSub_;
};

}  // namespace tavro
