/*
 * Builds the SOAP requests that drive a UPnP renderer, exchanges them over HTTP and picks single
 * values out of the XML answers. A builder returns a complete envelope, sendAction posts it and
 * returns the decoded answer text, and a parser function reduces that text to a state, a time or a
 * number. The builders and parsers keep no state between calls. The client's requests share one
 * cancellation object, so a single close reaches them all. Failures leave as exceptions, which
 * timedOut and unanswered later sort by type, while missing or malformed answer values mostly
 * become defaults.
 */
#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/cast_device.h"
#include "packages/beamlane/src/protocols/dlna/dlna_device.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include "player/foundation/http/http_failure.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace beamlane {

namespace DlnaSoapBuilder {

namespace {

const QString kSoapEnvelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kSoapEncoding = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// Inserts content as it stands, so callers escape plain text first and pass ready-made XML
// unchanged. Both values go into one arg call, so a percent sequence inside content, such as %20
// in a URL, is not taken for a placeholder.
QString element(const char* name, const QString& content) {
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), content);
}

QString avTransport(const char* action, const QString& arguments) {
    return wrapSoap(QString::fromLatin1(upnp::kAvTransport), QString::fromLatin1(action), arguments);
}

// Already wrapped as XML, so builders can put it straight in front of their other arguments.
const QString kInstance = QStringLiteral("<InstanceID>0</InstanceID>");

}  // namespace

// The arguments must already be XML. All five values are filled in a single arg call; chained
// calls would search the inserted text again and could replace percent escapes of a media URL.
QString wrapSoap(const QString& serviceType, const QString& action, const QString& arguments) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"%1\" s:encodingStyle=\"%2\"><s:Body>"
                          "<u:%3 xmlns:u=\"%4\">%5</u:%3></s:Body></s:Envelope>")
        .arg(kSoapEnvelope, kSoapEncoding, action, serviceType, arguments);
}

QString escapeXml(const QString& text) {
    QString out = text;
    // The ampersand has to go first: replaced later, it would also hit the entities made below,
    // turning "<" into "&amp;lt;" instead of "&lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

QString buildPlay() {
    // The text never varies, so it is built on the first call and the same string is returned
    // afterwards. This holds for the other builders without parameters too.
    static const QString text = avTransport("Play", kInstance + element("Speed", QStringLiteral("1")));
    return text;
}
QString buildPause() {
    static const QString text = avTransport("Pause", kInstance);
    return text;
}
QString buildStop() {
    static const QString text = avTransport("Stop", kInstance);
    return text;
}
QString buildGetTransportInfo() {
    static const QString text = avTransport("GetTransportInfo", kInstance);
    return text;
}
QString buildGetPositionInfo() {
    static const QString text = avTransport("GetPositionInfo", kInstance);
    return text;
}
QString buildGetVolume() {
    static const QString text = wrapSoap(QString::fromLatin1(upnp::kRenderingControl), QStringLiteral("GetVolume"),
                                         kInstance + element("Channel", QStringLiteral("Master")));
    return text;
}

QString buildSeek(std::chrono::milliseconds position) {
    return avTransport("Seek", kInstance + element("Unit", QStringLiteral("REL_TIME")) +
                                   element("Target", NetworkUtils::formatDuration(position)));
}

QString buildSetAVTransportURI(const QString& mediaUrl, const std::optional<QString>& duration,
                               const QString& protocolInfo, const QList<SubtitleVariant>& subtitles,
                               const std::optional<QString>& title) {
    const QString url = escapeXml(mediaUrl);
    QString didl = QStringLiteral(
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns:sec=\"http://www.sec.co.kr/\" xmlns:pv=\"http://www.pv.com/pvns/\">"
        "<item id=\"0\" parentID=\"0\" restricted=\"0\">");
    // Only a missing title falls back to "Media"; an empty one gives an empty element.
    didl += element("dc:title", title ? escapeXml(*title) : QStringLiteral("Media"));
    didl += element("upnp:class", QStringLiteral("object.item.videoItem"));
    didl += QStringLiteral("<res protocolInfo=\"") + protocolInfo + QLatin1Char('"');
    // Without a known duration the attribute is left out altogether, rather than sent as zero.
    if (duration) didl += QStringLiteral(" duration=\"") + *duration + QLatin1Char('"');
    didl += QLatin1Char('>') + url + QStringLiteral("</res>");
    // Each subtitle is announced twice with the same escaped URL: as a sec:CaptionInfoEx element
    // and as a further res resource of type text/<format>.
    for (const SubtitleVariant& subtitle : subtitles) {
        const QString v = escapeXml(subtitle.url);
        didl += QStringLiteral("<sec:CaptionInfoEx sec:type=\"%1\">%2</sec:CaptionInfoEx>").arg(subtitle.format, v);
        didl += QStringLiteral("<res protocolInfo=\"http-get:*:text/%1:*\">%2</res>").arg(subtitle.format, v);
    }
    didl += QStringLiteral("</item></DIDL-Lite>");
    // The DIDL-Lite document travels as the text of an element, so it is escaped as a whole, on
    // top of the escaping of its parts. A URL holding "a&b" reads "a&amp;b" in CurrentURI and
    // "a&amp;amp;b" in the metadata.
    return avTransport("SetAVTransportURI",
                       kInstance + element("CurrentURI", url) + element("CurrentURIMetaData", escapeXml(didl)));
}

}  // namespace DlnaSoapBuilder

