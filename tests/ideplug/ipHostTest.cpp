// A test host that loads each IDE package as an IDE would, with a scripted
// agent library in the product's program folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ideplug/ipToolsApi.h"
#include "platform/xrRegistry.h"
#include "tests/ideplug/ipFakeAgent.h"
#include "xrHiveFixture.h"

namespace xr {
namespace {

// Key in the current user's hive whose ProgramPath tells the packages which folder to load the
// agent library from.
const std::string ProductKey = "Software\\Quorvel Software\\Fenwold";

// Editor stub that only reports its file name; the module hands one out for each of its files.
class TEditor : public ide::IOTAEditor {
 public:
  explicit TEditor(std::string name) : name_(std::move(name)) {}
  std::string FileName() override { return name_; }

 private:
  std::string name_;
};

// Module stub with its own file name and one editor per file, kept in the given order, which is
// the order tests expect in the agent calls.
class TModule : public ide::IOTAModule {
 public:
  TModule(std::string fileName, const std::vector<std::string>& files) : fileName_(std::move(fileName)) {
    for (const auto& file : files) editors_.push_back(std::make_unique<TEditor>(file));
  }
  std::string FileName() override { return fileName_; }
  int GetModuleFileCount() override { return static_cast<int>(editors_.size()); }
  // at() throws on a bad index instead of handing out a stray pointer.
  ide::IOTAEditor* GetModuleFileEditor(int index) override { return editors_.at(index).get(); }

 private:
  std::string fileName_;
  std::vector<std::unique_ptr<TEditor>> editors_;
};

// The IDE: a main menu of five items, one module at most, one edit buffer.
class THost : public ide::IBorlandIDEServices,
              public ide::INTAServices,
              public ide::IOTAModuleServices,
              public ide::IOTAEditorServices,
              public ide::IOTAEditBuffer {
 public:
  // Builds the five main-menu items. own_ keeps them alive, because mainMenu_ is given only raw
  // pointers.
  THost() {
    for (const char* caption : {"&File", "&Edit", "&Tools", "&Window", "&Help"}) {
      own_.push_back(std::make_unique<ide::TMenuItem>(caption, caption));
      mainMenu_.Add(own_.back().get());
    }
  }
  // The expert is released in the body, while mainMenu_, which may still hold the expert's items,
  // has not been destroyed yet.
  ~THost() { ReleaseWizard(); }

  // Scripted state.
  bool hasNta = true, hasModules = true, hasEditors = true, failModule = false;
  // The current module; null means that no module is open.
  std::unique_ptr<TModule> module;
  bool hasBuffer = true;
  // The top buffer's read-only flag: commands that succeed set it, and failures must leave it as
  // it was.
  bool readOnly = true;
  // Answer of the comment prompt; only mrOk also fills in promptComment.
  int promptAnswer = ide::mrOk;
  std::string promptComment = "typed comment";
  // Records.
  std::vector<std::string> messages;
  std::vector<ide::TCommentPrompt> prompts;
  // The expert the package registered, holding the reference taken in RegisterPackageWizard.
  ide::IOTAWizard* wizard = nullptr;

  void SetModule(const std::string& fileName, const std::vector<std::string>& files) {
    module = std::make_unique<TModule>(fileName, files);
  }
  // Drops the host's reference once; a second call does nothing, since the pointer is cleared.
  void ReleaseWizard() {
    if (wizard != nullptr) wizard->Release();
    wizard = nullptr;
  }

  // Each service query returns the host itself unless its flag has been cleared to act as an IDE
  // lacking that service.
  ide::INTAServices* QueryNTAServices() override { return hasNta ? this : nullptr; }
  ide::IOTAModuleServices* QueryModuleServices() override { return hasModules ? this : nullptr; }
  ide::IOTAEditorServices* QueryEditorServices() override { return hasEditors ? this : nullptr; }
  // Takes a reference so the expert lives until ReleaseWizard; the test reads the expert's ID,
  // name and interfaces through this pointer.
  void RegisterPackageWizard(ide::IOTAWizard* registered) override {
    registered->AddRef();
    wizard = registered;
  }
  // Every message box must carry the product's caption; only the text is kept, for later
  // comparison.
  void MessageBox(const std::string& text, const std::string& caption) override {
    EXPECT_EQ(caption, "Fenwold");
    messages.push_back(text);
  }
  // Records the prompt before its comment is filled in, then writes the scripted comment only when
  // the answer is OK.
  int ShowCommentPrompt(ide::TCommentPrompt& prompt) override {
    prompts.push_back(prompt);
    if (promptAnswer == ide::mrOk) prompt.Comment = promptComment;
    return promptAnswer;
  }

  ide::TMenuItem& MainMenu() override { return mainMenu_; }
  ide::IOTAModule* CurrentModule() override {
    // A plain runtime_error, not an EzkError; the packages report this one as an unknown problem.
    if (failModule) throw std::runtime_error("the IDE is busy");
    return module.get();
  }
  ide::IOTAEditBuffer* TopBuffer() override { return hasBuffer ? this : nullptr; }
  bool IsReadOnly() override { return readOnly; }
  void SetIsReadOnly(bool value) override { readOnly = value; }

 private:
  ide::TMenuItem mainMenu_;
  std::vector<std::unique_ptr<ide::TMenuItem>> own_;
};

// A package loaded into the host: Initialize and Register at load; the
// expert released, Finalize and unloading at the end.
class TPackage {
 public:
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the package's symbols out of the
  // global scope. Initialize then receives the host, and Register adds the expert and its menu.
  TPackage(const char* path, THost& host) : host_(host), handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
    // After a failed dlopen nothing else runs, and the destructor skips the unload as well.
    if (handle_ == nullptr) return;
    auto initialize = reinterpret_cast<ide::TInitializeFn>(dlsym(handle_, "Initialize"));
    auto registerFn = reinterpret_cast<ide::TRegisterFn>(dlsym(handle_, "Register"));
    EXPECT_NE(initialize, nullptr);
    EXPECT_NE(registerFn, nullptr);
    EXPECT_NE(dlsym(handle_, "Finalize"), nullptr);
    initialize(&host_);
    registerFn();
  }
  // Order matters: the expert is released and Finalize runs while the package, whose code they
  // run, is still mapped; dlclose comes last.
  ~TPackage() {
    if (handle_ == nullptr) return;
    host_.ReleaseWizard();
    reinterpret_cast<ide::TFinalizeFn>(dlsym(handle_, "Finalize"))();
    dlclose(handle_);
  }

