#pragma once

// The S3 providers the add-S3 screen offers, the endpoint each one implies,
// and the reading of an endpoint typed by hand. The providers' public domains
// are settings of the build (TAVRO_S3_DOMAIN_*).
#include "player/core/sources/files/backend/s3_location.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tavro {

enum class S3Preset { aws, backblazeB2, cloudflareR2, wasabi, other };
TAVRO_ENUM_NAMES(S3Preset, "aws", "backblazeB2", "cloudflareR2", "wasabi", "other");

// The public S3 domain of a preset ("" for other).
QString s3PresetDomain(S3Preset preset);
// "us-east-1", none (Backblaze: the user types it), "auto", "us-east-1", "us-east-1".
std::optional<QString> s3PresetDefaultRegion(S3Preset preset);
// The endpoint of a preset from the typed account id and region; none when
// the region (or, for R2, the account id) is not one host label, and always
// for other.
std::optional<QUrl> s3PresetEndpointFor(S3Preset preset, const QString& accountId, const QString& region);
// A typed endpoint: https:// is assumed; only http or https, a host, no path
// but "/", no query, fragment or user info.
std::optional<QUrl> parseS3Endpoint(const QString& text);

}  // namespace tavro
