// A user interface for the window tests: questions are answered from a
// list, in order (Cancel when it runs out), error boxes and beeps are
// recorded, and everything else goes to the Qt user interface underneath.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/xrUi.h"

namespace xr::test {

class TScriptedUi : public TUi {
 public:
  explicit TScriptedUi(TUi& inner) : inner_(inner) {}

  int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons, const std::string&, int) override {
    Questions.push_back(text);
    if (Answers.empty()) return mrCancel;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ErrorBox(const std::string& text) override { Errors.push_back(text); }
  void Beep(int) override { ++Beeps; }
  void RunOnUiThread(const std::function<void()>& fn) override { inner_.RunOnUiThread(fn); }
  void PostToUiThread(std::function<void()> fn) override { inner_.PostToUiThread(std::move(fn)); }
  void ProcessEvents() override { inner_.ProcessEvents(); }
  bool IsUiThread() const override { return inner_.IsUiThread(); }

  std::deque<int> Answers;
  std::vector<std::string> Questions;
  std::vector<std::string> Errors;
  int Beeps = 0;

 private:
  TUi& inner_;
};

// Installs a scripted user interface for a scope; it forwards to the one it
// replaced, which stays alive here.
class TScriptScope {
 public:
  TScriptScope() {
    auto scripted = std::make_unique<TScriptedUi>(Ui());
    ui_ = scripted.get();
    previous_ = SetUi(std::move(scripted));
  }
  ~TScriptScope() { SetUi(std::move(previous_)); }
  TScriptScope(const TScriptScope&) = delete;
  TScriptScope& operator=(const TScriptScope&) = delete;
  TScriptedUi& operator*() const { return *ui_; }
  TScriptedUi* operator->() const { return ui_; }

 private:
  TScriptedUi* ui_ = nullptr;
  std::unique_ptr<TUi> previous_;
};

}  // namespace xr::test
