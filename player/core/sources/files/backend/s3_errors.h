#pragma once

// S3 error answers and transport errors as backend failures. The `code`s set
// here ("RequestTimeTooSkewed", "BadKeys", "CannotList", "NoSuchBucket",
// "WrongRegion", "Tls", kUntrustedCertificateCode) are what the add-S3 screen
// turns into advice.
#include "player/core/sources/files/backend/file_system_backend.h"

#include <QString>

#include <exception>
#include <optional>

namespace tavro {

// The failure of an S3 answer with a status outside 2xx. `listing` tells a
// bucket listing from an object request.
BackendFailure s3Failure(bool listing, const QString& body, const QString& bucket, const QString& displayHost,
                         const std::optional<QString>& regionHeader, int status);

// Always BackendUnreachable: a certificate not trusted
// (kUntrustedCertificateCode), another TLS failure ("Tls"), time-out, socket
// or client error.
BackendFailure s3TransportFailure(std::exception_ptr error, const QString& displayHost);

// The trimmed text of the first element of that local name anywhere in the
// document; none when the body is not XML, has no such element or the text
// is empty.
std::optional<QString> _xmlText(const QString& body, const QString& name);

// A URL as logs may name it: cut before the first "?" or "#".
QString redactS3Url(const QString& url);

}  // namespace tavro
