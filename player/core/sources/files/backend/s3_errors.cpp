/*
 * Turns what went wrong in an S3 exchange into a BackendFailure with a kind, a text for the user
 * and, where advice depends on it, a code and a hint. An HTTP answer goes through `s3Failure`,
 * which reads the error code from the XML body and falls back on the status; an exception goes
 * through `s3TransportFailure`. The functions share no state, but the order of the checks in
 * `s3Failure` decides which failure is reported.
 */
#include "player/core/sources/files/backend/s3_errors.h"

#include "player/core/sources/files/backend/xml_tree.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/http/http_failure.h"

#include <QRegularExpression>

namespace tavro {

namespace {

// Searches depth first, the element itself included, and returns the first match in document
// order. The pointer refers into the tree passed in and is valid no longer than that tree.
const XmlElement* findFirst(const XmlElement& element, const QString& name) {
    if (element.localName == name) return &element;
    for (const XmlElement& child : element.children)
        if (const XmlElement* found = findFirst(child, name)) return found;
    return nullptr;
}

}  // namespace

std::optional<QString> _xmlText(const QString& body, const QString& name) {
    // `found` below points into this parse result, so it must live until the text has been copied
    // out.
    const XmlParse parsed = parseXml(body.toUtf8());
    if (!parsed.root) return std::nullopt;
    const XmlElement* found = findFirst(*parsed.root, name);
    if (!found) return std::nullopt;
    const QString text = found->allText().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The first matching rule wins, with specific codes ahead of the bare statuses they may arrive
// with. An empty or unreadable body leaves `code` unset, and the status alone decides.
BackendFailure s3Failure(bool listing, const QString& body, const QString& bucket, const QString& displayHost,
                         const std::optional<QString>& regionHeader, int status) {
    const std::optional<QString> code = _xmlText(body, QStringLiteral("Code"));
    const QString where = displayHost + u'/' + bucket;
    const auto is = [&code](const char* name) { return code && *code == QLatin1String(name); };
    using K = BackendFailureKind;

    // Has to come before the 403 rule: a skewed clock answered with 403 would otherwise be
    // reported as a denied listing, and the user would look at permissions instead of the clock.
    if (is("RequestTimeTooSkewed"))
        return BackendFailure(K::unauthorized,
                              QStringLiteral("S3 rejected the request time at ") + displayHost + QStringLiteral(" (clock skew)"),
                              QStringLiteral("RequestTimeTooSkewed"));
    if (is("InvalidAccessKeyId") || is("SignatureDoesNotMatch"))
        return BackendFailure(K::unauthorized, QStringLiteral("S3 rejected the access keys for ") + where,
                              QStringLiteral("BadKeys"));
    if (status == 403 || is("AccessDenied")) {
        // A denied listing puts the whole source in doubt, so it counts as unauthorized. A denied
        // object is a lost permission and carries no code.
        if (listing)
            return BackendFailure(K::unauthorized, QStringLiteral("S3 denied listing bucket ") + where,
                                  QStringLiteral("CannotList"));
        return BackendFailure(K::permissionLost, QStringLiteral("S3 denied access to ") + where);
    }
    // Checked before the plain 404 so that a missing bucket is told apart from a missing object.
    if (is("NoSuchBucket"))
        return BackendFailure(K::notFound,
                              QStringLiteral("Bucket ") + bucket + QStringLiteral(" does not exist at ") + displayHost,
                              QStringLiteral("NoSuchBucket"), bucket);
    if (status == 301 || is("PermanentRedirect") || is("AuthorizationHeaderMalformed") ||
        is("IllegalLocationConstraintException")) {
        // The region in the body takes precedence over the header. A 301 with an empty body and
        // the header "eu-west-1" gives the hint "eu-west-1"; with neither, the hint stays unset.
        std::optional<QString> hint = _xmlText(body, QStringLiteral("Region"));
        if (!hint) hint = regionHeader;
        return BackendFailure(K::unreachable, QStringLiteral("Bucket ") + where + QStringLiteral(" is in a different region"),
                              QStringLiteral("WrongRegion"), hint, status);
    }
    if (status == 404) return BackendFailure(K::notFound, QStringLiteral("Not found in ") + where);
    return BackendFailure(K::unreachable, QStringLiteral("S3 at ") + displayHost + QStringLiteral(" answered ") +
                                              QString::number(status),
                          std::nullopt, std::nullopt, status);
}

// `error` must hold an exception, as rethrowing a null pointer is undefined. Rethrowing is how the
// stored exception's type is recovered.
BackendFailure s3TransportFailure(std::exception_ptr error, const QString& displayHost) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        switch (failure.kind()) {
        case HttpFailureKind::untrustedCertificate:
            return untrustedCertificateFailure(QStringLiteral("The certificate of ") + displayHost +
                                               QStringLiteral(" is not trusted"));
        case HttpFailureKind::tls:
            return insecureConnectionFailure(QStringLiteral("Could not establish a secure connection to ") + displayHost,
                                             displayHost);
        case HttpFailureKind::timeout:
            return BackendFailure::unreachable(QStringLiteral("Timed out talking to ") + displayHost);
        default:
            return BackendFailure::unreachable(QStringLiteral("Could not reach ") + displayHost);
        }
    } catch (const TimeoutError&) {
        // Same text as for the HTTP client's own time-out, so the message does not depend on which
        // layer gave up first.
        return BackendFailure::unreachable(QStringLiteral("Timed out talking to ") + displayHost);
    } catch (...) {
        return BackendFailure::unreachable(QStringLiteral("Request to ") + displayHost + QStringLiteral(" failed"));
    }
}

QString redactS3Url(const QString& url) {
    const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    // A URL with neither mark is returned whole.
    return cut < 0 ? url : url.left(cut);
}

}  // namespace tavro
