// The kernel log: sinks, the in-memory capture, and staying off stdout.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <zephyr/sys/printk.h>
#include <zephyr_sim/kernel_sim.h>

namespace {

// Compares where printk text ends up by looking at redirected descriptors, a log file and the
// in-memory capture. FdCapture swaps stdout or stderr for a temporary file until finish() puts the
// descriptor back and returns the text. The sink and the capture outlive a single test, so the
// fixture clears the environment variable and resets the log before and after each one.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only the unique name is kept: the file mkstemp creates is closed and removed, and the tag is
// appended afterwards.
std::string temp_path(const char *tag) {
  char buf[] = "/tmp/zsim_klog_XXXXXX";
  int fd = mkstemp(buf);
  if (fd >= 0) close(fd);
  unlink(buf);
  return std::string(buf) + tag;
}

// Sends a file descriptor (1 or 2) into a temporary file while alive.
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd), path_(temp_path(".fd")) {
    // Text already buffered by stdio must reach the old target first, or it would turn up in the
    // capture.
    fflush(nullptr);
    // Duplicate before dup2 below, which closes what fd_ referred to.
    saved_ = dup(fd_);
    int f = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, fd_);
    close(f);
  }
  // Call once per object: it closes the saved descriptor and deletes the file.
  std::string finish() {
    fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string text = read_file(path_);
    unlink(path_.c_str());
    return text;
  }

 private:
  int fd_, saved_;
  std::string path_;
};

// The log call reports the full length even when the text was cut, so the length is clamped to
// what fits before the terminator.
std::string captured() {
  static char buf[ZSIM_KLOG_CAPTURE_SIZE + 1];
  size_t n = zsim_klog_captured(buf, sizeof buf);
  return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
}

class KlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAMARLIN_KLOG");
    zsim_klog_reset();
  }
  void TearDown() override {
    unsetenv("TAMARLIN_KLOG");
    zsim_klog_reset();
  }
};

TEST_F(KlogTest, GoesToStderrByDefaultAndNeverToStdout) {
  FdCapture out(1), err(2);
  printk("tick %d of %s\n", 42, "timer");
  std::string err_text = err.finish();
  std::string out_text = out.finish();
  EXPECT_EQ(out_text, "");
  EXPECT_EQ(err_text, "tick 42 of timer\n");
  EXPECT_EQ(captured(), "tick 42 of timer\n");
}

TEST_F(KlogTest, FileSinkAppendsAndKeepsStderrAndStdoutQuiet) {
  std::string path = temp_path(".log");
  {
    std::ofstream pre(path);
    pre << "earlier\n";
  }
  FdCapture out(1), err(2);
  ASSERT_EQ(zsim_klog_to_file(path.c_str()), 0);
  printk("first\n");
  // Choosing the same path again must append, not truncate, so "first" survives.
  ASSERT_EQ(zsim_klog_to_file(path.c_str()), 0);
  printk("second %u\n", 2u);
  // Discarding affects the sink only; "dropped" is still expected in the capture.
  zsim_klog_discard();
  printk("dropped\n");
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(read_file(path), "earlier\nfirst\nsecond 2\n");
  EXPECT_EQ(captured(), "first\nsecond 2\ndropped\n");
  unlink(path.c_str());
}

TEST_F(KlogTest, EnvironmentChoosesTheFileAtFirstUse) {
  std::string path = temp_path(".env");
  setenv("TAMARLIN_KLOG", path.c_str(), 1);
  // Reset after setenv, so that the next printk counts as the first use and reads the variable.
  zsim_klog_reset();
  FdCapture err(2);
  printk("from the environment\n");
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(read_file(path), "from the environment\n");
  unlink(path.c_str());
}

TEST_F(KlogTest, UnopenableFileIsRefusedAndTheSinkStays) {
  FdCapture err(2);
  EXPECT_EQ(zsim_klog_to_file("/nonexistent-dir/x/klog.txt"), -ZEPHYR_EIO);
  printk("still here\n");
  EXPECT_EQ(err.finish(), "still here\n");
}

TEST_F(KlogTest, CaptureKeepsTheMostRecentText) {
  zsim_klog_discard();
  std::string all;
  // Each line is 11 characters, so 2000 lines give 22000 bytes, enough to overflow the capture.
  for (int i = 0; i < 2000; i++) {
    char line[32];
    snprintf(line, sizeof line, "line %05d\n", i);
    printk("%s", line);
    all += line;
  }
  ASSERT_GT(all.size(), (size_t)ZSIM_KLOG_CAPTURE_SIZE);
  std::string got = captured();
  EXPECT_EQ(got.size(), (size_t)ZSIM_KLOG_CAPTURE_SIZE);
  EXPECT_EQ(got, all.substr(all.size() - ZSIM_KLOG_CAPTURE_SIZE));

  zsim_klog_clear();
  EXPECT_EQ(captured(), "");
  char small[8];
  printk("abcdefghij");
  // The answer is the stored length, 10, while the 8-byte buffer receives 7 characters and a
  // terminator.
  EXPECT_EQ(zsim_klog_captured(small, sizeof small), 10u);
  EXPECT_STREQ(small, "abcdefg");
}

TEST_F(KlogTest, LongMessagesAreWrittenWhole) {
  zsim_klog_discard();
  std::string big(5000, 'q');
  printk("<%s>", big.c_str());
  EXPECT_EQ(captured(), "<" + big + ">");
  char buf[8];
  // The result is the untruncated length: "1234-5678" has 9 characters, of which 7 fit.
  EXPECT_EQ(snprintk(buf, sizeof buf, "%d-%d", 1234, 5678), 9);
  EXPECT_STREQ(buf, "1234-56");
}

}  // namespace
