#include "player/core/player/engine/mpv_video_item.h"

#include "player/core/player/engine/mpv_library.h"
#include "player/core/player/engine/mpv_player.h"
#include "player/foundation/render/render_kind.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLExtraFunctions>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QtQml/qqml.h>

#include <mpv/render_gl.h>

#include <algorithm>
#include <cmath>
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
    return currentContextRastersOnTheCpu().value_or(false) ? QStringLiteral("sw") : QStringLiteral("hw");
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

// The size in pixels of the framebuffer `fbo` draws into (its first colour
// attachment); empty when it cannot be told. The viewport is no guide: the
// scene graph sets it lazily, so a layer's pass may still show the window's.
QSize attachmentSize(QOpenGLExtraFunctions& f, GLuint fbo) {
    GLint type = GL_NONE, name = 0, width = 0, height = 0;
    f.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    f.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    if (type == GL_TEXTURE) {
        GLint bound = 0;
        f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        f.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
        f.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        f.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        f.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    } else if (type == GL_RENDERBUFFER) {
        GLint bound = 0;
        f.glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
        f.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        f.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        f.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        f.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
    }
    return {width, height};
}

// Where the item lies in a render target of `size` pixels, in OpenGL's
// lower-left origin: x0/x1 its left and right edge, top/bottom the rows of its
// top and bottom edge (top > bottom on a window, where rows count upwards; the
// other way round on the scene graph's texture targets).
struct TargetPlacement {
    QSize size;
    double x0 = 0, x1 = 0, top = 0, bottom = 0;
    bool axisAligned = false;

    TargetPlacement(const QMatrix4x4& itemToClip, QSizeF itemSize, QSize targetSize) : size(targetSize) {
        const QPointF topLeft = itemToClip.map(QPointF(0, 0));
        const QPointF bottomRight = itemToClip.map(QPointF(itemSize.width(), itemSize.height()));
        x0 = (topLeft.x() + 1) / 2 * size.width();
        x1 = (bottomRight.x() + 1) / 2 * size.width();
        top = (topLeft.y() + 1) / 2 * size.height();
        bottom = (bottomRight.y() + 1) / 2 * size.height();
        axisAligned = qFuzzyIsNull(itemToClip(0, 1)) && qFuzzyIsNull(itemToClip(1, 0)) && x1 > x0;
    }

    bool coversTarget() const {
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
        return axisAligned && near(x0, 0) && near(x1, size.width()) && near(std::min(top, bottom), 0) &&
               near(std::max(top, bottom), size.height());
    }
    bool upright() const { return top > bottom; }
};

// The engine's picture in the scene graph. A frame costs the engine's one
// pass (conversion and scaling) where the item covers the render target; a
// second copy is paid only where it does not, and a frame already rendered
// into the item's own framebuffer is copied rather than rendered again.
class MpvRenderNode final : public QSGRenderNode {
public:
    ~MpvRenderNode() override { release(); }

    // On the render thread while the UI thread waits.
    void synchronize(MpvVideoItem* item) {
        itemSize_ = item->size();
        const qreal ratio = item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
        pixelSize_ = (itemSize_ * ratio).toSize();
        windowPixelSize_ = item->window() ? (QSizeF(item->window()->size()) * ratio).toSize() : QSize();
        window_ = item->window();
        ++contentVersion_;
        markDirty(QSGNode::DirtyMaterial);
        MpvPlayer* player = item->enginePlayer();
        std::shared_ptr<MpvCore> core = player ? player->core() : nullptr;
        if (core == core_) return;
        release();
        core_ = std::move(core);
        item_ = item;
        player_ = player;
    }

    StateFlags changedStates() const override {
        return DepthState | StencilState | ScissorState | ColorState | BlendState | CullState | ViewportState |
               RenderTargetState;
    }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return {QPointF(0, 0), itemSize_}; }

    // The scene graph's model-view matrix is only valid here (Qt 6.4 hands
    // render() a pointer to a matrix that is gone by then).
    void prepare() override { modelView_ = *matrix(); }

    void render(const RenderState* state) override {
        QOpenGLContext* gl = QOpenGLContext::currentContext();
        if (!gl || pixelSize_.isEmpty() || !ensureContext()) return;
        QOpenGLExtraFunctions& f = *gl->extraFunctions();
        GLint bound = 0;
        f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        const auto target = static_cast<GLuint>(bound);
        const QSize targetSize = target == gl->defaultFramebufferObject() ? windowPixelSize_ : attachmentSize(f, target);
        if (targetSize.isEmpty()) return;
        const TargetPlacement at(*state->projectionMatrix() * modelView_, itemSize_, targetSize);
        const bool copyReady = framebuffer_ && framebufferVersion_ == contentVersion_;
        if (at.coversTarget() && !copyReady) {
            renderInto(target, targetSize, at.upright());
        } else if (at.axisAligned) {
            if (!copyReady) renderIntoOwnFramebuffer();
            copyInto(f, target, at, state);
        }
        f.glBindFramebuffer(GL_FRAMEBUFFER, target);
    }

    void releaseResources() override { release(); }

