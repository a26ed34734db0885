/*
 * Carries calls into a native library whose entry points are looked up by name at first use, and
 * turns the byte frames that come back into exceptions or resumed coroutines. Arguments travel in
 * a writer's buffer that changes hands at dispatch. Sync results are returned directly, while
 * async replies and stream items arrive through ports, which must be open before the dispatch that
 * names them. Port callbacks hold weak pointers, so a frame for a reply or stream that is gone is
 * dropped. Handles are counted references: a proxy holds one, and passing it to a call takes
 * another.
 */
#include "player/native_client/bridge_client.h"

#include "player/native_client/native_library.h"

namespace tavro {

BridgeSmbError::BridgeSmbError(BridgeSmbErrorKind kind, QString message)
    : BridgeError("BridgeSmbError", message, ::tavro::toString(kind) + QStringLiteral(", ") + message), kind_(kind) {}

// ---- entry points -------------------------------------------------------------------------------

void* BridgeSymbol::get() const {
    // Two threads may both miss the cache and look the name up. Each then stores the address it
    // found, so no lock is needed. A failed lookup is not cached, and the next call tries again.
    if (void* cached = address_.load(std::memory_order_acquire)) return cached;
    QString error;
    void* address = library_->symbol(name_.c_str(), &error);
    if (!address) throw BridgeArgumentError(error);
    address_.store(address, std::memory_order_release);
    return address;
}

// Resolves nothing yet, so a library that lacks an entry point fails at the first use of that
// entry point, not here. The library is not owned and must outlive the binding.
NativeCoreBinding::NativeCoreBinding(const NativeLibrary* library)
    : library_(library),
      dispatchAsync_(library, "bridge_dispatch_async"),
      dispatchSync_(library, "bridge_dispatch_sync"),
      freeSyncResult_(library, "bridge_free_sync_result"),
      contentHash_(library, "bridge_content_hash"),
      setPostObject_(library, "bridge_set_post_object"),
      initPortApi_(library, "bridge_init_port_api"),
      shutdownCallback_(library, "bridge_shutdown_callback"),
      bytesNew_(library, "bridge_bytes_new"),
      bytesResize_(library, "bridge_bytes_resize"),
      bytesFree_(library, "bridge_bytes_free") {}

const BridgeAllocator* NativeCoreBinding::allocator() const {
    // If a lookup throws, call_once leaves the flag unset and the next call starts over. The table
    // is filled in a local and assigned last, so allocator_ is not left half bound.
    std::call_once(allocatorOnce_, [this] {
        BridgeAllocator bound;
        bound.bytesNew = reinterpret_cast<decltype(bound.bytesNew)>(bytesNew_.get());
        bound.bytesResize = reinterpret_cast<decltype(bound.bytesResize)>(bytesResize_.get());
        bound.bytesFree = reinterpret_cast<decltype(bound.bytesFree)>(bytesFree_.get());
        allocator_ = bound;
    });
    return &allocator_;
}

namespace {

using DispatchAsyncFn = void (*)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t, std::int32_t);
using DispatchSyncFn = BridgeSyncResult (*)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t);
using FreeSyncFn = void (*)(BridgeSyncResult);
using HashFn = std::int32_t (*)();
using SetPostFn = void (*)(BridgePostFn);
using InitPortApiFn = std::intptr_t (*)(const BridgePortApi*);
using ShutdownCallbackFn = BridgeShutdownFn (*)();
using HandleFn = void (*)(std::uint64_t);

}  // namespace

void NativeCoreBinding::dispatchAsync(std::int32_t op, std::int64_t port, BridgeWriter& args) const {
    auto fn = reinterpret_cast<DispatchAsyncFn>(dispatchAsync_.get());
    const BridgeWriter::Buffer buffer = args.handOver();
    // Capacity comes before length. Both are int32, so swapping them would still compile.
    fn(op, port, buffer.ptr, buffer.capacity, buffer.length);
}