 private:
  THost& host_;
  void* handle_;
};

class IdeHostTest : public THiveTest {
 protected:
  void SetUp() override {
    THiveTest::SetUp();
    // The test opens the same agent path the packages load, so dlopen gives them one shared copy
    // and the test sees their calls in its state.
    agentHandle_ = dlopen(AGENT_FOLDER "/libVcAgent.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(agentHandle_, nullptr);
    agent_ = reinterpret_cast<TFakeAgentStateFn>(dlsym(agentHandle_, "FakeAgentState"))();
    *agent_ = TFakeAgentState{};
    // Points ProgramPath at the fake agent's folder so the packages find it.
    SetProgramPath(AGENT_FOLDER);
    files_ = Dir() + "/src";
    std::filesystem::create_directories(files_);
  }
  // The package goes before the host, because TPackage's destructor calls back into the host to
  // release the expert.
  void TearDown() override {
    package_.reset();
    host_.reset();
    if (agentHandle_ != nullptr) dlclose(agentHandle_);
    THiveTest::TearDown();
  }

  // Tests also call this after loading; later commands then use the new folder, so the packages
  // read this value again on each command that loads the agent.
  static void SetProgramPath(const std::string& path) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(ProductKey, true));
    reg.WriteString("ProgramPath", path);
    reg.CloseKey();
  }

  // Each load gets a fresh host, so each package starts from the bare five-item menu.
  void Load(const char* package) {
    host_ = std::make_unique<THost>();
    package_ = std::make_unique<TPackage>(package, *host_);
    // Register must have registered an expert, or the rest of the test cannot run.
    ASSERT_NE(host_->wizard, nullptr);
  }

