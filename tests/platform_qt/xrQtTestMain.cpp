// Runs the Qt platform layer's tests on the offscreen platform, each class in
// turn, with a private home and settings.
#include "xrQtTestRunner.h"

namespace xr::test {
QObject* MakeQtUiTest();
QObject* MakeQtServicesTest();
}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {xr::test::MakeQtUiTest, xr::test::MakeQtServicesTest});
}
