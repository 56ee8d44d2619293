/*
 * Tests how the error box words an exception: WithFullStop's rule for a closing full stop,
 * ErrorBoxText for the program's own exceptions and for all others, and showing through a
 * recording TUi installed with SetUi. The last test checks that ShowException uses the error box
 * text only after InstallErrorBox, and that SetExceptionText({}) clears it again.
 */
#include "app/xrErrorBox.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/xrExceptions.h"
#include "platform/xrUi.h"
#include "settings/xrStartup.h"

namespace xr {
namespace {

// A full stop is added only when the last byte sorts after '.': ',', '-', '!', ')', '"', a space
// and a newline keep the text as it is, and "end." gets no second stop.
TEST(ErrorBoxTest, FullStopOnlyAfterCharactersAboveTheFullStop) {
  const struct {
    const char* message;
    const char* shown;
  } rows[] = {
      {"", ""},
      {"File not found", "File not found."},
      {"Error 5", "Error 5."},
      {"Done!", "Done!"},
      {"Cannot open (busy)", "Cannot open (busy)"},
      {"a,", "a,"},
      {"end.", "end."},
      {"say \"x\"", "say \"x\""},
      {"dash-", "dash-"},
      {"trailing space ", "trailing space "},
      {"line\n", "line\n"},
      {"Overwrite?", "Overwrite?."},  // '?' comes after '.' in code order
      {"path/", "path/."},
      {"caf\xC3\xA9", "caf\xC3\xA9."},  // a non-ASCII last character
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(WithFullStop(row.message), row.shown);
  }
}

// Throwing for real yields an exception_ptr holding the dynamic type, which ErrorBoxText reports
// for foreign exceptions.
template <typename E>
std::exception_ptr Thrown(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorBoxTest, OwnErrorsShowTheirMessageAlone) {
  EXPECT_EQ(ErrorBoxText(Thrown(EXRException("File not found"))), "File not found.");
  EXPECT_EQ(ErrorBoxText(Thrown(EListError("List index out of bounds (5)"))), "List index out of bounds (5)");
  // A null exception_ptr gives an empty text.
  EXPECT_EQ(ErrorBoxText(nullptr), "");
}

TEST(ErrorBoxTest, RunTimeErrorsNameVersionAndClass) {
  const std::string head = "Tandemry " + VersionLine() + "\n";
  EXPECT_EQ(ErrorBoxText(Thrown(std::out_of_range("vector index"))),
            head + "Exception class: std::out_of_range\nvector index.");
  // A thrown value that is not a std::exception is named by its type and shown as "Unknown
  // exception.".
  EXPECT_EQ(ErrorBoxText(Thrown(42)), head + "Exception class: int\nUnknown exception.");
}

// Records each error box text and runs UI-thread work at once, so every call has finished before
// the test checks the results.
class TRecordingUi : public TUi {
 public:
  explicit TRecordingUi(std::vector<std::string>* shown) : shown_(shown) {}
  int MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons, const std::string&, int) override { return mrOk; }
  void ErrorBox(const std::string& text) override { shown_->push_back(text); }
  void Beep(int) override {}
  void RunOnUiThread(const std::function<void()>& fn) override { fn(); }
  void PostToUiThread(std::function<void()> fn) override { fn(); }
  void ProcessEvents() override {}
  bool IsUiThread() const override { return true; }

 private:
  std::vector<std::string>* shown_;
};

TEST(ErrorBoxTest, ShowsThroughTheUi) {
  std::vector<std::string> shown;
  // SetUi returns the UI it replaces, which is put back before the checks so that a failure still
  // leaves the default UI installed.
  auto previous = SetUi(std::make_unique<TRecordingUi>(&shown));
  ShowErrorBox(Thrown(EXRException("Disk full")));
  // A null exception shows no box, so only one text is recorded.
  ShowErrorBox(nullptr);
  SetUi(std::move(previous));
  EXPECT_EQ(shown, std::vector<std::string>{"Disk full."});
}

// The layers below the program show exceptions through ShowException; once
// the program installed its error box they read as the error box does.
TEST(ErrorBoxTest, InstalledAsTheTextOfExceptionsShownBelow) {
  std::vector<std::string> shown;
  auto previous = SetUi(std::make_unique<TRecordingUi>(&shown));
  const std::exception_ptr fault = Thrown(std::out_of_range("vector index"));
  // Before InstallErrorBox, a foreign exception shows only its message with a full stop; after it,
  // the full error box text with version and class.
  ShowException(fault);
  InstallErrorBox();
  ShowException(fault);
  ShowException(Thrown(EXRException("Disk full")));
  // An empty function clears the installed text, so later tests see the default wording again.
  SetExceptionText({});
  SetUi(std::move(previous));
  EXPECT_EQ(shown, (std::vector<std::string>{"vector index.", ErrorBoxText(fault), "Disk full."}));
}

}  // namespace
}  // namespace xr
