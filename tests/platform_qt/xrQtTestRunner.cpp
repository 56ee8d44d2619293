/*
 * Runs several Qt Test classes in one process under a fresh private home, runtime folder and
 * settings hives, and removes them afterwards. RunQtTests sets the environment before QApplication
 * exists, builds every test class, then runs each class with only the command-line arguments that
 * belong to it and counts the classes that failed.
 */
#include "xrQtTestRunner.h"

#include <stdlib.h>

#include <QApplication>
#include <QMetaMethod>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/xrQtPlatform.h"

namespace xr::test {
namespace {

std::string PrivateFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; mkdtemp replaces the six X characters in
  // place and creates the folder.
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;  // mode 0700
}

bool HasTestFunction(const QObject& test, const char* argument) {
  std::string name = argument;
  // Qt Test accepts "function:tag" to run a single data row, so only the part before the colon is
  // compared with method names.
  name = name.substr(0, name.find(':'));  // "function:data tag"
  const QMetaObject* meta = test.metaObject();
  // Starting at methodOffset skips the methods inherited from QObject, so only the class's own
  // slots count.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).name().toStdString() == name) return true;
  return false;
}

// The arguments for one test class: the options, and the test functions
// named on the command line that it has; none when others were named and
// it has none of them.
std::vector<char*> OwnArguments(const std::vector<std::unique_ptr<QObject>>& tests, const QObject& test, int argc,
                                char** argv) {
  std::vector<char*> own{argv[0]};
  bool named = false, mine = false;
  for (int i = 1; i < argc; ++i) {
    bool anyClass = false;
    for (const auto& other : tests) anyClass = anyClass || HasTestFunction(*other, argv[i]);
    // An argument that starts with a dash, or that no class has as a function, is passed through
    // as an option or an option's value. For example, "prog -v2 postedWorkRunsInOrder" gives the
    // UI test {prog, -v2, postedWorkRunsInOrder} and gives the services test nothing.
    if (argv[i][0] == '-' || !anyClass) {
      own.push_back(argv[i]);  // an option or its value
      continue;
    }
    named = true;
    if (HasTestFunction(test, argv[i])) {
      mine = true;
      own.push_back(argv[i]);
    }
  }
  if (named && !mine) own.clear();
  return own;
}

}  // namespace

int RunQtTests(int argc, char** argv, const std::vector<TTestMaker>& makers, const TTestSetUp& setUp) {
  const std::string home = PrivateFolder("xr-qt-home");
  // Exit status 2 stands apart from 1, which means tests failed.
  if (home.empty()) return 2;
  const std::string runtime = home + "/runtime";
  std::error_code error;
  std::filesystem::create_directory(runtime, error);
  // The runtime folder is made owner-only, as the XDG runtime folder convention requires.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, error);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XR_USER_HIVE", (home + "/user.reg").c_str(), 1);
  setenv("XR_MACHINE_HIVE", (home + "/machine.reg").c_str(), 1);
  setenv("TMPDIR", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  // The last argument 0 keeps a platform the caller already chose; every other variable is forced.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  int failed = 0;
  {
    QApplication app(argc, argv);
    const std::shared_ptr<void> kept = setUp ? setUp() : nullptr;
    std::vector<std::unique_ptr<QObject>> tests;
    for (const TTestMaker& make : makers) tests.emplace_back(make());
    for (const auto& test : tests) {
      std::vector<char*> own = OwnArguments(tests, *test, argc, argv);
      if (own.empty()) continue;
      // Each class counts once, however many of its functions fail, and the exit status is 1 when
      // any class failed.
      if (QTest::qExec(test.get(), static_cast<int>(own.size()), own.data()) != 0) ++failed;
    }
  }
  std::filesystem::remove_all(home, error);
  return failed == 0 ? 0 : 1;
}

// make_shared keeps TQtPlatform's own destructor even behind shared_ptr<void>, so the platform is
// uninstalled when the last copy goes.
std::shared_ptr<void> WithQtPlatform() { return std::make_shared<TQtPlatform>(); }

}  // namespace xr::test
