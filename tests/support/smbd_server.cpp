/*
 * Runs a private smbd for a test in a folder under /tmp and takes it down again with its helpers.
 * The constructor first ends servers left by dead tests, makes the folder, then calls start() with
 * one free port after another. start() writes the configuration, adds the user, spawns smbd and
 * polls its port; pid_ and error_ carry the outcome back. Processes are found through the
 * configuration path on their command line, because smbd's helpers leave its process group. The
 * destructor ends the group, then those helpers, and only then removes the folder.
 */
#include "tests/support/smbd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavro::test {

namespace {

// Tries one connection and drops it at once. A refused connection means nobody listens yet, so
// start() can call this in a loop.
bool port_accepts(const std::string& host, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns the child's pid, or -1 when it could not be started. A descriptor of -1 leaves the child
// with the test's own stream. `argv` must not be empty, since its first element names the program.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, bool new_group) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so pipes and logs opened with O_CLOEXEC
    // still reach the child as its standard streams.
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 2);
    }
    // Nothing else of the test process leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals and default handlers, whatever
    // the test process (a Qt application, say) set up for its own threads:
    // smbd's helpers signal each other.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) reach
    // the child and those who stay in its group.
    if (new_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    // Looks the program up in PATH when its name has no slash, as with "smbpasswd". Failure comes
    // back as the return value.
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// The contents of a /proc file, or empty when the process has gone meanwhile
// (reading a vanished process's file fails with ESRCH).
std::string read_proc_file(const std::filesystem::path& path) {
    std::string text;
    try {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        text.clear();
    }
    return text;
}

// The parent and state from a /proc/<pid>/stat text; parent 0 when unreadable.
std::pair<pid_t, char> parent_and_state(const std::string& line) {
    // The command name stands in parentheses and may hold spaces or ')' itself, so the last ')' is
    // the one that ends it. From "42 (a) b) S 7 1" the rest is "S 7 1": state S, parent 7. The
    // size check keeps substr from throwing on a cut-off line.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return {0, '?'};
    std::istringstream rest(line.substr(close + 2));
    char state = '?';
    pid_t parent = 0;
    rest >> state >> parent;
    return {parent, state};
}

// Processes started for a private smbd carry "--configfile=<folder>/smb.conf";
// calls `found(pid, folder)` for each.
template <typename F>
void for_each_smbd_process(F found) {
    std::error_code ignored;
    // This prefix must match both the mkdtemp pattern in the constructor and the option start()
    // passes to smbd; otherwise no process is found.
    const std::string marker = "--configfile=/tmp/tavro-smbd-";
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ignored)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_proc_file(proc.path() / "cmdline");
        std::size_t at = cmdline.find(marker);
        if (at == std::string::npos) continue;
        std::string argument = cmdline.substr(at + std::strlen("--configfile="));
        // Arguments in cmdline are separated by NUL bytes, so the first one ends the path.
        // "--configfile=/tmp/tavro-smbd-ab12cd/smb.conf" gives the folder /tmp/tavro-smbd-ab12cd.
        argument = argument.substr(0, argument.find('\0'));
        found(static_cast<pid_t>(std::stoi(name)), std::filesystem::path(argument).parent_path());
    }
}

// Ends every process of the private smbd kept in `root`. smbd starts its RPC
// helpers in sessions of their own, so its process group does not hold them,
// and they may hold the folders' locks.
void kill_smbd_processes_of(const std::filesystem::path& root) {
    for_each_smbd_process([&root](pid_t pid, const std::filesystem::path& folder) {
        if (folder == root) ::kill(pid, SIGKILL);
    });
}

pid_t parent_of(pid_t pid) {
    return parent_and_state(read_proc_file("/proc/" + std::to_string(pid) + "/stat")).first;
}

// Goes by the executable and not the command line, which another program could carry too. A
// process that has gone gives an empty path, hence false.
bool is_smbd(pid_t pid) {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == "/usr/sbin/smbd";
}

}  // namespace

