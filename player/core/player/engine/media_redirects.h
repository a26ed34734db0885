#pragma once

// Where remote media really is, found before the engine opens it. The
// engine sends its header fields to whatever address a redirect names, goes
// from https down to http when told to, and takes a name as it finds it, so
// it is told to follow no redirect at all (see MpvPlayer::open). The
// application's own client follows them first (HEAD, hop by hop, the
// credentials sent to the first origin only, each target judged as all its
// redirects are: https stays https, and no host out there leads to this
// machine, by name or by address), and the engine is handed the address they
// end at with the fields that origin may have. A credential in the URL (a
// presigned URL, a session's token) is sent on the same terms as one in a
// header field. A later redirect (a seek's, a playlist segment's) then fails
// in the engine instead of being followed.
#include "player/core/player/engine/video_player.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tavro {

// Whether any of the fields carries a credential (the HTTP client's rule:
// Authorization, tokens, API keys, cookies ...).
bool carriesCredentials(const QMap<QString, QString>& headers);

struct ResolvedMedia {
    Media media;
    // Why the redirect `media` stops at was refused, when it was: the
    // engine is handed that hop and fails it.
    std::optional<QString> refusal;
    // The type its last answer named, when it answered.
    std::optional<QByteArray> contentType;
};

// `media` at the end of its redirects, with the fields allowed there: all of
// them on the first origin, none that carries a credential elsewhere. Media
// not over http(s) comes back as it is. A hop that fails (unreachable, a
// certificate refused) ends the search there: the engine meets the same
// failure and names it. A server that refuses HEAD (403, 405, 501: a URL
// signed for GET alone) is asked with a GET of its first byte.
QCoro::Task<ResolvedMedia> resolveRedirects(Media media);

}  // namespace tavro