BridgeSyncResult NativeCoreBinding::dispatchSync(std::int32_t op, BridgeWriter& args) const {
    auto fn = reinterpret_cast<DispatchSyncFn>(dispatchSync_.get());
    const BridgeWriter::Buffer buffer = args.handOver();
    return fn(op, buffer.ptr, buffer.capacity, buffer.length);
}

void NativeCoreBinding::freeSyncResult(BridgeSyncResult result) const {
    reinterpret_cast<FreeSyncFn>(freeSyncResult_.get())(result);
}

std::int32_t NativeCoreBinding::contentHash() const { return reinterpret_cast<HashFn>(contentHash_.get())(); }

void NativeCoreBinding::setPostObject(BridgePostFn post) const {
    reinterpret_cast<SetPostFn>(setPostObject_.get())(post);
}

std::intptr_t NativeCoreBinding::initPortApi(const BridgePortApi* api) const {
    return reinterpret_cast<InitPortApiFn>(initPortApi_.get())(api);
}

BridgeShutdownFn NativeCoreBinding::shutdownCallback() const {
    return reinterpret_cast<ShutdownCallbackFn>(shutdownCallback_.get())();
}

QString NativeCoreBinding::debugText() const { return library_->debugText(); }

void BridgeHandleDescriptor::retain(quint64 value) const { reinterpret_cast<HandleFn>(retainSymbol.get())(value); }

void BridgeHandleDescriptor::release(quint64 value) const { releasePointer()(value); }

// Returns a plain function pointer. The symbol is resolved here, so a missing entry point throws
// when the pointer is requested, not when it is later called.
void (*BridgeHandleDescriptor::releasePointer() const)(std::uint64_t) {
    return reinterpret_cast<HandleFn>(releaseSymbol.get());
}

const BridgeHandleDescriptor* NativeCoreWire::descriptor(const char* typeName) {
    std::lock_guard lock(mutex_);
    // The map owns each descriptor through a unique_ptr, so the pointer handed out stays valid
    // while other types are added, for as long as this object lives. A type name X leads to
    // bridge_retain_X and bridge_release_X, which are not looked up until first used.
    auto& slot = descriptors_[typeName];
    if (!slot) {
        slot.reset(new BridgeHandleDescriptor{QString::fromLatin1(typeName),
                                              BridgeSymbol(library_, std::string("bridge_retain_") + typeName),
                                              BridgeSymbol(library_, std::string("bridge_release_") + typeName)});
    }
    return slot.get();
}

// Logs a std::exception instead of passing it on, because the proxy destructor comes through here
// and an exception leaving a destructor ends the process.
void bridgeReleaseRetained(const BridgeHandleDescriptor* descriptor, quint64 value) {
    try {
        descriptor->release(value);
    } catch (const std::exception& e) {
        qWarning("[NativeCore] Could not release a %s handle: %s", qUtf8Printable(descriptor->typeName), e.what());
    }
}

// ---- handles ------------------------------------------------------------------------------------

BridgeHandleProxy::BridgeHandleProxy(NativeCoreApi* api, const BridgeHandleDescriptor* descriptor, quint64 value,
                                     qint32 sizeHint)
    : api_(api), descriptor_(descriptor), value_(value), sizeHint_(sizeHint) {}

BridgeHandleProxy::~BridgeHandleProxy() { dispose(); }

void BridgeHandleProxy::dispose() {
    if (!value_) return;
    // Clears the value before releasing it, so a second dispose() finds nothing to release. The
    // test above is for presence, so a handle whose number is 0 is still released.
    const quint64 value = *std::exchange(value_, std::nullopt);
    bridgeReleaseRetained(descriptor_, value);
}

quint64 BridgeHandleProxy::retainForCall() const {
    if (!value_) throw BridgeHandleDisposedError(descriptor_->typeName.toLatin1().constData());
    descriptor_->retain(*value_);
    return *value_;
}