namespace DlnaSoapParser {

std::optional<QString> extractElement(const QString& text, const QString& name) { return xmlElementText(text, name); }

std::chrono::milliseconds parseDuration(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // Also catches answers that are words instead of a time, such as NOT_IMPLEMENTED, which has
    // one part.
    if (parts.size() != 3) return std::chrono::milliseconds(0);
    auto number = [](const QString& part) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        // A part that is not a number, is negative or is too large counts as 0 while the others
        // still count. The upper bound keeps hours * 3600, and the later conversion to
        // milliseconds, within 64 bits.
        return ok && value >= 0 && value < 1'000'000'000 ? value : 0;
    };
    // The fraction of the seconds is cut off: "1:02:03.500" gives 3600 + 120 + 3 = 3723 seconds.
    const qint64 seconds = number(parts[0]) * 3600 + number(parts[1]) * 60 + number(parts[2].section(QLatin1Char('.'), 0, 0));
    return std::chrono::seconds(seconds);
}

QString parseTransportInfo(const QString& answer) {
    return extractElement(answer, QStringLiteral("CurrentTransportState")).value_or(QStringLiteral("UNKNOWN"));
}

PositionInfo parsePositionInfo(const QString& answer) {
    const QString zero = QStringLiteral("00:00:00");
    // Each value falls back to zero on its own, so a missing duration does not cost the position.
    return PositionInfo{parseDuration(extractElement(answer, QStringLiteral("RelTime")).value_or(zero)),
                        parseDuration(extractElement(answer, QStringLiteral("TrackDuration")).value_or(zero))};
}

int parseVolume(const QString& answer) {
    bool ok = false;
    const int volume = extractElement(answer, QStringLiteral("CurrentVolume")).value_or(QString()).toInt(&ok);
    return ok ? volume : 0;
}

std::optional<UpnpError> parseUpnpError(const QString& answer) {
    bool ok = false;
    const int code = extractElement(answer, QStringLiteral("errorCode")).value_or(QString()).toInt(&ok);
    // A numeric errorCode decides whether there is an error record at all; a description alone is
    // not enough.
    if (!ok) return std::nullopt;
    UpnpError error{code, extractElement(answer, QStringLiteral("errorDescription"))};
    // An empty description is treated as absent, so sendAction does not end its message with a
    // bare colon.
    if (error.errorDescription && error.errorDescription->isEmpty()) error.errorDescription.reset();
    return error;
}

}  // namespace DlnaSoapParser

