// The real xrdiff against GNU patch on input that is hard on the decoders and
// the line store: bytes the code page cannot decode, and a line cut into more
// pieces than a report may lag behind the comparison.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace xr {
namespace {

namespace fs = std::filesystem;

#ifdef XRDIFF_PATH
class CliBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
    char pattern[] = "/tmp/xrclibytesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  // Runs a shell command; its exit status.
  static int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // xrdiff with its settings in the test's folder and the locale's code page
  // UTF-8, given up after a while rather than left hanging.
  int Xrdiff(const std::string& args, const std::string& output) {
    return Shell("LC_ALL=C.UTF-8 XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) + " XR_USER_HIVE=" +
                 Quote((dir_ / "user.reg").string()) + " XR_MACHINE_HIVE=" + Quote((dir_ / "machine.reg").string()) +
                 " timeout 120 " + Quote(XRDIFF_PATH) + " " + args + " > " + Quote(output));
  }
  // The patch of left against right applied to a copy of left: exactly right,
  // with no fuzz and no reject.
  void ExpectPatchRoundTrip(const std::string& left, const std::string& right, const std::string& options = "-u") {
    const std::string patch = (dir_ / "out.patch").string();
    ASSERT_EQ(Xrdiff(options + " " + Quote(left) + " " + Quote(right), patch), 1);
    const std::string patched = (dir_ / "patched").string();
    ASSERT_EQ(Shell("patch -s -F0 -r - -o " + Quote(patched) + " " + Quote(left) + " < " + Quote(patch)), 0);
    EXPECT_TRUE(Read(patched) == Read(right)) << "the patched file differs from the right one";
  }

  fs::path dir_;
};

// Bytes that are not valid in the locale's code page: they differ from other
// bytes, and patches carry them unchanged.
TEST_F(CliBytesTest, UndecodableBytesDifferAndRoundTrip) {
  ExpectPatchRoundTrip(Write("latin-left", "caf\xE9\nsame\n"), Write("latin-right", "caf\xE8\nsame\n"));
  std::string left, right;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r') continue;  // a line end of its own, which patch does not know
    const std::string line =
        "x" + std::string(1, static_cast<char>(b)) + "\xE2\x82" + std::string(1, static_cast<char>(b));
    left += line + "\n";
    right += (b % 3 == 0 ? line + "!" : line) + "\n";
  }
  ExpectPatchRoundTrip(Write("every-left", left), Write("every-right", right));
  ExpectPatchRoundTrip(Write("every-left", left), Write("every-right", right), "--normal");
}

// U+F000 (EF 80 80) is a private-use character a file may hold; beside tabs
// it stays in every patch, which applies, and side by side it is shown while
// each tab still reaches its stop.
TEST_F(CliBytesTest, APrivateUseCharacterBesideTabsRoundTrips) {
  const std::string pua = "\xEF\x80\x80";
  const std::string left = Write("pua-left", "a" + pua + "b\n\tx" + pua + "\ty\n" + pua + "\tz\nsame\n");
  const std::string right = Write("pua-right", "a" + pua + "b\n\tx" + pua + "\tY\n" + pua + "\tz\nsame\nnew\n");
  for (const char* style : {"-u", "-c", "--normal"}) {
    SCOPED_TRACE(style);
    ExpectPatchRoundTrip(left, right, style);
    EXPECT_NE(Read((dir_ / "out.patch").string()).find("\tx" + pua + "\ty\n"), std::string::npos);
  }
  const std::string report = (dir_ / "side.txt").string();
  ASSERT_EQ(Xrdiff("-y " + Quote(left) + " " + Quote(right), report), 1);
  const std::string text = Read(report);
  // Tab width 8 here: the tab after "x" and the character ends at column 8.
  EXPECT_NE(text.find("a" + pua + "b "), std::string::npos) << text;
  EXPECT_NE(text.find("         x" + pua + "      y "), std::string::npos) << text;
  EXPECT_NE(text.find(" " + pua + "       z "), std::string::npos) << text;
}

// A line of a bit more than 32 MiB is cut by the reader into more pieces than
// a report walk may lag behind the comparison; the walk needs them all before
// it can write the line.
TEST_F(CliBytesTest, ALineLongerThan32MiBComparesAndRoundTrips) {
  const std::string body(32 * 1024 * 1024 + 8192, 'a');
  const std::string left = Write("long-left", body + "x\n");
  const std::string right = Write("long-right", body + "y\n");
  ExpectPatchRoundTrip(left, right);
}
#endif

}  // namespace
}  // namespace xr
