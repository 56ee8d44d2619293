// Runs Qt Test classes on the offscreen platform with a private home,
// runtime folder, temporary folder and settings hives, removed at the end,
// so that no settings of the user are read or written.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace xr::test {

using TTestMaker = std::function<QObject*()>;
// Made once the QApplication exists and kept until every class has run (the
// Qt platform layer, for tests that need it).
using TTestSetUp = std::function<std::shared_ptr<void>()>;

// Test functions named on the command line run in the class that has them;
// a class that has none of the named functions is left out. Returns the
// process's exit status: 0 when every class passed.
int RunQtTests(int argc, char** argv, const std::vector<TTestMaker>& makers, const TTestSetUp& setUp = {});

// Installs the Qt platform layer (TQtPlatform) for the tests' lifetime.
std::shared_ptr<void> WithQtPlatform();

}  // namespace xr::test