  // The product's top menu item, found by name; the dereference assumes the package added it.
  ide::TMenuItem& Top() { return *host_->MainMenu().Find("Fenwold"); }
  ide::TMenuItem& Item(const char* name) { return *Top().Find(name); }
  // Opens the menu (its update) and answers which file commands are enabled.
  std::string Enabled() {
    // Clicking the top item runs the package's update, which sets Enabled on the file commands.
    Top().Click();
    std::string enabled;
    for (const char* name : {"CheckIn", "CheckOut", "UncheckOut"})
      if (Item(name).Enabled) enabled += std::string(enabled.empty() ? "" : " ") + name;
    return enabled;
  }

  // A file of the module on disk, writable or not.
  std::string MakeFile(const std::string& name, bool writable = true) {
    const std::string path = files_ + "/" + name;
    std::ofstream(path) << "text\n";
    // After a successful command the buffer's read-only flag follows this mode: 0444 leaves it
    // read-only and 0644 clears it.
    chmod(path.c_str(), writable ? 0644 : 0444);
    return path;
  }

  // Only the function names of the calls so far, in the order they were made.
  std::vector<std::string> Functions() const {
    std::vector<std::string> functions;
    for (const auto& call : agent_->calls) functions.push_back(call.function);
    return functions;
  }

  void* agentHandle_ = nullptr;
  TFakeAgentState* agent_ = nullptr;
  std::string files_;
  std::unique_ptr<THost> host_;
  std::unique_ptr<TPackage> package_;
};

// ---------------------------------------------------------------------------
// Loading, the menu and its place

TEST_F(IdeHostTest, EachPackageAddsItsMenuBeforeTheLastTwoItems) {
  struct TCase {
    const char* package;
    std::vector<std::pair<std::string, std::string>> items;  // caption, name
  } cases[] = {
      {IDEPLUG6,
       {{"Launch &Fenwold", "FenwoldExe"},
        {"Check-&Out", "CheckOut"},
        {"&Uncheck-Out", "UncheckOut"},
        {"Check-&In...", "CheckIn"},
        {"-", ""},
        {"&About...", "About"}}},
      {IDEPLUG5, {{"Launch &Fenwold", "FenwoldExe"}, {"Check-&Out", "CheckOut"}, {"-", ""}, {"&About...", "About"}}},
  };
  // Each case loads its package afresh and checks where its menu goes and what it holds.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.package);
    Load(c.package);
    ide::TMenuItem& menu = host_->MainMenu();
    // Five host items plus one: the product menu goes in at index 3, before Window and Help.
    ASSERT_EQ(menu.Count(), 6);
    EXPECT_EQ(menu.Items(3)->Name, "Fenwold");
    EXPECT_EQ(menu.Items(3)->Caption, "F&enwold");
    EXPECT_EQ(menu.Items(4)->Caption, "&Window");
    ASSERT_EQ(Top().Count(), static_cast<int>(c.items.size()));
    for (int i = 0; i < Top().Count(); ++i) {
      EXPECT_EQ(Top().Items(i)->Caption, c.items[i].first);
      EXPECT_EQ(Top().Items(i)->Name, c.items[i].second);
      // Every item starts enabled; only a menu update changes that.
      EXPECT_TRUE(Top().Items(i)->Enabled);
    }

    ide::IOTAWizard& wizard = *host_->wizard;
    EXPECT_EQ(wizard.GetIDString(), "Quorvel Software.Fenwold Expert");
    EXPECT_EQ(wizard.GetName(), "Quorvel Software.Fenwold Expert");
    EXPECT_EQ(wizard.GetState(), ide::wsEnabled);
    void* object = nullptr;
    // Each supported interface gives back the expert itself and adds a reference, so each success
    // is followed by one Release.
    for (const char* iid : {"IUnknown", "IOTANotifier", "IOTAWizard"}) {
      EXPECT_TRUE(wizard.QueryInterface(iid, &object)) << iid;
      EXPECT_EQ(object, &wizard);
      wizard.Release();
    }
    // The expert is no menu wizard; its menu goes straight into the main menu.
    EXPECT_FALSE(wizard.QueryInterface("IOTAMenuWizard", &object));

    // Releasing the expert takes its menu away.
    host_->ReleaseWizard();
    // Back to the host's own five items.
    EXPECT_EQ(menu.Count(), 5);
    EXPECT_EQ(menu.Find("Fenwold"), nullptr);
    // Unloads now because the next Load replaces host_ first, and the old package would otherwise
    // call back into a destroyed host.
    package_.reset();
  }
}

