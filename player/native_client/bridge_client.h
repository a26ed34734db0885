#pragma once

// The call machinery of App's bridge client: entry-point tables of the opened
// library, the three call shapes (sync, async with a one-shot reply port,
// stream with a sink port), frame decoding, handle proxies and typed streams.
#include "player/native_client/bridge_abi.h"
#include "player/native_client/bridge_ports.h"
#include "player/native_client/bridge_wire.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavro {

class NativeLibrary;

// The error of the SMB operations: a kind and the library's message.
class BridgeSmbError : public BridgeError {
public:
    BridgeSmbError(BridgeSmbErrorKind kind, QString message);
    BridgeSmbErrorKind kind() const { return kind_; }

private:
    BridgeSmbErrorKind kind_;
};

enum class BridgeErrorKind { none, text, smb };

// Looks an entry point up by name at first use and caches it. A missing entry
// point raises BridgeArgumentError with the loader's message.
class BridgeSymbol {
public:
    BridgeSymbol(const NativeLibrary* library, std::string name) : library_(library), name_(std::move(name)) {}
    void* get() const;
    const char* name() const { return name_.c_str(); }

private:
    const NativeLibrary* library_;
    std::string name_;
    mutable std::atomic<void*> address_{nullptr};
};

// The library's generic entry points.
class NativeCoreBinding {
public:
    explicit NativeCoreBinding(const NativeLibrary* library);

    // Both hand the writer's buffer over only once the entry point is bound,
    // so a missing entry point leaves the buffer with the writer.
    void dispatchAsync(std::int32_t op, std::int64_t port, BridgeWriter& args) const;
    BridgeSyncResult dispatchSync(std::int32_t op, BridgeWriter& args) const;
    void freeSyncResult(BridgeSyncResult result) const;
    std::int32_t contentHash() const;
    void setPostObject(BridgePostFn post) const;
    std::intptr_t initPortApi(const BridgePortApi* api) const;
    BridgeShutdownFn shutdownCallback() const;
    // bridge_bytes_new, bridge_bytes_resize and bridge_bytes_free.
    const BridgeAllocator* allocator() const;
    const NativeLibrary* library() const { return library_; }
    // "by open(<path>)" and what was tried first.
    QString debugText() const;

private:
    const NativeLibrary* library_;
    BridgeSymbol dispatchAsync_, dispatchSync_, freeSyncResult_, contentHash_, setPostObject_, initPortApi_,
        shutdownCallback_, bytesNew_, bytesResize_, bytesFree_;
    mutable std::once_flag allocatorOnce_;
    mutable BridgeAllocator allocator_;
};

// Retain and release of one handle type.
struct BridgeHandleDescriptor {
    QString typeName;
    BridgeSymbol retainSymbol;
    BridgeSymbol releaseSymbol;

    void retain(quint64 value) const;
    void release(quint64 value) const;
    // The release entry point as a raw function pointer (for finalizers).
    void (*releasePointer() const)(std::uint64_t);
};

// The library's handle entry points, one descriptor per handle type.
class NativeCoreWire {
public:
    explicit NativeCoreWire(const NativeLibrary* library) : library_(library) {}
    const BridgeHandleDescriptor* descriptor(const char* typeName);

private:
    const NativeLibrary* library_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<BridgeHandleDescriptor>> descriptors_;
};

// Base of the handle proxies (P2pHost, HlsStreamHandle): holds one strong
// reference of the library object from decoding until dispose(); a proxy
// destroyed while live releases it exactly once. Proxies compare by identity.
class BridgeHandleProxy {
public:
    BridgeHandleProxy(NativeCoreApi* api, const BridgeHandleDescriptor* descriptor, quint64 value, qint32 sizeHint);
    virtual ~BridgeHandleProxy();
    BridgeHandleProxy(const BridgeHandleProxy&) = delete;
    BridgeHandleProxy& operator=(const BridgeHandleProxy&) = delete;

    // Releases the handle; later calls do nothing.
    void dispose();
    bool isDisposed() const { return !value_.has_value(); }
    std::optional<quint64> value() const { return value_; }
    qint32 sizeHint() const { return sizeHint_; }
    const QString& typeName() const { return descriptor_->typeName; }

    // Takes one more reference for a call and returns the value; a released
    // proxy raises BridgeHandleDisposedError.
    quint64 retainForCall() const;
    const BridgeHandleDescriptor* descriptor() const { return descriptor_; }

protected:
    NativeCoreApi& api() const { return *api_; }

private:
    NativeCoreApi* api_;
    const BridgeHandleDescriptor* descriptor_;
    std::optional<quint64> value_;
    qint32 sizeHint_;
};

// Decodes one frame with an operation's codec (action byte first).
void bridgeRaiseFailure(BridgeReader& r, std::uint8_t action, BridgeErrorKind errors, const std::uint8_t* frame,
                        qsizetype size);

template <typename T>
T bridgeDecodeFrame(const std::uint8_t* frame, qsizetype size, BridgeErrorKind errors,
                    const BridgeCallContext* context) {
    BridgeReader r(frame, size, context);
    const std::uint8_t action = r.getU8();
    if (action != 0) bridgeRaiseFailure(r, action, errors, frame, size);
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return BridgeCodec<T>::read(r);
    }
}

// ---- one-shot reply ---------------------------------------------------------------------------

// The state of one reply port: the frame once it arrived and the coroutine
// waiting for it.
class BridgeReply : public std::enable_shared_from_this<BridgeReply> {
public:
    static std::shared_ptr<BridgeReply> open();
    ~BridgeReply();
    qint64 port() const { return port_; }
    void cancel();