void BridgeWriter::putBorrowedHandle(const BridgeHandleProxy& proxy) {
    const quint64 value = proxy.retainForCall();
    // Records the extra reference before writing the value, so it is already in retained_ should
    // putU64 throw.
    retained_.emplace_back(proxy.descriptor(), value);
    putU64(value);
}

// ---- frames -------------------------------------------------------------------------------------

void bridgeRaiseFailure(BridgeReader& r, std::uint8_t action, BridgeErrorKind errors, const std::uint8_t* frame,
                        qsizetype size) {
    // Throws on every path. The reader stands just behind the action byte, while frame and size
    // still cover the whole frame.
    switch (action) {
    case 1:
        switch (errors) {
        case BridgeErrorKind::text:
            throw BridgeTextError(r.getText());
        case BridgeErrorKind::smb: {
            // Kind and text are read in separate statements because the evaluation order of
            // function arguments is unspecified, and the kind comes first in the frame.
            const auto kind = BridgeCodec<BridgeSmbErrorKind>::read(r);
            throw BridgeSmbError(kind, r.getText());
        }
        case BridgeErrorKind::none: {
            QStringList bytes;
            // Lists the whole frame in decimal, action byte included: a frame of the single byte
            // 01 gives "[1]".
            for (qsizetype i = 0; i < size; ++i) bytes << QString::number(frame[i]);
            throw BridgeGenericError(
                QStringLiteral("error frame for an operation without an error type: [%1]").arg(bytes.join(QStringLiteral(", "))),
                QByteArray(reinterpret_cast<const char*>(frame), size));
        }
        }
        break;
    case 2:
        throw BridgeEndOfStream();
    case 3:
        throw BridgePanicError(r.getText());
    default:
        break;
    }
    throw BridgeGenericError(QStringLiteral("unknown frame action %1").arg(action));
}

// ---- replies ------------------------------------------------------------------------------------

std::shared_ptr<BridgeReply> BridgeReply::open() {
    auto reply = std::make_shared<BridgeReply>();
    // The port's callback must not own the reply, or an open port would keep it alive and the
    // destructor that closes the port would not run.
    std::weak_ptr<BridgeReply> weak = reply;
    reply->port_ = BridgePorts::instance().open(
        [weak](QByteArray frame) {
            if (auto self = weak.lock()) self->deliver(std::move(frame));
        },
        /*oneShot=*/true);
    return reply;
}

BridgeReply::~BridgeReply() { BridgePorts::instance().close(port_); }

// Does not resume a waiter. callAsync calls this when the dispatch failed, before it has begun to
// wait.
void BridgeReply::cancel() { BridgePorts::instance().close(port_); }

void BridgeReply::deliver(QByteArray frame) {
    // Stores the frame before resuming, since the coroutine moves it out at once. If nobody waits
    // yet, await_ready() finds the frame later and the coroutine does not suspend.
    frame_ = std::move(frame);
    if (auto waiter = std::exchange(waiter_, nullptr)) waiter.resume();
}

// ---- streams ------------------------------------------------------------------------------------

BridgeStreamState::~BridgeStreamState() { BridgePorts::instance().close(port_); }

void BridgeStreamState::openPort() {
    // Needs a shared_ptr that already owns this object, which is why the port is not opened in the
    // constructor.
    std::weak_ptr<BridgeStreamState> weak = shared_from_this();
    port_ = BridgePorts::instance().open(
        [weak](QByteArray frame) {
            if (auto self = weak.lock()) self->deliver(std::move(frame));
        },
        /*oneShot=*/false);
}

void BridgeStreamState::deliver(QByteArray frame) {
    if (finished_) return;
    frames_.push_back(std::move(frame));
    wake();
}

void BridgeStreamState::fail(std::exception_ptr error) {
    if (finished_) return;
    // finished_ stays false until takeFrame() throws the error, so finished() does not report the
    // end while frames or the error are unread.
    error_ = std::move(error);
    BridgePorts::instance().close(port_);
    wake();
}

