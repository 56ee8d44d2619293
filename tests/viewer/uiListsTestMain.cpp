// Runs the comparison list tests on Qt's offscreen platform with a private
// home and settings, and the Qt platform layer installed (the model posts its
// notices through it).
#include "xrQtTestRunner.h"

namespace xr::test {
QObject* MakeListsTest();
}

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {xr::test::MakeListsTest}, xr::test::WithQtPlatform);
}
