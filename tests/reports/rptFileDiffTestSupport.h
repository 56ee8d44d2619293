// What the file comparison report tests share: real comparisons of files in
// a private folder (with the built-in C/C++ rules or the default free-form
// ones), a report with a fixed "Produced:" time, and a private registry.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "reports/rptFileDiff.h"
#include "rptTestSupport.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/settings/xrHiveFixture.h"

namespace xr::test {

inline std::unique_ptr<TFreeForm1Rules> CppRules() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  TRules* cpp = FindRulesForFile(manager, "a.cpp");
  (cpp != nullptr ? *cpp : manager.Items(0)).AssignTo(*rules);
  return rules;
}

// The time zone for the life of the object.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      hadOld_ = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TScopedTimeZone() {
    if (hadOld_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

class TFCTestReport : public TFileComparisonReport {
 public:
  TFCTestReport() {
    StyleSheetFolder.clear();
    StyleKind = TStyleKind::External;
    StyleURL = "report.css";
  }

 protected:
  std::string ProducedNow() const override { return "01/02/24 10:20:30"; }
};

// One comparison for a report: the model and what its heading names.
struct TComparisonCase {
  std::string LeftPath, RightPath;  // as the heading shows them
  std::string LeftTitle, RightTitle;
  TEntryRef LeftEntry, RightEntry;
  std::unique_ptr<TFileComparison> Model;
};

class TFileReportTest : public THiveTest {
 protected:
  void SetUp() override {
    THiveTest::SetUp();
    previousUi_ = SetUi(std::make_unique<TScriptedUi>());
  }
  void TearDown() override {
    cases_.clear();
    SetUi(std::move(previousUi_));
    THiveTest::TearDown();
  }

  // Writes a file into the test's folder; its modification time is fixed so
  // that patch headings do not change from run to run.
  std::string Put(const std::string& name, const std::string& bytes, std::time_t mtime = 1700000000) {
    const std::string path = folder_ / name;
    WriteBytes(path, bytes);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  // Compares left with right (no right file when right is absent) and keeps
  // the comparison for the report; the heading shows the given names.
  TComparisonCase& Compare(const std::string& leftName, const std::string& left,
                           const std::optional<std::string>& right, const std::string& rightName, const TRules* rules) {
    auto& item = cases_.emplace_back(std::make_unique<TComparisonCase>());
    const std::string tag = std::to_string(cases_.size());
    item->LeftPath = leftName;
    item->LeftEntry = EntryFactory().FindEntry(Put("l" + tag + ".txt", left));
    if (right) {
      item->RightPath = rightName;
      item->RightEntry = EntryFactory().FindEntry(Put("r" + tag + ".txt", *right));
    }
    item->Model = std::make_unique<TFileComparison>(false);
    item->Model->Prepare(item->LeftEntry.get(), item->RightEntry.get(), rules);
    bool completed = false;
    item->Model->Start([&] { completed = true; });
    item->Model->Wait();
    EXPECT_TRUE(completed);
    return *item;
  }

  // A report that adds every comparison made so far.
  void Attach(TFileComparisonReport& report) {
    report.AddComparisons = [this](TFileComparisonReport& target) {
      for (auto& item : cases_) {
        auto header = std::make_unique<TFCComparisonHeader>();
        header->LeftPath = item->LeftPath;
        header->RightPath = item->RightPath;
        header->LeftTitle = item->LeftTitle;
        header->RightTitle = item->RightTitle;
        header->LeftEntry = item->LeftEntry;
        header->RightEntry = item->RightEntry;
        target.AddComparison(std::move(header), *item->Model);
      }
    };
  }

  std::string Render(TFileComparisonReport& report, const std::string& name = "report.out") {
    report.SaveToFile(folder_ / name);
    return ReadBytes(folder_ / name);
  }

  void ForgetComparisons() { cases_.clear(); }

  TTempFolder folder_;

 private:
  std::vector<std::unique_ptr<TComparisonCase>> cases_;
  std::unique_ptr<TUi> previousUi_;
};

}  // namespace xr::test
