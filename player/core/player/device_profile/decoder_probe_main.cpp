// tavro-decoder-probe: prints the video engine's decoder list (the text of
// its "decoder-list" property, a JSON list of maps with "codec") and exits 0;
// exits 1 when the engine cannot start or has no list.
//
// The application reads the list through this program (runDecoderProbe,
// device_profile_holder.h) so that a window that plays nothing never loads
// the engine: its ~170 libraries, some of which can never be unloaded again,
// would otherwise stay mapped after the probe.
#include <mpv/client.h>

#include <clocale>
#include <cstdio>

int main() {
    // The engine parses and prints numbers with the C locale only.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* engine = mpv_create();
    if (!engine) return 1;
    // Nothing of the user's configuration, no output, no scripts: only the
    // decoders the engine's libraries bring.
    const char* const options[][2] = {
        {"config", "no"},         {"terminal", "no"},           {"vo", "null"},
        {"ao", "null"},           {"idle", "yes"},              {"load-scripts", "no"},
        {"ytdl", "no"},           {"osc", "no"},                {"input-default-bindings", "no"},
        {"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
    };
    for (const auto& option : options) mpv_set_option_string(engine, option[0], option[1]);
    if (mpv_initialize(engine) < 0) {
        mpv_terminate_destroy(engine);
        return 1;
    }
    char* list = mpv_get_property_string(engine, "decoder-list");
    const bool written = list && std::fputs(list, stdout) >= 0 && std::fflush(stdout) == 0;
    if (list) mpv_free(list);
    mpv_terminate_destroy(engine);
    return written ? 0 : 1;
}
