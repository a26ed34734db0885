// paint_probe: runs inside an X server, starts COMMAND and watches its window
// from outside, the same way for any program:
//   window_ms  the start to the program's first viewable top-level window;
//   paint_ms   the start to the first moment the window showed what it still
//              showed SETTLE seconds later (its settled content: for a player
//              its idle window, for the application its first real page);
//   rss_kib, threads  from /proc after SETTLE seconds.
// The window's pixels are read through shared memory every few milliseconds,
// averaged in 4x4 blocks and kept whenever they change. Two pictures count as
// the same when at most 0.2 % of the blocks differ (a blinking text cursor),
// so neither an unchanged caret nor a faint animation hides the moment the
// content arrived.
// With --smaps=FILE it also copies the program's /proc/<pid>/smaps there at
// that moment (smaps_by_mapping.sh sums it per mapping); with --timeline it
// prints to stderr, for every change of the picture, its time and the share
// of blocks that still differ from the settled picture.
// Usage: paint_probe [--smaps=FILE] [--timeline] SETTLE COMMAND [ARGS...]
// Output: "window_ms=<n> paint_ms=<n> rss_kib=<n> threads=<n>" (-1 when no
// window came within 30 s).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 4;
constexpr double kSameShare = 0.002;
constexpr long kPollMicros = 4000;

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Picture {
    long long atMs = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> blocks;  // grey level per 4x4 block
};

// The share of blocks that differ (1 for pictures of another size).
double difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.blocks.empty()) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.blocks.size(); ++i)
        if (std::abs(int(a.blocks[i]) - int(b.blocks[i])) > 6) ++differing;
    return double(differing) / double(a.blocks.size());
}

bool same(const Picture& a, const Picture& b) { return difference(a, b) <= kSameShare; }

bool identical(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.blocks == b.blocks;
}

// The program's largest viewable top-level window (by _NET_WM_PID), or 0.
Window findWindow(Display* dpy, pid_t pid) {
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 0;
    Window best = 0;
    long bestArea = 0;
    for (unsigned i = 0; i < count; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const bool ours = data && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        if (!ours) continue;
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        const long area = long(attrs.width) * attrs.height;
        if (area > bestArea) {
            bestArea = area;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

class Grabber {
public:
    explicit Grabber(Display* dpy) : dpy_(dpy) {}
    ~Grabber() { release(); }

    bool grab(Window window, Picture& out) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy_, window, &attrs) || attrs.map_state != IsViewable) return false;
        if (!image_ || image_->width != attrs.width || image_->height != attrs.height) {
            release();
            image_ = XShmCreateImage(dpy_, attrs.visual, unsigned(attrs.depth), ZPixmap, nullptr, &shm_,
                                     unsigned(attrs.width), unsigned(attrs.height));
            if (!image_) return false;
            shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
            shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
            shm_.readOnly = False;
            XShmAttach(dpy_, &shm_);
            XSync(dpy_, False);
            shmctl(shm_.shmid, IPC_RMID, nullptr);
        }
        if (!XShmGetImage(dpy_, window, image_, 0, 0, AllPlanes)) return false;
        const int bw = image_->width / kBlock, bh = image_->height / kBlock;
        out.width = bw;
        out.height = bh;
        out.blocks.assign(size_t(bw) * bh, 0);
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                unsigned sum = 0;
                for (int y = by * kBlock; y < (by + 1) * kBlock; ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(image_->data + y * image_->bytes_per_line);
                    for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
                        const uint32_t p = row[x];
                        sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
                    }
                }
                out.blocks[size_t(by) * bw + bx] = uint8_t(sum / (3 * kBlock * kBlock));
            }
        return true;
    }

private:
    void release() {
        if (!image_) return;
        XShmDetach(dpy_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        image_ = nullptr;
    }

    Display* dpy_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

long statusField(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string smapsCopy;
    bool timeline = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (std::strncmp(argv[1], "--smaps=", 8) == 0) smapsCopy = argv[1] + 8;
        else if (std::strcmp(argv[1], "--timeline") == 0) timeline = true;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: paint_probe [--smaps=FILE] [--timeline] SETTLE COMMAND [ARGS...]\n");
        return 2;
    }
    const double settle = std::atof(argv[1]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "paint_probe: no X display with the shared-memory extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);

    const long long start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[2], argv + 2);
        _exit(127);
    }

    auto grabber = std::make_unique<Grabber>(dpy);
    Window window = 0;
    long long windowAt = -1;
    std::vector<Picture> pictures;
    long long until = start + 30000;
    while (nowMs() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        if (!window) {
            window = findWindow(dpy, pid);
            if (window) {
                windowAt = nowMs();
                until = windowAt + (long long)(settle * 1000);
            }
        }
        if (window) {
            Picture picture;
            if (grabber->grab(window, picture)) {
                picture.atMs = nowMs();
                if (pictures.empty() || !identical(pictures.back(), picture)) pictures.push_back(std::move(picture));
            }
        }
        usleep(kPollMicros);
    }

    long long paintAt = -1;
    if (!pictures.empty()) {
        const Picture& settled = pictures.back();
        if (timeline)
            for (const Picture& picture : pictures)
                std::fprintf(stderr, "%6lld ms  %4dx%-4d %5.1f %% differs from the settled picture\n",
                             picture.atMs - start, picture.width * kBlock, picture.height * kBlock,
                             100.0 * difference(picture, settled));
        for (const Picture& picture : pictures)
            if (same(picture, settled)) {
                paintAt = picture.atMs;
                break;
            }
    }
    const long rss = statusField(pid, "VmRSS");
    const long threads = statusField(pid, "Threads");
    if (!smapsCopy.empty()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
        std::ofstream(smapsCopy) << in.rdbuf();
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    grabber.reset();
    XCloseDisplay(dpy);
    std::printf("window_ms=%lld paint_ms=%lld rss_kib=%ld threads=%ld\n", windowAt < 0 ? -1 : windowAt - start,
                paintAt < 0 ? -1 : paintAt - start, rss, threads);
    return 0;
}
