// The mDNS sessions over avahi-client (SMB servers, cast receivers): a
// service browser for one service type and one resolver per interface and
// protocol a service was found on, whose addresses are gathered per service
// name, with the TXT attributes of the latest answer.
#include "player/core/sources/files/qt_avahi_poll.h"
#include "player/core/sources/files/smb_discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace tavro {

namespace {

// One sighting of a service. The same name can turn up on several interfaces and under both IP
// versions, and each sighting is added, resolved and removed by itself. The ordering is what
// std::set needs.
struct Instance {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    QByteArray domain;
    friend bool operator<(const Instance& a, const Instance& b) {
        return std::tie(a.interface, a.protocol, a.domain) < std::tie(b.interface, b.protocol, b.domain);
    }
};

// What is known about one service name. `resolving` holds the sightings a resolver was already
// made for, and `service` gathers the answers of all of them.
struct Found {
    std::set<Instance> instances;
    std::set<Instance> resolving;
    MdnsService service;
};

// avahi calls the static callbacks with this object as `userdata`, and they pass the events on as
// signals. found() leads the listener to resolve(), whose answers arrive in onResolve(). After
// stop() the client is gone and the session cannot be started again.
class AvahiBrowseSession : public MdnsBrowseSession {
public:
    explicit AvahiBrowseSession(QString serviceType) : type_(serviceType.toUtf8()) {
        int error = 0;
        // No flags means that creation fails when the daemon is not running, instead of waiting
        // for it.
        client_ = avahi_client_new(poll_.api(), AvahiClientFlags(0), &AvahiBrowseSession::onClient, this, &error);
        if (!client_) throw std::runtime_error(std::string("avahi client: ") + avahi_strerror(error));
    }

    ~AvahiBrowseSession() override { release(); }

    QCoro::Task<void> start() override {
        // The client is missing only after release(), that is, after stop().
        if (!client_) throw std::runtime_error("avahi client closed");
        // All interfaces and both IP versions are browsed, in the default domain, so one service
        // may be reported several times.
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.constData(), nullptr,
                                             AvahiLookupFlags(0), &AvahiBrowseSession::onBrowse, this);
        if (!browser_)
            throw std::runtime_error(std::string("avahi browser: ") + avahi_strerror(avahi_client_errno(client_)));
        co_return;
    }

    QCoro::Task<void> stop() override {
        release();
        co_return;
    }

    // Called again for each new sighting of a name, so sightings that already had a resolver are
    // skipped. An unknown name or a closed client is ignored.
    void resolve(const QString& name) override {
        auto it = found_.find(name);
        if (it == found_.end() || !client_) return;
        const QByteArray utf8 = name.toUtf8();
        for (const Instance& instance : it->second.instances) {
            if (it->second.resolving.contains(instance)) continue;
            // The protocol is passed twice: first as the one the service was found on, then as the
            // address family wanted. An IPv4 sighting thus asks for an IPv4 address.
            AvahiServiceResolver* resolver = avahi_service_resolver_new(
                client_, instance.interface, instance.protocol, utf8.constData(), type_.constData(),
                instance.domain.constData(), instance.protocol, AvahiLookupFlags(0), &AvahiBrowseSession::onResolve,
                this);
            if (!resolver)
                throw std::runtime_error(std::string("avahi resolver: ") + avahi_strerror(avahi_client_errno(client_)));
            // Marked only after the resolver exists, so a sighting whose resolver could not be
            // made is tried again by the next call.
            it->second.resolving.insert(instance);
        }
    }

private:
    // The browser goes before the client, because freeing the client frees whatever still belongs
    // to it. Clearing both pointers lets the destructor run this again after stop() without
    // effect.
    void release() {
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
        if (client_) avahi_client_free(client_);  // frees its resolvers too
        client_ = nullptr;
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiBrowseSession*>(userdata);
        // avahi can call this from inside avahi_client_new(), when `client_` is still null. Such a
        // failure is reported by the constructor's exception and not by a signal.
        if (state == AVAHI_CLIENT_FAILURE && self->client_)
            Q_EMIT self->failed(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char*, const char* domain,
                         AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiBrowseSession*>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString key = QString::fromUtf8(name);
            Found& entry = self->found_[key];
            entry.service.name = key;
            // The sighting is stored before the signal goes out, because a directly connected
            // listener calls resolve() at once, and resolve() reads this set.
            entry.instances.insert(Instance{interface, protocol, QByteArray(domain)});
            Q_EMIT self->found(key);
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const QString key = QString::fromUtf8(name);
            auto it = self->found_.find(key);
            if (it == self->found_.end()) break;
            const Instance instance{interface, protocol, QByteArray(domain)};
            it->second.instances.erase(instance);
            // Forgetting the sighting here as well lets it be resolved anew if it comes back.
            it->second.resolving.erase(instance);
            // A service seen over IPv4 and IPv6 has two sightings: the first removal keeps it, and
            // the second one reports it lost.
            if (it->second.instances.empty()) {
                self->found_.erase(it);
                Q_EMIT self->lost(key);
            }
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            Q_EMIT self->failed(QString::fromUtf8(avahi_strerror(avahi_client_errno(self->client_))));
            break;
        // The remaining events only say that the cache or the first round is done. Browsing goes
        // on.
        default:
            break;
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char* hostName,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                          void* userdata) {
        auto* self = static_cast<AvahiBrowseSession*>(userdata);
        const QString key = QString::fromUtf8(name);
        if (event == AVAHI_RESOLVER_FOUND) {
            auto it = self->found_.find(key);
            // The service may have been removed while the resolver was waiting, and its answer is
            // then dropped.
            if (it != self->found_.end()) {
                MdnsService& service = it->second.service;
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                if (address) avahi_address_snprint(text, sizeof text, address);
                const QString added = QString::fromUtf8(text);
                // Addresses add up over the answers: one for IPv4 and a later one for IPv6 leave
                // both in the list. Port and host name follow the latest answer.
                if (!added.isEmpty() && !service.addresses.contains(added)) service.addresses << added;
                service.port = port;
                if (hostName) service.hostname = QString::fromUtf8(hostName);
                service.txt.clear();
                for (AvahiStringList* at = txt; at; at = avahi_string_list_get_next(at)) {
                    char* key = nullptr;
                    char* value = nullptr;
                    size_t size = 0;
                    // On success avahi allocates `key` and `value`, so both must go back through
                    // avahi_free(). `value` stays null for an attribute without "=".
                    if (avahi_string_list_get_pair(at, &key, &value, &size) != 0) continue;
                    service.txt.insert(QString::fromUtf8(key), value ? QString::fromUtf8(value, qsizetype(size)) : QString());
                    avahi_free(key);
                    avahi_free(value);
                }
                Q_EMIT self->resolved(service);
            }
        }
        // Freed after its first event, success or failure, so a resolver delivers one answer and
        // does not follow later changes.
        avahi_service_resolver_free(resolver);
    }

    QByteArray type_;
    // Must outlive the client, which uses its poll API. The destructor frees the client before any
    // member is destroyed.
    QtAvahiPoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<QString, Found> found_;
};

}  // namespace

// As this is a coroutine, an exception of the constructor reaches the caller at its co_await.
QCoro::Task<std::unique_ptr<MdnsBrowseSession>> openAvahiSession(QString serviceType) {
    co_return std::make_unique<AvahiBrowseSession>(std::move(serviceType));
}

}  // namespace tavro
