#pragma once

// How the app shell's source switcher opens the Plex Home sheet: the opener
// it reads (plexHomeOpenerProvider) hands the account here, the sheet host
// placed in the shell opens the sheet, and a switch made there reaches the
// switcher's callback.
#include "player/domain/source_account_record.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tavro {

class PlexHomeRequests : public QObject {
    Q_OBJECT
public:
    static PlexHomeRequests* instance();

    void request(const ProviderAccount& account, std::optional<QString> serverId,
                 std::function<void(SourceId)> switched);
    // The sheet switched the account to `sourceId`.
    Q_INVOKABLE void finish(const QString& sourceId);

Q_SIGNALS:
    void openRequested(const QString& accountId, const QString& serverId);

private:
    std::function<void(SourceId)> pending_;
};

// The opener over PlexHomeRequests, for plexHomeOpenerProvider.
std::function<void(const ProviderAccount&, std::optional<QString>, std::function<void(SourceId)>)> plexHomeSheetOpener();

}  // namespace tavro
