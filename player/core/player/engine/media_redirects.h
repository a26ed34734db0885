#pragma once

// Where media that carries credentials really is, found before the engine
// opens it. The engine sends its header fields to whatever address a
// redirect names, and nothing in it keeps them to one origin. So for media
// whose header fields hold credentials the application's own client follows
// the redirects first (HEAD, hop by hop, the credentials sent to the first
// origin only, as it does for all its requests), and the engine is handed
// the address they end at with the fields that origin may have. Told to
// follow no redirect itself while it holds credentials (see MpvPlayer::open),
// the engine fails a later one (a seek's, a playlist segment's) instead of
// carrying them along.
#include "player/core/player/engine/video_player.h"

#include <QCoro/QCoroTask>

namespace tavro {

// Whether any of the fields carries a credential (the HTTP client's rule:
// Authorization, tokens, API keys, cookies ...).
bool carriesCredentials(const QMap<QString, QString>& headers);

// `media` at the end of its redirects, with the fields allowed there: all of
// them on the first origin, none that carries a credential elsewhere. Media
// without credentials, or not over http(s), comes back as it is. A hop that
// fails (unreachable, a certificate refused, a redirect the client refuses)
// ends the search there: the engine meets the same failure and names it.
QCoro::Task<Media> resolveRedirects(Media media);

}  // namespace tavro