// ---------------------------------------------------------------------------
// ideplug6: the menu update

TEST_F(IdeHostTest, MenuUpdateEnablesTheCommandsTheStatusesAllow) {
  // The enabled set is the union over the module's files. Traced from the cases: status 0x0
  // enables CheckIn, 0x1 enables CheckOut, 0x2 and 0x3 enable CheckIn and UncheckOut; so {0x3,
  // 0x1} enables all three.
  struct TCase {
    std::vector<std::int32_t> status;  // per file of the module
    const char* enabled;
  } cases[] = {
      {{0x1, 0x0}, "CheckIn CheckOut"},  // controlled and checked in, not controlled
      {{0x1, 0x1}, "CheckOut"},
      {{0x3}, "CheckIn UncheckOut"},
      {{0x3, 0x1}, "CheckIn CheckOut UncheckOut"},
      {{0x0}, "CheckIn"},
      {{0x2}, "CheckIn UncheckOut"},
  };
  Load(IDEPLUG6);
  for (const TCase& c : cases) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.status.size(); ++i) {
      files.push_back(files_ + "/unit" + std::to_string(i) + ".cpp");
      // Status scripted for each file, which SccQueryInfo writes back.
      agent_->status[files.back()] = c.status[i];
    }
    // The first file doubles as the module's own file name.
    host_->SetModule(files.front(), files);
    agent_->calls.clear();
    EXPECT_EQ(Enabled(), c.enabled);
    // Each update makes exactly one SccQueryInfo call, with every file of the module in order.
    ASSERT_EQ(agent_->calls.size(), 1u);
    EXPECT_EQ(agent_->calls[0].function, "SccQueryInfo");
    EXPECT_EQ(agent_->calls[0].files, files);
  }
  EXPECT_TRUE(host_->messages.empty());
}

TEST_F(IdeHostTest, MenuUpdateWithoutAModuleDisablesTheFileCommands) {
  Load(IDEPLUG6);
  // Not even the agent is needed.
  SetProgramPath(Dir() + "/nowhere");
  EXPECT_EQ(Enabled(), "");
  host_->SetModule("", {});
  EXPECT_EQ(Enabled(), "");
  EXPECT_TRUE(agent_->calls.empty());
  EXPECT_TRUE(host_->messages.empty());
  // Launch and About stay enabled whether or not there is a module.
  EXPECT_TRUE(Item("FenwoldExe").Enabled);
  EXPECT_TRUE(Item("About").Enabled);
}

TEST_F(IdeHostTest, MenuUpdateFailuresDisableTheFileCommandsAndAreReported) {
  Load(IDEPLUG6);
  const std::string unit = files_ + "/unit1.cpp";
  host_->SetModule(unit, {unit, files_ + "/unit1.h"});
  agent_->status[unit] = 0x1;

  // A negative result from SccQueryInfo makes the update fail and report it.
  agent_->results["SccQueryInfo"] = -2;
  EXPECT_EQ(Enabled(), "");
  agent_->results.clear();
  // With the result cleared, statuses 0x1 and 0 (for the unscripted header) enable CheckIn and
  // CheckOut again.
  EXPECT_EQ(Enabled(), "CheckIn CheckOut");
  host_->failModule = true;
  EXPECT_EQ(Enabled(), "");
  host_->failModule = false;
  // Without module services the update reports the missing interface by name.
  host_->hasModules = false;
  EXPECT_EQ(Enabled(), "");

  // One message per failed update and none for the successful one; the query failure names only
  // the module's own file.
  EXPECT_EQ(host_->messages,
            (std::vector<std::string>{
                "On Menu Click: Cannot query statuses of the current module files.\n    " + unit + "\n",
                "On Menu Click: Unknown problem",
                "On Menu Click: Cannot query interface\n    IOTAModuleServices\n",
            }));
}

// ---------------------------------------------------------------------------
// ideplug6: the commands

