#include "packages/beamlane/src/core/upstream_client.h"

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
    if (cancellation_->isCancelled()) own->cancel();
    QObject::connect(cancellation_.get(), &tavro::HttpCancellation::cancelled, own.get(),
                     [weak = std::weak_ptr<tavro::HttpCancellation>(own)] {
                         if (auto c = weak.lock()) c->cancel();
                     });
    receiver->onClientGone([weak = std::weak_ptr<tavro::HttpCancellation>(own)] {
        if (auto c = weak.lock()) c->cancel();
    });
    request.cancellation = own;
    return request;
}

QCoro::Task<UpstreamClient::Playlist> UpstreamClient::fetchPlaylist(QString url, bool strictUtf8) {
    tavro::HttpClientRequest request = get(url, 30s);
    request.acceptAnyStatus = true;
    const tavro::HttpClientResponse response = co_await http_.send(std::move(request));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString body = decoder.decode(response.body);
    if (strictUtf8 && decoder.hasError()) throw std::runtime_error("playlist is not valid UTF-8");
    co_return Playlist{body, response.url.toString(QUrl::FullyEncoded)};
}

QCoro::Task<QByteArray> UpstreamClient::fetchBytes(QString url) {
    tavro::HttpClientRequest request = get(url, 120s);
    const tavro::HttpClientResponse response = co_await http_.send(std::move(request));
    co_return response.body;
}

}  // namespace beamlane
