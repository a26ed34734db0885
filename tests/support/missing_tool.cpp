/*
 * Appends a line to a file per program and test for each skip whose message carries the
 * missing-tool mark. Start and end events keep the current suite and test names, and a part result
 * reads them to say where the skip happened. Without a folder in the environment no listener is
 * installed.
 */
#include "tests/support/missing_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::test {

namespace {

std::string programName() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("test") : self.filename().string();
}

class MissingToolRecorder : public testing::EmptyTestEventListener {
public:
    explicit MissingToolRecorder(std::string folder) : folder_(std::move(folder)) {}

    // GoogleTest holds its lock while it reports a result: the names come
    // from the start events, not from UnitTest.
    void OnTestSuiteStart(const testing::TestSuite& suite) override { suite_ = suite.name(); }
    void OnTestStart(const testing::TestInfo& info) override {
        test_ = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { test_.clear(); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { suite_.clear(); }

    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const std::string_view message = result.message() ? result.message() : "";
        const size_t mark = message.find(kMissingToolMark);
        if (mark == std::string_view::npos) return;
        // Outside a test: skipped in SetUpTestSuite, for the whole suite.
        const std::string test = !test_.empty() ? test_ : !suite_.empty() ? suite_ + ".*" : std::string("(set-up)");
        const std::string program = programName();
        // A parameterised test "Smb.Reads/0" of program "net" goes to the file "net-Smb.Reads_0":
        // a slash would otherwise name a subfolder.
        std::string file = program + "-" + test;
        for (char& c : file)
            if (c == '/' || c == '*') c = '_';
        // The line keeps the test's real name, and only the reason that follows the mark.
        const std::string line = program + " " + test + ": " +
                                 std::string(message.substr(mark + std::strlen(kMissingToolMark))) + "\n";
        // Appending keeps earlier notes when the same test skips again. The folder itself is not
        // created, and a failed open drops the note silently.
        const int fd = ::open((folder_ + "/" + file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }

private:
    std::string folder_;
    std::string suite_;
    std::string test_;
};

}  // namespace

void recordMissingToolSkips() {
    const char* folder = std::getenv("TAVRO_MISSING_TOOL_DIR");
    if (!folder || !*folder) return;
    // The listener list takes ownership of the recorder.
    testing::UnitTest::GetInstance()->listeners().Append(new MissingToolRecorder(folder));
}

}  // namespace tavro::test