namespace DlnaScpdParser {

std::optional<VolumeRange> volumeRange(const QString& scpd) {
    // The lazy group stops at the first closing tag, so each match holds one variable, and the dot
    // option lets it span lines.
    static const QRegularExpression block(QStringLiteral("<stateVariable\\b[^>]*>(.*?)</stateVariable>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    auto it = block.globalMatch(scpd);
    while (it.hasNext()) {
        const QString body = it.next().captured(1);
        if (DlnaSoapParser::extractElement(body, QStringLiteral("name")) != QStringLiteral("Volume")) continue;
        // The starting values make the minimum optional and the maximum required: an absent
        // minimum means 0, an absent maximum leaves maxOk false and yields no range.
        bool minOk = true;
        bool maxOk = false;
        const auto minimum = DlnaSoapParser::extractElement(body, QStringLiteral("minimum"));
        const auto maximum = DlnaSoapParser::extractElement(body, QStringLiteral("maximum"));
        const int min = minimum ? minimum->toInt(&minOk) : 0;
        const int max = maximum ? maximum->toInt(&maxOk) : 0;
        // The first variable named Volume settles the result; an unusable range ends the search
        // instead of trying later blocks.
        if (!minOk || !maxOk || min >= max) return std::nullopt;
        return VolumeRange{max, min};
    }
    return std::nullopt;
}

}  // namespace DlnaScpdParser

namespace {

// The body in the charset the answer names, Latin-1 when it names none.
QString decodeAnswer(const tavro::HttpClientResponse& response) {
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9_.:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString type = QString::fromLatin1(response.headers.value("Content-Type").value_or(QByteArray()));
    const QRegularExpressionMatch match = charset.match(type);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        // A charset name the decoder does not know falls through to Latin-1 as well.
        if (decoder.isValid()) return decoder.decode(response.body);
    }
    return QString::fromLatin1(response.body);
}

bool connectionLost(const tavro::HttpFailure& failure) {
    // The kind alone also covers connections that were never made, so the error name in the
    // message singles out one the remote side closed. The retry in sendAction depends on that
    // wording.
    return failure.kind() == tavro::HttpFailureKind::unreachable &&
           failure.message().contains(QLatin1String("RemoteHostClosedError"));
}

}  // namespace

QCoro::Task<tavro::HttpClientResponse> DlnaHttpClient::post(const QUrl& controlUrl, const QString& serviceType,
                                                            const QString& action, const QString& body) {
    tavro::HttpClientRequest request;
    request.method = "POST";
    request.url = controlUrl;
    request.headers.add("Content-Type", "text/xml; charset=\"utf-8\"");
    request.headers.add("SOAPAction", "\"" + serviceType.toUtf8() + "#" + action.toUtf8() + "\"");
    request.body = body.toUtf8();
    request.timeout = kActionLimit;
    // Error statuses must come back as responses, because sendAction reads the UPnP error from
    // their body.
    request.acceptAnyStatus = true;
    request.maxRedirects = 0;
    request.maxBodyBytes = kMaxBodyBytes;
    request.cancellation = cancellation_;
    try {
        co_return co_await http_.send(std::move(request));
    } catch (const tavro::HttpFailure& failure) {
        // Only a time-out leaves this handler, to be turned into DlnaTimeoutException below; other
        // failures pass on unchanged.
        if (failure.kind() != tavro::HttpFailureKind::timeout) throw;
    }
    throw DlnaTimeoutException(CastProtocol::dlna, QStringLiteral("DLNA SOAP %1 timed out after %2s").arg(action).arg(kActionLimit.count()));
}

// The parameters are taken by value so that they live in the coroutine frame while post, which
// holds references to them, is suspended.
QCoro::Task<QString> DlnaHttpClient::sendAction(QUrl controlUrl, QString serviceType, QString action, QString body) {
    static const QStringList polling = {"GetPositionInfo", "GetTransportInfo", "GetVolume"};
    if (!polling.contains(action)) BEAMLANE_DEBUG() << "DLNA: SOAP" << action << "request body:\n" + body;
    tavro::HttpClientResponse response;
    bool retry = false;
    try {
        response = co_await post(controlUrl, serviceType, action, body);
    } catch (const tavro::HttpFailure& failure) {
        if (!connectionLost(failure)) throw;
        BEAMLANE_DEBUG() << "DLNA: SOAP" << action << "lost the connection (" + failure.message() + ") \u2014 retrying once";
        // C++ allows no co_await inside a catch handler, so the handler only sets a flag and the
        // second post follows outside. A failure of that second post goes to the caller.
        retry = true;
    }
    if (retry) response = co_await post(controlUrl, serviceType, action, body);
    if (response.status < 400) co_return decodeAnswer(response);
    const QString text = decodeAnswer(response);
    BEAMLANE_DEBUG() << "DLNA: SOAP" << action << "failed: HTTP" << response.status;
    BEAMLANE_DEBUG() << "DLNA: SOAP error body:" << text;
    QString message = QStringLiteral("DLNA SOAP %1 error: HTTP %2").arg(action).arg(response.status);
    const std::optional<UpnpError> error = DlnaSoapParser::parseUpnpError(text);
    // With errorCode 701 and a description, a Play answered with 500 reads "DLNA SOAP Play error:
    // HTTP 500 — UPnPError 701: " and then the description. Without a UPnP error the message ends
    // after the status.
    if (error) {
        message += QStringLiteral(" \u2014 UPnPError ") + QString::number(error->errorCode);
        if (error->errorDescription) message += QStringLiteral(": ") + *error->errorDescription;
    }
    throw DlnaSoapFault(message, response.status, error);
}

// Rethrows the stored exception to find its type, so failure must not be null. Both forms of
// time-out count: the one post converts and the plain HttpFailure that fetchText lets through.
bool DlnaHttpClient::timedOut(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DlnaTimeoutException&) {
        return true;
    } catch (const tavro::HttpFailure& e) {
        return e.kind() == tavro::HttpFailureKind::timeout;
    } catch (...) {
    }
    return false;
}

bool DlnaHttpClient::unanswered(const std::exception_ptr& failure) {
    if (timedOut(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const tavro::HttpFailure& e) {
        // A failure that carries an HTTP status does not count as unanswered.
        return e.kind() == tavro::HttpFailureKind::unreachable && e.status() == 0;
    } catch (...) {
    }
    return false;
}

QCoro::Task<QString> DlnaHttpClient::fetchText(QUrl url) {
    tavro::HttpClientRequest request;
    request.url = url;
    request.timeout = kFetchLimit;
    request.acceptAnyStatus = true;
    request.maxRedirects = 0;
    request.maxBodyBytes = kMaxBodyBytes;
    request.cancellation = cancellation_;
    const tavro::HttpClientResponse response = co_await http_.send(std::move(request));
    // Stricter than sendAction: anything outside 200 to 299 throws, including a redirect, since
    // none is followed.
    if (response.status < 200 || response.status > 299) {
        throw ProtocolException(CastProtocol::dlna, QStringLiteral("DLNA: GET %1 failed: HTTP %2")
                                                        .arg(tavro::redactedUrl(url))
                                                        .arg(response.status));
    }
    // Decoded as UTF-8 whatever charset the Content-Type names, unlike action answers.
    co_return QString::fromUtf8(response.body);
}

// Requests started afterwards carry the same cancellation object, as it is never replaced.
void DlnaHttpClient::close() { cancellation_->cancel(); }

}  // namespace beamlane
