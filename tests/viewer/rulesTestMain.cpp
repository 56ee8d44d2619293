// Runs the list-table and rules-editor tests on Qt's offscreen platform, with
// a private home and settings; the tests script Ui() themselves, so that
// questions, error boxes and beeps are answered and recorded.
#include "xrQtTestRunner.h"

namespace xr::test {
QObject* MakeListTableTest();
QObject* MakeRulesEditorTest();
}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {xr::test::MakeListTableTest, xr::test::MakeRulesEditorTest});
}
