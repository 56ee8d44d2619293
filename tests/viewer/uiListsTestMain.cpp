// Runs the comparison list tests on Qt's offscreen platform with a private
// home, so that no settings of the user are read or written, and the Qt
// platform layer installed (the model posts its notices through it).
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/qt/xrQtPlatform.h"

namespace xr::test {
QObject* MakeListsTest();
}

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string home = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/xr-lists-home-XXXXXX";
  if (mkdtemp(home.data()) == nullptr) return 2;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  setenv("XR_USER_HIVE", (home + "/user.reg").c_str(), 1);
  setenv("XR_MACHINE_HIVE", (home + "/machine.reg").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int failed = 0;
  {
    QApplication app(argc, argv);
    xr::TQtPlatform platform;
    std::unique_ptr<QObject> test(xr::test::MakeListsTest());
    failed = QTest::qExec(test.get(), argc, argv);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return failed == 0 ? 0 : 1;
}
