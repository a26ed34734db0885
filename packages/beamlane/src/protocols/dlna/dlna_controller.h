#pragma once

// The wire layer between the DLNA session and a UPnP renderer: SOAP
// envelopes (with the DIDL-Lite metadata of a media URL), the few answer
// values the session reads, the volume range of the RenderingControl
// description, and the HTTP exchange itself.
#include "packages/beamlane/src/core/cast_device.h"
#include "packages/beamlane/src/core/media_proxy.h"

#include "player/foundation/http/http_client.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace beamlane {

namespace upnp {
inline constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";
}  // namespace upnp

struct PositionInfo {
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
};

struct UpnpError {
    int errorCode = 0;
    std::optional<QString> errorDescription;
};

struct VolumeRange {
    int max = 0;
    int min = 0;
    bool operator==(const VolumeRange&) const = default;
};

namespace DlnaSoapBuilder {
QString buildPlay();
QString buildPause();
QString buildStop();
QString buildGetTransportInfo();
QString buildGetPositionInfo();
QString buildGetVolume();
// Target HH:MM:SS, fractions dropped.
QString buildSeek(std::chrono::milliseconds position);
// The media URL stands escaped once in CurrentURI and twice inside the
// escaped DIDL-Lite of CurrentURIMetaData.
QString buildSetAVTransportURI(const QString& mediaUrl, const std::optional<QString>& duration,
                               const QString& protocolInfo, const QList<SubtitleVariant>& subtitles,
                               const std::optional<QString>& title);
QString wrapSoap(const QString& serviceType, const QString& action, const QString& arguments);
QString escapeXml(const QString& text);
}  // namespace DlnaSoapBuilder

namespace DlnaSoapParser {
// CurrentTransportState, "UNKNOWN" when absent.
QString parseTransportInfo(const QString& answer);
PositionInfo parsePositionInfo(const QString& answer);
// CurrentVolume, 0 when absent or not a number.
int parseVolume(const QString& answer);
std::optional<UpnpError> parseUpnpError(const QString& answer);
// "<name>text</name>" trimmed, not unescaped.
std::optional<QString> extractElement(const QString& text, const QString& name);
// "H:MM:SS[.fff]"; anything but three parts is zero.
std::chrono::milliseconds parseDuration(const QString& text);
}  // namespace DlnaSoapParser

namespace DlnaScpdParser {
std::optional<VolumeRange> volumeRange(const QString& scpd);
}  // namespace DlnaScpdParser

// An action the renderer did not answer within the client's limit.
class DlnaTimeoutException : public ProtocolException {
public:
    using ProtocolException::ProtocolException;
};

// A renderer's answer with an error status to an action, and the UPnP error
// its fault carried, when it carried one.
class DlnaSoapFault : public ProtocolException {
public:
    DlnaSoapFault(QString message, int status, std::optional<UpnpError> upnpError)
        : ProtocolException(CastProtocol::dlna, std::move(message)), status_(status), upnpError_(std::move(upnpError)) {}
    int status() const { return status_; }
    const std::optional<UpnpError>& upnpError() const { return upnpError_; }

private:
    int status_;
    std::optional<UpnpError> upnpError_;
};

class DlnaHttpClient {
public:
    // Time limits run on `timers`.
    explicit DlnaHttpClient(tavro::TimerFactory& timers = tavro::TimerFactory::system()) : http_(nullptr, timers) {}

    // Whether a failure of sendAction means that no answer came at all: the
    // connection was refused, reset or could not be made, or the time ran
    // out. An answer with an error status is an answer.
    static bool unanswered(const std::exception_ptr& failure);
    static bool timedOut(const std::exception_ptr& failure);

    static constexpr std::chrono::seconds kActionLimit{10};
    static constexpr std::chrono::seconds kFetchLimit{2};
    // Answers and documents are read up to this size.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    // The answer text of one action; throws DlnaSoapFault for a status of
    // 400 and above, DlnaTimeoutException for a time-out. A post whose connection was closed or reset
    // before the answer is sent once more.
    QCoro::Task<QString> sendAction(QUrl controlUrl, QString serviceType, QString action, QString body);
    QCoro::Task<QString> fetchText(QUrl url);
    void close();

private:
    QCoro::Task<tavro::HttpClientResponse> post(const QUrl& controlUrl, const QString& serviceType,
                                                const QString& action, const QString& body);

    tavro::HttpClient http_;
    std::shared_ptr<tavro::HttpCancellation> cancellation_ = std::make_shared<tavro::HttpCancellation>();
};

}  // namespace beamlane
