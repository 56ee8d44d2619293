// Runs the Qt platform tests on Qt's offscreen platform: no display needed.
// Every run gets a private runtime folder and home, removed at the end, so
// that nothing reaches the user's trash, clipboard manager or settings.
#include <stdlib.h>

#include <QApplication>
#include <QMetaMethod>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace xr::test {
QObject* MakeQtUiTest();
QObject* MakeQtServicesTest();
}  // namespace xr::test

namespace {

std::string PrivateFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;  // mode 0700
}

bool HasTestFunction(const QObject& test, const char* argument) {
  std::string name = argument;
  name = name.substr(0, name.find(':'));  // "function:data tag"
  const QMetaObject* meta = test.metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    if (meta->method(i).name().toStdString() == name) return true;
  }
  return false;
}

// Test functions named on the command line run in the class that has them;
// a class that has none of the named functions is left out.
bool Wanted(const std::vector<std::unique_ptr<QObject>>& tests, const QObject& test, int argc, char** argv) {
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    bool anyClass = false;
    for (const auto& other : tests) anyClass = anyClass || HasTestFunction(*other, argv[i]);
    if (!anyClass) continue;  // an option's value
    named = true;
    if (HasTestFunction(test, argv[i])) return true;
  }
  return !named;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string runtime = PrivateFolder("xr-qt-runtime");
  const std::string home = PrivateFolder("xr-qt-home");
  if (runtime.empty() || home.empty()) return 2;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XR_USER_HIVE", (home + "/user.reg").c_str(), 1);
  setenv("XR_MACHINE_HIVE", (home + "/machine.reg").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  int failed = 0;
  {
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.emplace_back(xr::test::MakeQtUiTest());
    tests.emplace_back(xr::test::MakeQtServicesTest());
    for (const auto& test : tests) {
      if (!Wanted(tests, *test, argc, argv)) continue;
      // Names of the other class's functions are not this one's business.
      std::vector<char*> own{argv[0]};
      for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' || HasTestFunction(*test, argv[i])) {
          own.push_back(argv[i]);
          continue;
        }
        bool other = false;
        for (const auto& any : tests) other = other || HasTestFunction(*any, argv[i]);
        if (!other) own.push_back(argv[i]);
      }
      if (QTest::qExec(test.get(), static_cast<int>(own.size()), own.data()) != 0) ++failed;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  std::filesystem::remove_all(home, ignored);
  return failed == 0 ? 0 : 1;
}