TEST_F(IdeHostTest, CheckOutAndUncheckOutSendTheModuleFilesAndSetTheBuffer) {
  struct TCase {
    const char* item;
    const char* function;
    const char* failure;
  } cases[] = {
      {"CheckOut", "SccCheckout", "Checkout: Cannot Checkout the current module files.\n    "},
      {"UncheckOut", "SccUncheckout", "UncheckOut: Cannot Uncheck out the current module files.\n    "},
  };
  Load(IDEPLUG6);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.item);
    // For each command, the unit file is made writable or not, and the buffer's flag starts as the
    // opposite of what the file allows.
    for (const bool writable : {true, false}) {
      const std::string unit = MakeFile("unit1.cpp", writable);
      const std::vector<std::string> files{unit, MakeFile("unit1.h"), MakeFile("unit1.dfm")};
      host_->SetModule(unit, files);
      host_->readOnly = writable;
      agent_->calls.clear();
      // One call carrying all three files, with null context, window, flags and options.
      Item(c.item).Click();
      ASSERT_EQ(agent_->calls.size(), 1u);
      EXPECT_EQ(agent_->calls[0].function, c.function);
      EXPECT_EQ(agent_->calls[0].files, files);
      EXPECT_TRUE(agent_->calls[0].nullContextAndWindow);
      EXPECT_TRUE(agent_->calls[0].nullRest);
      EXPECT_EQ(host_->readOnly, !writable);
    }
    // A result of -1 counts as failure.
    agent_->results[c.function] = -1;
    host_->readOnly = true;
    Item(c.item).Click();
    EXPECT_TRUE(host_->readOnly);  // untouched after a failure
    // The failure message names the module's own file on an indented line.
    EXPECT_EQ(host_->messages.back(), c.failure + files_ + "/unit1.cpp\n");
  }
  // Without a module nothing happens.
  host_->module.reset();
  // Calls and messages are cleared so that anything a click does would show.
  agent_->calls.clear();
  host_->messages.clear();
  Item("CheckOut").Click();
  Item("UncheckOut").Click();
  Item("CheckIn").Click();
  EXPECT_TRUE(agent_->calls.empty());
  EXPECT_TRUE(host_->messages.empty());
  // Without a module, CheckIn does not even show its prompt.
  EXPECT_TRUE(host_->prompts.empty());
}

TEST_F(IdeHostTest, CheckInAddsUncontrolledFilesThenChecksInAll) {
  Load(IDEPLUG6);
  const std::string unit = MakeFile("unit1.cpp", false), header = MakeFile("unit1.h"), form = MakeFile("unit1.dfm");
  host_->SetModule(unit, {unit, header, form});
  // The header has no scripted status, so it reads as 0, the only file that needs adding.
  agent_->status[unit] = 0x3;
  agent_->status[form] = 0x1;
  host_->readOnly = false;

  // The prompt comes first; then the statuses are queried, status-0 files added, and every file
  // checked in.
  Item("CheckIn").Click();

  ASSERT_EQ(host_->prompts.size(), 1u);
  EXPECT_EQ(host_->prompts[0].Caption, "Check-In Comment");
  EXPECT_EQ(host_->prompts[0].Note,
            "We recommend starting Fenwold for check-ins. Fenwold offers the possibility of checking-in mutliple "
            "files at once and to review your changes before the check-in.");
  EXPECT_EQ(Functions(), (std::vector<std::string>{"SccQueryInfo", "SccAdd", "SccCheckin"}));
  // SccAdd gets only the files with status 0, here just the header.
  EXPECT_EQ(agent_->calls[1].files, std::vector<std::string>{header});
  // The add is sent with no comment, flags or options.
  EXPECT_TRUE(agent_->calls[1].nullRest);
  EXPECT_EQ(agent_->calls[2].files, (std::vector<std::string>{unit, header, form}));
  // The check-in carries the comment typed into the prompt.
  EXPECT_EQ(agent_->calls[2].comment, "typed comment");
  EXPECT_TRUE(agent_->calls[2].nullRest);
  // The unit file is read-only on disk, so the buffer ends up read-only after the check-in.
  EXPECT_TRUE(host_->readOnly);
  EXPECT_TRUE(host_->messages.empty());

  // Everything controlled: no SccAdd.
  agent_->status[header] = 0x1;
  agent_->calls.clear();
  Item("CheckIn").Click();
  EXPECT_EQ(Functions(), (std::vector<std::string>{"SccQueryInfo", "SccCheckin"}));

  // Cancel ends the command before any call.
  host_->promptAnswer = ide::mrCancel;
  agent_->calls.clear();
  Item("CheckIn").Click();
  EXPECT_TRUE(agent_->calls.empty());
  EXPECT_TRUE(host_->messages.empty());
}

