#pragma once

// The video engine's library and the functions App calls in it. libmpv
// brings about 170 libraries of its own (decoders, filters, audio outputs,
// scripting), some 37 MiB resident once loaded, which a window that shows no
// video never needs: the library is opened when an engine instance is made
// and closed again once the last instance is gone (MpvCore holds it for each
// of its instances), until an instance first opens media; from then on it
// stays, so that playback never waits for it again. Calls go through
// `mpvApi()`, valid while an instance lives.
#include <QCoro/QCoroTask>

#include <mpv/client.h>
#include <mpv/render.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace tavro {

// The engine's library by its versioned name (client API 2).
inline constexpr const char* mpvLibraryName = "libmpv.so.2";

#define TAVRO_MPV_FUNCTIONS(X)                                                                              \
    X(mpv_create)                                                                                           \
    X(mpv_initialize)                                                                                       \
    X(mpv_terminate_destroy)                                                                                \
    X(mpv_error_string)                                                                                     \
    X(mpv_set_option)                                                                                       \
    X(mpv_set_option_string)                                                                                \
    X(mpv_request_log_messages)                                                                             \
    X(mpv_set_wakeup_callback)                                                                              \
    X(mpv_observe_property)                                                                                 \
    X(mpv_unobserve_property)                                                                               \
    X(mpv_wait_event)                                                                                       \
    X(mpv_get_property)                                                                                     \
    X(mpv_get_property_async)                                                                               \
    X(mpv_set_property_async)                                                                               \
    X(mpv_command_node_async)                                                                               \
    X(mpv_render_context_create)                                                                            \
    X(mpv_render_context_free)                                                                              \
    X(mpv_render_context_render)                                                                            \
    X(mpv_render_context_report_swap)                                                                       \
    X(mpv_render_context_set_update_callback)                                                              \
    /* Of its libraries, which it brings: their log callback (EngineLibraryLog). */                         \
    X(av_log_set_callback)                                                                                  \
    X(av_opt_get)                                                                                           \
    X(av_free)

struct MpvFunctions {
#define TAVRO_MPV_MEMBER(name) decltype(&::name) name = nullptr;
    TAVRO_MPV_FUNCTIONS(TAVRO_MPV_MEMBER)
#undef TAVRO_MPV_MEMBER
};

class MpvLibrary {
public:
    // The open library, opening it when nothing holds it. Fails with
    // EngineError (the loader's reason) when it cannot be opened or lacks a
    // function.
    static std::shared_ptr<const MpvLibrary> acquire();
    // The same, opened on a pool thread: loading and relocating the library
    // takes a few hundred milliseconds the caller's thread need not wait.
    static QCoro::Task<std::shared_ptr<const MpvLibrary>> acquireInBackground();
    // Keeps the library open for the rest of the process.
    static void keepOpen(std::shared_ptr<const MpvLibrary> library);
    // Whether the library is open in this process now.
    static bool isOpen();
    ~MpvLibrary();
    MpvLibrary(const MpvLibrary&) = delete;
    MpvLibrary& operator=(const MpvLibrary&) = delete;

    const MpvFunctions& functions() const { return functions_; }

private:
    MpvLibrary(void* handle, MpvFunctions functions) : handle_(handle), functions_(functions) {}

    void* handle_;
    MpvFunctions functions_;
};

// The functions of the open library; only while an engine instance (or
// another holder of the library) lives.
const MpvFunctions& mpvApi();

}  // namespace tavro
