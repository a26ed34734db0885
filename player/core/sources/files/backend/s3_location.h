#pragma once

// Where an S3 file source lives: one key prefix of one bucket on an
// S3-compatible store, and its stored form, the connection URI
// "s3+https://host[:port]/<bucket>/<prefix segments>/?region=<r>&style=<s>".
#include "player/domain/enum_names.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace tavro {

// How the bucket is addressed: first path segment, or first host label.
enum class S3Style { path, vhost };
TAVRO_ENUM_NAMES(S3Style, "path", "vhost");

// Ordered query of a request: pairs in the order given.
using S3Query = std::vector<std::pair<QString, QString>>;

struct S3Location {
    QUrl endpoint;   // scheme, host and (explicit) port only
    QString bucket;
    QString prefix;  // empty, or segments each ending with "/"
    QString region;
    S3Style style = S3Style::vhost;

    static std::optional<S3Location> fromConnectionUri(const QUrl& uri);
    QUrl toConnectionUri() const;

    // The endpoint host, with ":" and the port when the endpoint names a port
    // other than its scheme's default.
    QString displayHost() const;
    QUrl bucketUri(const S3Query& query = {}) const;
    QUrl objectUri(const QString& key) const;

    friend bool operator==(const S3Location&, const S3Location&) = default;

    // Exposed for tests.
    QString _host() const;
    QString _origin() const;
    QString _bucketPath() const;
};

// The port of `url` when it names one that is not its scheme's default
// (443 for https, 80 for http); none otherwise.
std::optional<int> nonDefaultPort(const QUrl& url);

}  // namespace tavro