TEST_F(IdeHostTest, CheckInFailuresNameTheirStep) {
  Load(IDEPLUG6);
  const std::string unit = MakeFile("unit1.cpp");
  host_->SetModule(unit, {unit});
  // Each row makes one step fail with -2 while the others return 0; every file has status 0, so
  // each click reaches SccAdd.
  const std::string steps[][2] = {
      {"SccQueryInfo", "CheckIn: Cannot quey statuses of the current module files.\n    " + unit + "\n"},
      {"SccAdd", "CheckIn: Cannot Add the current module files to source control.\n"},
      {"SccCheckin", "CheckIn: Cannot Check In the current module files.\n"},
  };
  for (const auto& step : steps) {
    agent_->results.clear();
    agent_->results[step[0]] = -2;
    Item("CheckIn").Click();
    // Only the query failure names the file; the add and check-in messages end without one.
    EXPECT_EQ(host_->messages.back(), step[1]);
  }
  // Each failing click adds exactly one message.
  EXPECT_EQ(host_->messages.size(), 3u);
}

TEST_F(IdeHostTest, AMissingAgentFunctionIsNamed) {
  Load(IDEPLUG6);
  // The same fake agent built without SccAdd; the unit's status is 0, so CheckIn needs the missing
  // export.
  SetProgramPath(AGENT_FOLDER_NO_ADD);
  const std::string unit = MakeFile("unit1.cpp");
  host_->SetModule(unit, {unit});
  Item("CheckIn").Click();
  ASSERT_EQ(host_->messages.size(), 1u);
  // The message gives the library's full path and the missing function's name.
  EXPECT_EQ(host_->messages[0], "CheckIn: Cannot find function in the dynamic link library\n    " AGENT_FOLDER_NO_ADD
                                "/libVcAgent.so: SccAdd\n");
}

TEST_F(IdeHostTest, LaunchRunsTheProduct) {
  for (const char* package : {IDEPLUG6, IDEPLUG5}) {
    SCOPED_TRACE(package);
    Load(package);
    agent_->calls.clear();
    agent_->results.clear();
    Item("FenwoldExe").Click();
    // Launch sends no files, so the file list pointer is null.
    ASSERT_EQ(Functions(), std::vector<std::string>{"SccRunScc"});
    EXPECT_TRUE(agent_->calls[0].files.empty());
    EXPECT_TRUE(agent_->calls[0].nullContextAndWindow);
    EXPECT_TRUE(agent_->calls[0].nullRest);
    EXPECT_TRUE(host_->messages.empty());
    // Launch treats any nonzero result, a positive one too, as failure.
    agent_->results["SccRunScc"] = 1;
    Item("FenwoldExe").Click();
    EXPECT_EQ(host_->messages, std::vector<std::string>{"Launch Fenwold: Cannot execute Fenwold.\n"});
    Item("About").Click();
    // About shows one message box of its own, bringing the count to two.
    EXPECT_EQ(host_->messages.size(), 2u);
    // Unloads before the next Load replaces the host the package calls back into.
    package_.reset();
  }
}

TEST_F(IdeHostTest, AnAgentThatCannotBeFoundIsReported) {
  Load(IDEPLUG6);
  // A missing folder fails with ENOENT before any load is tried.
  SetProgramPath(Dir() + "/nowhere");
  Item("FenwoldExe").Click();
  // The folder exists but holds no library, so the load fails. The system's text varies, so only
  // the message's start and end are checked.
  SetProgramPath(Dir());  // a folder without the agent
  Item("FenwoldExe").Click();
  ASSERT_EQ(host_->messages.size(), 2u);
  EXPECT_EQ(host_->messages[0],
            "Launch Fenwold: Setup path is not accessible: \nSystem tells us: No such file or "
            "directory\n    " +
                Dir() + "/nowhere\n");
  EXPECT_TRUE(host_->messages[1].starts_with("Launch Fenwold: Cannot load dynamic link library\nSystem tells us: "))
      << host_->messages[1];
  EXPECT_TRUE(host_->messages[1].ends_with("\n    " + Dir() + "/libVcAgent.so\n")) << host_->messages[1];
}

