#include "player/core/sources/tavro/tavro_client.h"

namespace tavro {

QCoro::Task<QString> tavroProxyBase(std::shared_ptr<MediaProxy> proxy, TavroCredentials credentials, ProxyOwner owner,
                                    QString target) {
    co_await proxy->start(owner, target, credentials.nodeAddr.value_or(QString()), credentials.accessToken);
    co_return proxy->targetBaseUrl(target);
}

}  // namespace tavro
