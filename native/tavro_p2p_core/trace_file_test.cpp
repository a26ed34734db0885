// The trace file's settings and its rotation.
#include "native/tavro_p2p_core/trace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tavro_p2p::core::trace_file {
namespace {

namespace fs = std::filesystem;

// Covers the ways back to the default: unset, zero, a suffix, a minus sign, empty text and a
// number too large for 64 bits.
TEST(TraceFile, SizeLimitFromTheEnvironmentText) {
  const std::vector<std::pair<const char*, std::uint64_t>> rows = {
      {nullptr, kDefaultMaxBytes}, {"0", kDefaultMaxBytes},   {"12k", kDefaultMaxBytes}, {"-5", kDefaultMaxBytes},
      {"", kDefaultMaxBytes},      {"+100", 100},             {"100", 100},
      {"99999999999999999999999", kDefaultMaxBytes}};
  // A null pointer must not be streamed as a C string, hence the substitute text.
  for (const auto& [text, expected] : rows) EXPECT_EQ(parse_max_bytes(text), expected) << (text ? text : "(unset)");
}

// "loud" is no level, so the two good directives before it are dropped as well. Had they been
// kept, "warn" would refuse peer_endpoint at debug and tavro_p2p_core would pass at trace; the
// first two checks expect the opposite.
TEST(TraceFile, OneBadDirectiveGivesTheDefaultsAsAWhole) {
  const log::Filter partly = parse_filter("warn,tavro_p2p_core=trace,tavro_p2p_core=loud");
  // The defaults: debug for the endpoint library, info elsewhere.
  EXPECT_TRUE(partly.enabled(log::Level::Debug, "peer_endpoint"));
  EXPECT_FALSE(partly.enabled(log::Level::Trace, "tavro_p2p_core"));
  EXPECT_TRUE(partly.enabled(log::Level::Info, "anything"));
  const log::Filter valid = parse_filter("warn,tavro_p2p_core=trace");
  EXPECT_TRUE(valid.enabled(log::Level::Trace, "tavro_p2p_core"));
  EXPECT_FALSE(valid.enabled(log::Level::Info, "anything"));
}

// Gives each test its own directory, named from the process id and the test name, so runs side by
// side do not rotate each other's files.
class Rotation : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavro-trace-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "trace.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

// With a limit of 100, the first 150 bytes go out whole because the count is still 0 when tested.
// The count is then 150, so the next 10 bytes cause the rename and land in a new file.
TEST_F(Rotation, ARecordCrossesTheLimitAndTheNextOneRotates) {
  std::error_code error;
  auto file = RotatingFile::open(path_, 100, error);
  ASSERT_TRUE(file) << error.message();
  const std::string first(150, 'a');
  ASSERT_TRUE(file->write_all(first, error)) << error.message();
  EXPECT_EQ(fs::file_size(path_), 150u);
  EXPECT_FALSE(fs::exists(path_ + ".1"));
  const std::string second(10, 'b');
  ASSERT_TRUE(file->write_all(second, error)) << error.message();
  EXPECT_EQ(fs::file_size(path_ + ".1"), 150u);
  EXPECT_EQ(fs::file_size(path_), 10u);
}

TEST_F(Rotation, AnExistingFileOverTheLimitRotatesBeforeTheFirstRecord) {
  // The temporary stream closes at the end of this statement, so all 2048 bytes are in the file
  // before open reads its size.
  std::ofstream(path_) << std::string(2048, 'x');
  std::error_code error;
  auto file = RotatingFile::open(path_, 1024, error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->written(), 2048u);
  ASSERT_TRUE(file->write_all(std::string("new\n"), error));
  EXPECT_EQ(fs::file_size(path_ + ".1"), 2048u);
  EXPECT_EQ(fs::file_size(path_), 4u);
}

TEST_F(Rotation, AFileInAMissingDirectoryIsRefusedWithOneLine) {
  const std::string missing = (dir_ / "no" / "such" / "trace.log").string();
  setenv("TAVRO_P2P_TRACE_FILE", missing.c_str(), 1);
  ::testing::internal::CaptureStderr();
  auto layer_made = layer();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // layer() reads the environment only while it runs, so the variable can go before the checks,
  // and a failed check cannot leave it set for later tests.
  unsetenv("TAVRO_P2P_TRACE_FILE");
  EXPECT_FALSE(layer_made);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the
  // system's own error wording after it is left open.
  EXPECT_EQ(err.rfind("tavro_p2p_core: cannot open trace file " + missing + ": ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
}

TEST_F(Rotation, TheLayerWritesWhatItsFilterPasses) {
  setenv("TAVRO_P2P_TRACE_FILE", path_.c_str(), 1);
  setenv("TAVRO_P2P_TRACE", "warn", 1);
  auto made = layer();
  unsetenv("TAVRO_P2P_TRACE_FILE");
  unsetenv("TAVRO_P2P_TRACE");
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->enabled(log::Level::Info, "tavro_p2p_core"));
  // record is called directly, so this shows the line's format, while the enabled check above
  // shows the filter.
  made->record(log::Level::Warn, "tavro_p2p_core", "a warning");
  std::ifstream in(path_);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(" WARN ThreadId("), std::string::npos) << line;
  EXPECT_NE(line.find("tavro_p2p_core: a warning"), std::string::npos) << line;
}

} // namespace
} // namespace tavro_p2p::core::trace_file