// ---------------------------------------------------------------------------
// ideplug5

TEST_F(IdeHostTest, Ide5MenuNamesTheModuleFile) {
  Load(IDEPLUG5);
  // Without a module the check-out item is disabled and its caption stays plain.
  Top().Click();
  EXPECT_FALSE(Item("CheckOut").Enabled);
  EXPECT_EQ(Item("CheckOut").Caption, "Check-Out");
  const std::string unit = files_ + "/unit1.cpp";
  host_->SetModule(unit, {unit});
  Top().Click();
  EXPECT_TRUE(Item("CheckOut").Enabled);
  // With a module the caption names the module's file.
  EXPECT_EQ(Item("CheckOut").Caption, "Check-Out " + unit);
  host_->failModule = true;
  Top().Click();
  EXPECT_FALSE(Item("CheckOut").Enabled);
  // The thrown runtime_error is reported as an unknown problem, and the update makes no agent
  // call.
  EXPECT_EQ(host_->messages, std::vector<std::string>{"On Menu Click: Unknown problem"});
  EXPECT_TRUE(agent_->calls.empty());
}

TEST_F(IdeHostTest, Ide5CheckOutTakesTheFormAndHeaderAlong) {
  Load(IDEPLUG5);
  // Traced from the cases: a .cpp file, in any letter case, takes along an existing .dfm and then
  // .h; a .pas file only the .dfm; a .h file nothing. A dot in the folder name does not give
  // makefile an extension.
  struct TCase {
    std::string file;
    std::vector<std::string> existing;  // besides the file
    std::vector<std::string> checkedOut;
  } cases[] = {
      {"unit1.cpp", {"unit1.dfm", "unit1.h"}, {"unit1.cpp", "unit1.dfm", "unit1.h"}},
      {"unit2.CPP", {"unit2.h"}, {"unit2.CPP", "unit2.h"}},
      {"unit3.pas", {"unit3.dfm", "unit3.h"}, {"unit3.pas", "unit3.dfm"}},
      {"unit4.h", {"unit4.cpp", "unit4.dfm"}, {"unit4.h"}},
      {"dot.dir/makefile", {"dot.dfm"}, {"dot.dir/makefile"}},
  };
  std::filesystem::create_directories(files_ + "/dot.dir");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = MakeFile(c.file);
    for (const auto& other : c.existing) MakeFile(other);
    host_->SetModule(file, {file});
    host_->readOnly = true;
    agent_->calls.clear();
    Item("CheckOut").Click();
    // One SccCheckout per file, each carrying a single file.
    ASSERT_EQ(agent_->calls.size(), c.checkedOut.size());
    for (std::size_t i = 0; i < c.checkedOut.size(); ++i) {
      EXPECT_EQ(agent_->calls[i].function, "SccCheckout");
      EXPECT_EQ(agent_->calls[i].files, std::vector<std::string>{files_ + "/" + c.checkedOut[i]});
    }
    // The buffer becomes writable after a successful check-out.
    EXPECT_FALSE(host_->readOnly);
  }
  EXPECT_TRUE(host_->messages.empty());

  // A failed check-out names the file and leaves the buffer alone.
  const std::string file = MakeFile("unit5.cpp", false);
  MakeFile("unit5.dfm");
  host_->SetModule(file, {file});
  host_->readOnly = true;
  // The check-out fails with -1, so the message names the file and the buffer is left read-only.
  agent_->results["SccCheckout"] = -1;
  Item("CheckOut").Click();
  EXPECT_TRUE(host_->readOnly);
  EXPECT_EQ(host_->messages.back(), "Checkout: Cannot checkout the current file.\n    " + file + "\n");
}

}  // namespace
}  // namespace xr
