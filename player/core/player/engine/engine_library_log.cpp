#include "player/core/player/engine/engine_library_log.h"

#include "player/core/player/engine/mpv_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavro {

namespace {

// No protocol is named like this: as a blocklist entry it refuses nothing.
constexpr std::string_view kMarkPrefix = "tavro-engine-";
// A line longer than this is handed on in parts.
constexpr std::size_t kLongestLine = 4096;

struct Inbox {
    int level = AV_LOG_ERROR;
    bool holdsMedia = false;
    std::function<void()> arrived;
    std::vector<LibraryLogLine> lines;
};

struct Registry {
    std::mutex mutex;
    std::map<int, Inbox> inboxes;
    int next = 1;
    // The most detailed level any inbox takes: lines past it are not even
    // formatted.
    std::atomic<int> threshold{AV_LOG_QUIET};
    // The library's functions the callback reads a context's options with.
    std::atomic<decltype(&::av_opt_get)> optGet{nullptr};
    std::atomic<decltype(&::av_free)> free{nullptr};

    void updateThreshold() {
        int most = AV_LOG_QUIET;
        for (const auto& [id, inbox] : inboxes) most = std::max(most, inbox.level);
        threshold = most;
    }
};

Registry& registry() {
    static Registry* instance = new Registry;  // lives on past static destruction: engine threads may still log
    return *instance;
}

// The engine's level names, as the libraries' levels it lets through: it
// files their informational lines under "v", their verbose ones under
// "debug" and their debug ones under "trace".
int libraryLevelOf(const QString& level) {
    if (level == QLatin1String("no")) return AV_LOG_QUIET;
    if (level == QLatin1String("fatal")) return AV_LOG_FATAL;
    if (level == QLatin1String("error")) return AV_LOG_ERROR;
    if (level == QLatin1String("warn") || level == QLatin1String("info") || level == QLatin1String("status"))
        return AV_LOG_WARNING;
    if (level == QLatin1String("v")) return AV_LOG_INFO;
    if (level == QLatin1String("debug")) return AV_LOG_VERBOSE;
    if (level == QLatin1String("trace")) return AV_LOG_TRACE;
    return AV_LOG_ERROR;
}

QString engineLevelOf(int level) {
    if (level <= AV_LOG_FATAL) return QStringLiteral("fatal");
    if (level <= AV_LOG_ERROR) return QStringLiteral("error");
    if (level <= AV_LOG_WARNING) return QStringLiteral("warn");
    if (level <= AV_LOG_INFO) return QStringLiteral("v");
    if (level <= AV_LOG_VERBOSE) return QStringLiteral("debug");
    return QStringLiteral("trace");
}

const AVClass* classOf(void* context) { return context ? *static_cast<const AVClass* const*>(context) : nullptr; }

// The engine's module names for the libraries' lines: the demuxers',
// the audio and video decoders', and everything else.
QString prefixOf(void* context) {
    const AVClass* avClass = classOf(context);
    if (!avClass) return QStringLiteral("ffmpeg");
    const AVClassCategory category = avClass->get_category ? avClass->get_category(context) : avClass->category;
    if (category == AV_CLASS_CATEGORY_DEMUXER) return QStringLiteral("ffmpeg/demuxer");
    if (category == AV_CLASS_CATEGORY_DECODER && std::strcmp(avClass->class_name, "AVCodecContext") == 0) {
        const AVMediaType type = static_cast<const AVCodecContext*>(context)->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) return QStringLiteral("ffmpeg/audio");
        if (type == AVMEDIA_TYPE_VIDEO) return QStringLiteral("ffmpeg/video");
    }
    return QStringLiteral("ffmpeg");
}

