#pragma once

// The media-info sheet of one item: its files (versions) and, for the chosen
// one, the file block and the video, audio and subtitle sections as the sheet
// lists them. Missing values are left out of their lines.
//
//   MediaInfoModel { sourceId: ...; kind: "movie"; itemId: ... }
//   // state: "loading", "error", "content"; `sections` of the chosen file
#include "player/domain/media_track.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

class MediaInfoModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY changed)
    Q_PROPERTY(int selected READ selected WRITE select NOTIFY changed)
    Q_PROPERTY(QVariantList versions READ versions NOTIFY changed)
    Q_PROPERTY(QVariantMap file READ file NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool streamsPending READ streamsPending NOTIFY changed)

public:
    explicit MediaInfoModel(QObject* parent = nullptr);

    QString sourceId() const { return item_.sourceId.value; }
    void setSourceId(const QString& id);
    QString kind() const { return toName(item_.kind); }
    void setKind(const QString& kind);
    QString itemId() const { return item_.id; }
    void setItemId(const QString& id);

    QString state() const { return state_; }
    QString errorText() const { return errorText_; }
    int fileCount() const { return static_cast<int>(files_.size()); }
    // Clamped to the files there are (a refetch may bring fewer).
    int selected() const;
    void select(int index);
    QVariantList versions() const;
    QVariantMap file() const;
    QVariantList sections() const;
    bool streamsPending() const;

    Q_INVOKABLE void retry();

    // The sheet over a fixed list (tests, the gallery).
    void setFiles(std::vector<MediaFileInfo> files);
    void startWith(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override;

    // "FILE", "VIDEO · 2": a pinned section header's text.
    static QString sectionHeader(const QString& label, int count);

Q_SIGNALS:
    void changed();

private:
    void start();
    const MediaFileInfo* current() const;

    ProviderContainer* container_ = nullptr;
    ItemRef item_;
    bool started_ = false;
    QString state_ = QStringLiteral("loading");
    QString errorText_;
    std::vector<MediaFileInfo> files_;
    int selected_ = 0;
    ProviderSubscription<AsyncValue<std::vector<MediaFileInfo>>> sub_;
};

}  // namespace tavro