void BridgeStreamState::cancel() {
    BridgePorts::instance().close(port_);
    frames_.clear();
    error_ = nullptr;
    // Set before wake(), because the resumed reader calls takeFrame() at once and must find no
    // frame and no error, which it reads as the end.
    finished_ = true;
    wake();
}

// Called by the reader itself after an end frame or a bad item, so unlike cancel() it has no
// waiter to wake.
void BridgeStreamState::finish() {
    BridgePorts::instance().close(port_);
    frames_.clear();
    finished_ = true;
}

void BridgeStreamState::wake() {
    // Empties waiter_ before resuming: the coroutine may ask for the next item inside resume() and
    // register itself again.
    if (auto waiter = std::exchange(waiter_, nullptr)) waiter.resume();
}

void BridgeStreamState::Awaiter::await_suspend(std::coroutine_handle<> h) {
    // An exception from await_suspend resumes the second reader and reaches it at its co_await.
    // The first reader stays registered.
    if (state->waiter_) throw BridgeStateError(QStringLiteral("a bridge stream is read by one reader at a time"));
    state->waiter_ = h;
}

// Serves queued frames first, then the error, then the end. The error is thrown once; later calls
// return nullopt.
std::optional<QByteArray> BridgeStreamState::takeFrame() {
    if (!frames_.empty()) {
        QByteArray frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }
    if (error_) {
        finished_ = true;
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
    return std::nullopt;
}

// ---- calls --------------------------------------------------------------------------------------

NativeCoreApiImplPlatform::NativeCoreApiImplPlatform(std::shared_ptr<NativeCoreBinding> binding,
                                                     std::shared_ptr<NativeCoreWire> wire, NativeCoreApi* api)
    : binding_(std::move(binding)), wire_(std::move(wire)), context_{api, wire_.get()} {}

BridgeSyncResult NativeCoreApiImplPlatform::dispatchSync(std::int32_t op, BridgeWriter& w) {
    try {
        return binding_->dispatchSync(op, w);
    } catch (const BridgeTextError&) {
        throw;
    } catch (const BridgePanicError&) {
        throw;
    } catch (const BridgeSmbError&) {
        throw;
    } catch (const BridgeHandleDisposedError&) {
        throw;
    } catch (const std::exception& e) {
        throw BridgePanicError(QStringLiteral("EXECUTE_SYNC_ABORT ") + QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<BridgeStreamState> NativeCoreApiImplPlatform::openStreamState(std::int32_t op, BridgeWriter w) {
    auto state = std::make_shared<BridgeStreamState>(&context_);
    state->openPort();
    // The sink port is the last argument and goes over as decimal text, so port 42 is written as
    // "42". It must be open by now to have a number.
    w.putText(QString::number(state->port()));
    // The opening call answers unit or a text error on a reply port of its own;
    // a failure ends the stream with that error instead of leaving it open.
    std::weak_ptr<BridgeStreamState> weak = state;
    // The callback and the stream state both keep a pointer to context_, so this object must
    // outlive them.
    const qint64 replyPort = BridgePorts::instance().open(
        [weak, context = &context_](QByteArray frame) {
            auto self = weak.lock();
            if (!self) return;
            try {
                bridgeDecodeFrame<void>(reinterpret_cast<const std::uint8_t*>(frame.constData()), frame.size(),
                                        BridgeErrorKind::text, context);
            } catch (...) {
                self->fail(std::current_exception());
            }
        },
        /*oneShot=*/true);
    try {
        binding_->dispatchAsync(op, replyPort, w);
    } catch (...) {
        // The failure is stored, not thrown: the caller still gets a stream, and reading it raises
        // the error.
        BridgePorts::instance().close(replyPort);
        state->fail(std::current_exception());
    }
    return state;
}

}  // namespace tavro