// Returns the exit code, or -1 when the program did not start or was ended by a signal. Standard
// output and error arrive mixed in `output`, which may be null.
int run_program(const std::vector<std::string>& argv, const std::string& stdin_text, std::string* output) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    // The child's ends of both pipes are closed here right after the spawn. If this process kept
    // out[1] open, the read loop below would never see the end of the output.
    pid_t pid = spawn(argv, in[0], out[1], false);
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    // Input is fed from a second thread while this one drains the output. In a single thread, a
    // child blocked on a full output pipe and a parent blocked on a full input pipe would wait for
    // each other.
    std::thread writer([fd = in[1], stdin_text] {
        std::size_t done = 0;
        while (done < stdin_text.size()) {
            ssize_t n = ::write(fd, stdin_text.data() + done, stdin_text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    std::string collected;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) collected.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    writer.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = collected;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* SmbdServer::unix_user() { return "daemon"; }

// Binding to port 0 makes the kernel pick a free port, and getsockname tells which. Closing the
// socket gives the port up again, so the answer holds only for that moment.
uint16_t SmbdServer::free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

SmbdServer::SmbdServer(Options options) : address_(options.address), user_(unix_user()) {
    // Servers whose test died without cleaning up (smbd orphaned, or its
    // folder gone) would otherwise live on, with their RPC helpers.
    std::set<std::filesystem::path> owned;
    // A folder counts as owned when its smbd has a parent that is neither process 1 nor another
    // smbd, that is, the program that started it still lives. If smbd 500 has test 400 as parent,
    // its folder is kept, and helper 510 under 500 is spared with it because it names the same
    // folder.
    for_each_smbd_process([&owned](pid_t pid, const std::filesystem::path& folder) {
        if (is_smbd(pid) && parent_of(pid) != 1 && !is_smbd(parent_of(pid))) owned.insert(folder);
    });
    // Needs the complete set from the first pass, as a helper can be listed before its main smbd.
    for_each_smbd_process([&owned](pid_t pid, const std::filesystem::path& folder) {
        if (!owned.count(folder)) ::kill(pid, SIGKILL);
    });
    if (::access("/usr/sbin/smbd", X_OK) != 0) {
        error_ = "smbd is not installed";
        return;
    }
    // mkdtemp writes the final name into this array. It makes the folder 0700, and the chmod below
    // opens it because smbd reaches files with the rights of the logged-in user.
    char pattern[] = "/tmp/tavro-smbd-XXXXXX";
    if (!::mkdtemp(pattern)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    root_ = pattern;
    for (const char* dir : {"private", "lock", "state", "cache", "pid", "ncalrpc", "log"})
        std::filesystem::create_directories(root_ / dir);
    ::chmod(root_.c_str(), 0755);
    // A share's name is also its folder's name, next to smbd's own folders, so a share called
    // "log" would be given the log folder.
    for (const Share& share : options.shares) {
        std::filesystem::create_directories(root_ / share.name);
        ::chmod((root_ / share.name).c_str(), 0755);
    }
    // The port is free when it is picked, but another test can bind it
    // before smbd does: smbd then exits with "Address already in use", and
    // the next port is tried.
    for (int attempt = 0;; ++attempt) {
        port_ = free_port();
        // False from start() is final. True with a positive pid_ means the port accepts
        // connections; true without one means smbd exited, and only then is another port
        // considered.
        if (!start(options) || pid_ > 0) return;
        // Attempts run from 0 to 4, so five ports at most; the last error stays in error_.
        if (attempt == 4 || error_.find("Address already in use") == std::string::npos) return;
    }
}

// Can run repeatedly on the same root_: each call writes the configuration anew with the current
// port_.
bool SmbdServer::start(const Options& options) {
    std::ostringstream conf;
    const std::string r = root_.string();
    conf << "[global]\n"
         << "  netbios name = TAVROTEST\n  workgroup = WORKGROUP\n  server role = standalone server\n"
         << "  security = user\n  map to guest = never\n"
         << "  passdb backend = tdbsam:" << r << "/private/passdb.tdb\n"
         << "  private dir = " << r << "/private\n  lock directory = " << r << "/lock\n"
         << "  state directory = " << r << "/state\n  cache directory = " << r << "/cache\n"
         << "  pid directory = " << r << "/pid\n  ncalrpc dir = " << r << "/ncalrpc\n"
         << "  binddns dir = " << r << "/private\n  log file = " << r << "/log/log.%m\n"
         << "  smb ports = " << port_ << "\n  interfaces = " << address_ << "/8\n  bind interfaces only = yes\n"
         << "  disable netbios = yes\n  load printers = no\n  printcap name = /dev/null\n"
         << "  disable spoolss = yes\n  usershare path =\n"
         << options.global_options << "\n";
    // The caller's global options had to come before this: after a share's header they would
    // belong to that share.
    for (const Share& share : options.shares)
        conf << "[" << share.name << "]\n  path = " << r << "/" << share.name << "\n" << share.options << "\n";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // smbpasswd reads it.
    std::ofstream(config_path()) << conf.str();

    std::string output;
    // With -s the new password is read from standard input, twice, hence the repeated line. The -c
    // option makes it go into this server's own password database.
    if (run_program({"smbpasswd", "-c", config_path().string(), "-a", "-s", user_},
                    password_ + "\n" + password_ + "\n", &output) != 0) {
        error_ = "smbpasswd failed: " + output;
        return false;
    }
    // Truncated on each attempt, so that the message about a port tried earlier is not read as
    // this one's.
    int log = ::open((root_ / "log" / "smbd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // In the foreground smbd stays the process we spawned, so pid_ remains valid. It makes no
    // group of its own because spawn() has already given it one.
    pid_ = spawn({"/usr/sbin/smbd", "--foreground", "--no-process-group", "--debug-stdout", "--debuglevel=0",
                  "--configfile=" + config_path().string()},
                 -1, log, true);
    ::close(log);
    if (pid_ < 0) {
        error_ = "cannot start smbd";
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!port_accepts(address_, port_)) {
        int status = 0;
        // This also reaps the process. pid_ has to be reset then, as the number can be reused and
        // the destructor would signal a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream in(root_ / "log" / "smbd.out");
            // The constructor searches this text for "Address already in use" to decide on another
            // port.
            error_ = "smbd exited: " + std::string(std::istreambuf_iterator<char>(in), {});
            // Helpers can outlive the main smbd and keep locks in root_, which the next attempt
            // uses again.
            kill_smbd_processes_of(root_);
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "smbd did not listen within 15 s";
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Drops what an earlier attempt on another port left behind.
    error_.clear();
    return true;
}

SmbdServer::~SmbdServer() {
    if (pid_ > 0) {
        // smbd runs in a process group of its own: end it with its helpers.
        ::kill(-pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Zero means smbd is still running. After 5 s the polite request is given up and the whole
        // group is killed.
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-pid_, SIGKILL);
    }
    // Empty when the constructor returned before making a folder. Otherwise the cleanup runs even
    // if smbd never came up, since start() may have left files.
    if (!root_.empty()) {
        kill_smbd_processes_of(root_);
        std::error_code ignored;
        // Folders made unreadable by a test must be opened up to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(root_, ignored);
    }
}

// Gives direct children only, not their own children. Zombies are left out: they have ended and
// merely wait to be reaped.
std::set<pid_t> SmbdServer::children() const {
    std::set<pid_t> pids;
    std::error_code ignored;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ignored)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto [parent, state] = parent_and_state(read_proc_file(proc.path() / "stat"));
        if (parent == pid_ && state != 'Z') pids.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// The pid > 0 check matters because kill() takes 0 as the caller's own group and -1 as every
// process it may signal. The main smbd is skipped, so the server goes on.
void SmbdServer::kill_processes(const std::set<pid_t>& pids) const {
    for (pid_t pid : pids)
        if (pid > 0 && pid != pid_) ::kill(pid, SIGKILL);
}

}  // namespace tavro::test
