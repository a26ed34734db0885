#include "player/core/player/engine/mpv_video_item.h"

#include "player/core/player/engine/mpv_player.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <mpv/render_gl.h>

#include <memory>

// Qt 6.4 has no public interface for the Wayland display.
#include <qpa/qplatformnativeinterface.h>

namespace tavro {

namespace {

void* glProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// "sw" for a software rasteriser, else "hw".
QString renderModeOfCurrentContext() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return QStringLiteral("hw");
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const QString renderer = QString::fromLatin1(text ? text : "").toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (renderer.contains(QLatin1String(software))) return QStringLiteral("sw");
    return QStringLiteral("hw");
}

// Where the engine's frame-ready callback (on an engine thread) sends the
// item an update. The pointer is read only on the UI thread.
struct UpdateTarget {
    QPointer<QQuickItem> item;
    QPointer<MpvPlayer> player;
};

void onFrameReady(void* context) {
    auto* target = static_cast<std::shared_ptr<UpdateTarget>*>(context);
    std::shared_ptr<UpdateTarget> copy = *target;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [copy] { if (copy->item) copy->item->update(); }, Qt::QueuedConnection);
}

void onUiThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

class MpvRenderer final : public QQuickFramebufferObject::Renderer {
public:
    ~MpvRenderer() override { release(); }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        return new QOpenGLFramebufferObject(size, format);
    }

    void synchronize(QQuickFramebufferObject* item) override {
        auto* video = static_cast<MpvVideoItem*>(item);
        MpvPlayer* player = video->enginePlayer();
        std::shared_ptr<MpvCore> core = player ? player->core() : nullptr;
        if (core == core_) return;
        release();
        if (!core) return;
        create(video, player, std::move(core));
    }

    void render() override {
        if (context_) {
            QOpenGLFramebufferObject* fbo = framebufferObject();
            mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
            int flipY = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_render(context_, params);
        }
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    void create(MpvVideoItem* item, MpvPlayer* player, std::shared_ptr<MpvCore> core) {
        mpv_opengl_init_params gl{&glProcAddress, nullptr};
        int advancedControl = 0;
        std::vector<mpv_render_param> params{{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                             {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                             {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl}};
        // The engine's hardware decoders need the window system's display.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (Display* display = x11->display()) params.push_back({MPV_RENDER_PARAM_X11_DISPLAY, display});
        }
        else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            if (void* display = qGuiApp->platformNativeInterface()->nativeResourceForIntegration("wl_display"))
                params.push_back({MPV_RENDER_PARAM_WL_DISPLAY, display});
        }
        params.push_back({MPV_RENDER_PARAM_INVALID, nullptr});
        mpv_render_context* context = nullptr;
        if (mpv_render_context_create(&context, core->handle(), params.data()) < 0 || !context) {
            qWarning().noquote() << QStringLiteral("[MpvVideoItem] The engine could not render into this window");
            // Its media open on no output rather than wait for this one.
            const QPointer<MpvPlayer> engine(player);
            onUiThread([engine] {
                if (engine) engine->textureOutputUnavailable();
            });
            return;
        }
        context_ = context;
        core_ = std::move(core);
        target_ = std::make_unique<std::shared_ptr<UpdateTarget>>(
            std::make_shared<UpdateTarget>(UpdateTarget{QPointer<QQuickItem>(item), QPointer<MpvPlayer>(player)}));
        mpv_render_context_set_update_callback(context_, &onFrameReady, target_.get());
        const QString mode = renderModeOfCurrentContext();
        const auto target = *target_;
        onUiThread([target, mode] {
            if (target->player) target->player->textureOutputAttached(mode);
        });
    }

    void release() {
        if (!context_) {
            core_.reset();
            return;
        }
        // Frees the context and, with it, the engine's texture output; no
        // frame-ready callback runs once this returns.
        mpv_render_context_free(std::exchange(context_, nullptr));
        const auto target = *target_;
        target_.reset();
        onUiThread([target] {
            if (target->player) target->player->textureOutputDetached();
        });
        core_.reset();
    }

    std::shared_ptr<MpvCore> core_;
    mpv_render_context* context_ = nullptr;
    std::unique_ptr<std::shared_ptr<UpdateTarget>> target_;
};

}  // namespace

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : QQuickFramebufferObject(parent) {}

MpvVideoItem::~MpvVideoItem() { bindEngine(nullptr); }

void MpvVideoItem::setPlayer(VideoPlayer* player) {
    if (player_ == player) return;
    QObject::disconnect(disposedConnection_);
    player_ = player;
    MpvPlayer* engine = enginePlayer();
    if (player_) {
        disposedConnection_ = connect(player_, &VideoPlayer::disposed, this, [this] { update(); });
        if (engine) engine->setHardwareDecoding(hardwareAcceleration_);
    }
    // An item outside any window never draws; one in a window draws with
    // its next frame.
    bindEngine(window() ? engine : nullptr);
    Q_EMIT playerChanged();
    update();
}

void MpvVideoItem::bindEngine(MpvPlayer* engine) {
    if (bound_ == engine) return;
    if (bound_) bound_->textureOutputUnbound();
    bound_ = engine;
    if (bound_) bound_->textureOutputBound();
}

void MpvVideoItem::setHardwareAcceleration(bool enabled) {
    if (hardwareAcceleration_ == enabled) return;
    hardwareAcceleration_ = enabled;
    if (auto* engine = enginePlayer()) engine->setHardwareDecoding(enabled);
    Q_EMIT hardwareAccelerationChanged();
}

MpvPlayer* MpvVideoItem::enginePlayer() const {
    auto* engine = qobject_cast<MpvPlayer*>(player_.data());
    return engine && !engine->isDisposed() ? engine : nullptr;
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const { return new MpvRenderer; }

void registerPlayerEngineQmlTypes() {
    qmlRegisterType<MpvVideoItem>("Tavro.Player", 1, 0, "MpvVideoItem");
    qmlRegisterUncreatableType<VideoPlayer>("Tavro.Player", 1, 0, "VideoPlayer",
                                            QStringLiteral("players are made by the playback code"));
}

}  // namespace tavro