    struct Awaiter {
        std::shared_ptr<BridgeReply> reply;
        bool await_ready() const noexcept { return reply->frame_.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { reply->waiter_ = h; }
        QByteArray await_resume() { return std::move(*reply->frame_); }
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }

private:
    void deliver(QByteArray frame);
    qint64 port_ = 0;
    std::optional<QByteArray> frame_;
    std::coroutine_handle<> waiter_;
};

// ---- streams ------------------------------------------------------------------------------------

// Frames of one sink port, kept in arrival order until the subscriber reads
// them; a failure of the opening call ends the stream with that error.
class BridgeStreamState : public std::enable_shared_from_this<BridgeStreamState> {
public:
    explicit BridgeStreamState(const BridgeCallContext* context) : context_(context) {}
    ~BridgeStreamState();
    void openPort();
    qint64 port() const { return port_; }
    // Ends the stream with `error` once the frames already received are read.
    void fail(std::exception_ptr error);
    // Cancels the subscription: closes the port, pending reads end.
    void cancel();
    bool finished() const { return finished_; }

    // Next frame, or an empty array once the stream has ended. Rethrows the
    // opening failure.
    struct Awaiter {
        std::shared_ptr<BridgeStreamState> state;
        bool await_ready() const noexcept { return state->ready(); }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }
    bool ready() const { return !frames_.empty() || error_ || finished_; }
    std::optional<QByteArray> takeFrame();  // throws the pending error; nullopt at the end
    void finish();
    const BridgeCallContext* context() const { return context_; }

private:
    void deliver(QByteArray frame);
    void wake();

    const BridgeCallContext* context_;
    qint64 port_ = 0;
    std::deque<QByteArray> frames_;
    std::exception_ptr error_;
    bool finished_ = false;
    std::coroutine_handle<> waiter_;
};

// A typed stream of items from a stream operation. Items that arrive before
// anyone reads are kept in order. Ends on the end frame; an error frame, a
// panic or an undecodable item is thrown by next() and ends it. Destroying or
// cancelling the stream closes its port.
template <typename T>
class BridgeStream {
public:
    explicit BridgeStream(std::shared_ptr<BridgeStreamState> state) : state_(std::move(state)) {}
    BridgeStream(BridgeStream&&) noexcept = default;
    BridgeStream& operator=(BridgeStream&& other) noexcept {
        if (this != &other) {
            if (state_) state_->cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~BridgeStream() {
        if (state_) state_->cancel();
    }

    // The next item, or nullopt once the stream has ended.
    QCoro::Task<std::optional<T>> next() { return nextOf(state_); }
    void cancel() {
        if (state_) state_->cancel();
    }
    bool finished() const { return !state_ || state_->finished(); }

private:
    static QCoro::Task<std::optional<T>> nextOf(std::shared_ptr<BridgeStreamState> state) {
        if (!state) co_return std::nullopt;
        if (!state->ready()) co_await state->wait();
        std::optional<QByteArray> frame = state->takeFrame();
        if (!frame) co_return std::nullopt;
        try {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame->constData());
            co_return bridgeDecodeFrame<T>(bytes, frame->size(), BridgeErrorKind::text, state->context());
        } catch (const BridgeEndOfStream&) {
            state->finish();
            co_return std::nullopt;
        } catch (...) {
            state->finish();
            throw;
        }
    }

    std::shared_ptr<BridgeStreamState> state_;
};

// ---- calls --------------------------------------------------------------------------------------

// Runs the calls of the client over one opened library.
class NativeCoreApiImplPlatform {
public:
    NativeCoreApiImplPlatform(std::shared_ptr<NativeCoreBinding> binding, std::shared_ptr<NativeCoreWire> wire,
                              NativeCoreApi* api);
    virtual ~NativeCoreApiImplPlatform() = default;

    NativeCoreWire& wire() const { return *wire_; }
    const NativeCoreBinding& binding() const { return *binding_; }
    const BridgeCallContext* context() const { return &context_; }

    // A writer over a fresh library buffer of 8 bytes.
    BridgeWriter newWriter() const { return BridgeWriter(binding_->allocator()); }

    template <typename T>
    T callSync(std::int32_t op, BridgeWriter w, BridgeErrorKind errors) {
        const BridgeSyncResult result = dispatchSync(op, w);
        struct Free {
            const NativeCoreBinding* binding;
            BridgeSyncResult result;
            ~Free() { binding->freeSyncResult(result); }
        } free{binding_.get(), result};
        return bridgeDecodeFrame<T>(result.ptr, result.len, errors, &context_);
    }

    template <typename T>
    QCoro::Task<T> callAsync(std::int32_t op, BridgeWriter w, BridgeErrorKind errors) {
        std::shared_ptr<BridgeReply> reply = BridgeReply::open();
        try {
            binding_->dispatchAsync(op, reply->port(), w);
        } catch (...) {
            reply->cancel();
            throw;
        }
        const QByteArray frame = co_await reply->wait();
        co_return bridgeDecodeFrame<T>(reinterpret_cast<const std::uint8_t*>(frame.constData()), frame.size(),
                                       errors, &context_);
    }

    template <typename T>
    BridgeStream<T> openStream(std::int32_t op, BridgeWriter w) {
        return BridgeStream<T>(openStreamState(op, std::move(w)));
    }

private:
    BridgeSyncResult dispatchSync(std::int32_t op, BridgeWriter& w);
    std::shared_ptr<BridgeStreamState> openStreamState(std::int32_t op, BridgeWriter w);

    std::shared_ptr<NativeCoreBinding> binding_;
    std::shared_ptr<NativeCoreWire> wire_;
    BridgeCallContext context_;
};

}  // namespace tavro
