#pragma once

// A server address as typed on a sign-in or add-source screen.
#include <QString>
#include <QUrl>

#include <optional>

namespace tavro {

struct ParsedServerUrl {
    QString scheme;               // "http" or "https"
    QString host;
    std::optional<int> port;      // when given
    std::optional<QString> path;  // none when empty; one trailing "/" dropped

    QUrl toUrl() const;
};

// Trims, assumes "http://" when no "://" is given, and accepts only http and
// https with a host. The host comes back in lower case, a port equal to the
// scheme's default is dropped, and user information, query and fragment are
// not kept.
std::optional<ParsedServerUrl> parseServerUrl(const QString& typed);

}  // namespace tavro