// The instance a context was opened for, by the mark in its protocol
// blocklist (network contexts hand it on to the ones they open, demuxers to
// their fetches); none for a context without one.
std::optional<int> ownerOf(void* context) {
    Registry& r = registry();
    const auto optGet = r.optGet.load();
    const auto release = r.free.load();
    if (!classOf(context) || !optGet || !release) return std::nullopt;
    std::uint8_t* listed = nullptr;
    if (optGet(context, "protocol_blacklist", 0, &listed) < 0 || !listed) return std::nullopt;
    std::optional<int> owner;
    const std::string_view list(reinterpret_cast<const char*>(listed));
    for (std::size_t at = 0; at <= list.size() && !owner;) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string_view item = list.substr(at, end - at);
        if (item.substr(0, kMarkPrefix.size()) == kMarkPrefix) {
            bool ok = false;
            const int id = QByteArray(item.substr(kMarkPrefix.size()).data(), qsizetype(item.size() - kMarkPrefix.size()))
                               .toInt(&ok);
            if (ok) owner = id;
        }
        at = end + 1;
    }
    release(listed);
    return owner;
}

void deliver(const EngineLogMessage& message, int level, std::optional<int> owner) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Inbox*> to;
    bool own = true;
    if (owner) {
        // A line of an instance that has gone is nobody else's.
        const auto it = r.inboxes.find(*owner);
        if (it != r.inboxes.end()) to.push_back(&it->second);
    } else {
        for (auto& [id, inbox] : r.inboxes)
            if (inbox.holdsMedia) to.push_back(&inbox);
        own = to.size() == 1;
    }
    for (Inbox* inbox : to) {
        if (level > inbox->level) continue;
        const bool waiting = !inbox->lines.empty();
        inbox->lines.push_back({message, own});
        if (!waiting && inbox->arrived) inbox->arrived();
    }
}

// A line of the libraries as the engine words it ("http: Stream ends
// prematurely ..."), put together from the parts it is logged in.
struct OpenLine {
    bool open = false;
    bool kept = false;
    int level = 0;
    QString prefix;
    std::optional<int> owner;
    std::string text;
};

void handOn(OpenLine& line) {
    const QString text = QString::fromUtf8(line.text.data(), qsizetype(line.text.size()));
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        deliver(EngineLogMessage{line.prefix, engineLevelOf(line.level), part}, line.level, line.owner);
    line.text.clear();
}

void libraryLog(void* context, int level, const char* format, va_list arguments) {
    thread_local OpenLine line;
    if (!format) return;
    const std::size_t length = std::strlen(format);
    const bool ends = length > 0 && format[length - 1] == '\n';
    if (!line.open) {
        line.open = true;
        line.kept = level <= registry().threshold.load(std::memory_order_relaxed);
        if (line.kept) {
            line.level = level;
            line.prefix = prefixOf(context);
            line.owner = ownerOf(context);
            const AVClass* avClass = classOf(context);
            if (avClass && avClass->item_name) {
                if (const char* item = avClass->item_name(context)) line.text = std::string(item) + ": ";
            }
        }
    }
    if (line.kept) {
        char part[kLongestLine];
        std::vsnprintf(part, sizeof part, format, arguments);
        line.text += part;
        if (line.text.size() >= kLongestLine) handOn(line);
    }
    if (ends) {
        if (line.kept && !line.text.empty()) handOn(line);
        line = OpenLine{};
    }
}

}  // namespace

LibraryLogInbox::~LibraryLogInbox() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.inboxes.erase(id_);
    r.updateThreshold();
}

QString LibraryLogInbox::mark() const {
    return QString::fromLatin1(kMarkPrefix.data(), qsizetype(kMarkPrefix.size())) + QString::number(id_);
}

void LibraryLogInbox::setHoldsMedia(bool holds) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.inboxes.find(id_); it != r.inboxes.end()) it->second.holdsMedia = holds;
}

std::vector<LibraryLogLine> LibraryLogInbox::take() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.inboxes.find(id_);
    if (it == r.inboxes.end()) return {};
    return std::exchange(it->second.lines, {});
}

std::unique_ptr<LibraryLogInbox> EngineLibraryLog::open(const QString& level, std::function<void()> arrived) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.next++;
    Inbox& inbox = r.inboxes[id];
    inbox.level = libraryLevelOf(level);
    inbox.arrived = std::move(arrived);
    r.updateThreshold();
    return std::unique_ptr<LibraryLogInbox>(new LibraryLogInbox(id));
}

void EngineLibraryLog::takeOver(const MpvFunctions& functions) {
    Registry& r = registry();
    r.optGet = functions.av_opt_get;
    r.free = functions.av_free;
    functions.av_log_set_callback(&libraryLog);
}

}  // namespace tavro
