/*
 * Builds GET requests bound to one shared cancellation and reads playlists and whole bodies
 * through them. get() sets the common limits, and the other methods start from its request and
 * change what differs. Streams get a cancellation of their own that follows the shared one, so one
 * receiver leaving does not stop the others.
 */
#include "packages/beamlane/src/core/upstream_client.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/media_proxy.h"

#include <QStringDecoder>

#include <stdexcept>

namespace beamlane {

using namespace std::chrono_literals;

UpstreamClient::UpstreamClient() : cancellation_(std::make_shared<tavro::HttpCancellation>()) {}

tavro::HttpClientRequest UpstreamClient::get(const QString& url, std::chrono::milliseconds timeout) const {
    tavro::HttpClientRequest request;
    request.url = QUrl(url);
    request.timeout = timeout;
    request.maxBodyBytes = kMaxWholeBodyBytes;
    request.cancellation = cancellation_;
    return request;
}

tavro::HttpClientRequest UpstreamClient::streamFor(const QString& url, const tavro::HttpResponderPtr& receiver) const {
    tavro::HttpClientRequest request = get(url, tavro::HttpClientRequest::noLimit);
    auto own = std::make_shared<tavro::HttpCancellation>();
    // The signal connected next reports only a later cancel, so one that has already happened is
    // carried over by hand.
    if (cancellation_->isCancelled()) own->cancel();
    // The connection lasts as long as the lambda's context object, own. A strong pointer in the
    // lambda would keep own alive through its own connection.
    QObject::connect(cancellation_.get(), &tavro::HttpCancellation::cancelled, own.get(),
                     [weak = std::weak_ptr<tavro::HttpCancellation>(own)] {
                         if (auto c = weak.lock()) c->cancel();
                     });
    // The receiver may outlive this request, as when a body is fetched in several windows; the
    // callback of a finished one then finds its pointer expired and does nothing.
    receiver->onClientGone([weak = std::weak_ptr<tavro::HttpCancellation>(own)] {
        if (auto c = weak.lock()) c->cancel();
    });
    request.cancellation = own;
    return request;
}

QCoro::Task<UpstreamClient::Playlist> UpstreamClient::fetchPlaylist(QString url, bool strictUtf8) {
    tavro::HttpClientRequest request = get(url, 30s);
    request.acceptAnyStatus = true;
    request.maxBodyBytes = kMaxPlaylistBytes;
    tavro::HttpClientResponse response;
    try {
        response = co_await http_.send(std::move(request));
    } catch (const tavro::HttpFailure& failure) {
        if (failure.kind() == tavro::HttpFailureKind::unreadableBody)
            BEAMLANE_WARN() << "UpstreamClient: playlist refused: more than" << kMaxPlaylistBytes << "bytes"
                            << "url=" + MediaProxy::summarizeUrl(url);
        throw;
    }
    // Stateless makes a character cut off at the end of the body an error, instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work when its result becomes a QString, so hasError() can be asked only
    // after this line.
    QString body = decoder.decode(response.body);
    if (strictUtf8 && decoder.hasError()) throw std::runtime_error("playlist is not valid UTF-8");
    if (const std::optional<QString> refusal = HlsParser::refusalOf(body)) {
        BEAMLANE_WARN() << "UpstreamClient: playlist refused:" << *refusal
                        << "url=" + MediaProxy::summarizeUrl(url);
        throw std::runtime_error("playlist too large");
    }
    co_return Playlist{body, response.url.toString(QUrl::FullyEncoded)};
}

QCoro::Task<QByteArray> UpstreamClient::fetchBytes(QString url) {
    // acceptAnyStatus is left alone here, unlike in fetchPlaylist.
    tavro::HttpClientRequest request = get(url, 120s);
    const tavro::HttpClientResponse response = co_await http_.send(std::move(request));
    co_return response.body;
}

}  // namespace beamlane