private:
    void renderInto(GLuint fbo, QSize size, bool flip) {
        // The engine sets the states its passes need and assumes the others
        // at their defaults; the scene graph leaves blending on, which would
        // make every pixel of the picture read and blend the target's.
        QOpenGLFunctions& f = *QOpenGLContext::currentContext()->functions();
        f.glDisable(GL_BLEND);
        f.glDisable(GL_SCISSOR_TEST);
        f.glDisable(GL_DEPTH_TEST);
        f.glDisable(GL_STENCIL_TEST);
        f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mpv_opengl_fbo target{static_cast<int>(fbo), size.width(), size.height(), 0};
        int flipY = flip ? 1 : 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpvApi().mpv_render_context_render(context_, params);
        renderedSinceSwap_ = true;
    }

    // The frame into the item's framebuffer, top row first.
    void renderIntoOwnFramebuffer() {
        if (!framebuffer_ || framebuffer_->size() != pixelSize_) {
            QOpenGLFramebufferObjectFormat format;
            format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
            framebuffer_ = std::make_unique<QOpenGLFramebufferObject>(pixelSize_, format);
        }
        renderInto(framebuffer_->handle(), pixelSize_, false);
        framebufferVersion_ = contentVersion_;
    }

    void copyInto(QOpenGLExtraFunctions& f, GLuint target, const TargetPlacement& at, const RenderState* state) {
        f.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_->handle());
        f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        if (state->scissorEnabled()) {
            const QRect clip = state->scissorRect();
            f.glEnable(GL_SCISSOR_TEST);
            f.glScissor(clip.x(), clip.y(), clip.width(), clip.height());
        } else {
            f.glDisable(GL_SCISSOR_TEST);
        }
        f.glBlitFramebuffer(0, 0, pixelSize_.width(), pixelSize_.height(), qRound(at.x0), qRound(at.top),
                            qRound(at.x1), qRound(at.bottom), GL_COLOR_BUFFER_BIT, GL_LINEAR);
        f.glDisable(GL_SCISSOR_TEST);
    }

    bool ensureContext() {
        if (context_) return true;
        if (!core_) return false;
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
        if (mpvApi().mpv_render_context_create(&context, core_->handle(), params.data()) < 0 || !context) {
            qWarning().noquote() << QStringLiteral("[MpvVideoItem] The engine could not render into this window");
            // Its media open on no output rather than wait for this one.
            const QPointer<MpvPlayer> engine(player_);
            onUiThread([engine] {
                if (engine) engine->textureOutputUnavailable();
            });
            core_.reset();
            return false;
        }
        context_ = context;
        target_ = std::make_unique<std::shared_ptr<UpdateTarget>>(
            std::make_shared<UpdateTarget>(UpdateTarget{QPointer<QQuickItem>(item_), QPointer<MpvPlayer>(player_)}));
        mpvApi().mpv_render_context_set_update_callback(context_, &onFrameReady, target_.get());
        // The engine times its frames (and drops the ones it cannot show in
        // time) by when they reach the screen. Both ends run on the render
        // thread, as does release(), which disconnects.
        if (window_)
            swapped_ = QObject::connect(window_, &QQuickWindow::frameSwapped, window_, [this] {
                if (context_ && std::exchange(renderedSinceSwap_, false)) mpvApi().mpv_render_context_report_swap(context_);
            }, Qt::DirectConnection);
        const QString mode = renderModeOfCurrentContext();
        const auto target = *target_;
        onUiThread([target, mode] {
            if (target->player) target->player->textureOutputAttached(mode);
        });
        return true;
    }

    void release() {
        framebuffer_.reset();
        framebufferVersion_ = 0;
        if (!context_) {
            core_.reset();
            return;
        }
        QObject::disconnect(swapped_);
        renderedSinceSwap_ = false;
        // Frees the context and, with it, the engine's texture output; no
        // frame-ready callback runs once this returns.
        mpvApi().mpv_render_context_free(std::exchange(context_, nullptr));
        const auto target = *target_;
        target_.reset();
        onUiThread([target] {
            if (target->player) target->player->textureOutputDetached();
        });
        core_.reset();
    }

    std::shared_ptr<MpvCore> core_;
    QPointer<QQuickItem> item_;
    QPointer<MpvPlayer> player_;
    mpv_render_context* context_ = nullptr;
    std::unique_ptr<std::shared_ptr<UpdateTarget>> target_;
    QSizeF itemSize_;
    QMatrix4x4 modelView_;
    QSize pixelSize_;
    QSize windowPixelSize_;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection swapped_;
    bool renderedSinceSwap_ = false;
    quint64 contentVersion_ = 0;
    quint64 framebufferVersion_ = 0;
};

}  // namespace

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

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

QSGNode* MpvVideoItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* video = static_cast<MpvRenderNode*>(node);
    if (!video) video = new MpvRenderNode;
    video->synchronize(this);
    return video;
}

void registerPlayerEngineQmlTypes() {
    qmlRegisterType<MpvVideoItem>("Tavro.Player", 1, 0, "MpvVideoItem");
    qmlRegisterUncreatableType<VideoPlayer>("Tavro.Player", 1, 0, "VideoPlayer",
                                            QStringLiteral("players are made by the playback code"));
}

}  // namespace tavro
