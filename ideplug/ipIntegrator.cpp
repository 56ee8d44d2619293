/*
 * Builds the expert's menu, hangs it in the IDE's main menu, and runs each menu command against
 * the current module's files through a freshly loaded agent. Every command goes through Guarded,
 * which turns thrown errors into a message box; for the menu update it first disables the file
 * items. The Ide6 build queries file statuses to enable Check-In, Check-Out and Uncheck-Out. The
 * Ide5 build offers only Check-Out of the module's own file and its companions. The object lives
 * by reference count: the IDE's registration takes the first reference and the last Release
 * deletes it.
 */
#include "ideplug/ipIntegrator.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>

#include "ideplug/ipAgent.h"
#include "ideplug/zkSupport.h"
#include "scc/xrSccApi.h"

namespace ideplug {

const char* const CheckInCaption = "Check-In Comment";
const char* const CheckInNote =
    "We recommend starting Fenwold for check-ins. Fenwold offers the possibility of checking-in mutliple files at "
    "once and to review your changes before the check-in.";

namespace {

// The agent's status bits as the packages read them.
constexpr std::int32_t AgentControlled = 0x1;
constexpr std::int32_t AgentCheckedOut = 0x2;

std::unique_ptr<ide::TMenuItem> MakeItem(const char* caption, const char* name) {
  return std::make_unique<ide::TMenuItem>(caption, name);
}

// Read-only as the disk says: the owner may not write. A file that cannot be
// looked at counts as read-only, so the buffer is not made writable for it.
bool IsReadOnlyFile(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0;
}

bool FileExists(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Lower(std::string text) {
  // Casting to unsigned char first keeps bytes above 127 within the input range tolower accepts.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Integrator::Integrator(ide::IBorlandIDEServices& services, TIdeGeneration generation)
    : services_(services), generation_(generation) {
  fenwold_ = MakeItem("F&enwold", "Fenwold");
  launch_ = MakeItem("Launch &Fenwold", "FenwoldExe");
  checkOut_ = MakeItem("Check-&Out", "CheckOut");
  separator_ = MakeItem("-", "");
  about_ = MakeItem("&About...", "About");
  launch_->OnClick = [this] { Launch(); };
  checkOut_->OnClick = [this] { CheckOut(); };
  about_->OnClick = [this] { About(); };
  fenwold_->OnClick = [this] { MenuUpdate(); };
  fenwold_->Add(launch_.get());
  fenwold_->Add(checkOut_.get());
  // Only the Ide6 menu gets Check-In and Uncheck-Out. In the Ide5 build checkIn_ and uncheckOut_
  // stay null, which DisableFileItems tolerates.
  if (generation_ == TIdeGeneration::Ide6) {
    checkIn_ = MakeItem("Check-&In...", "CheckIn");
    uncheckOut_ = MakeItem("&Uncheck-Out", "UncheckOut");
    checkIn_->OnClick = [this] { CheckIn(); };
    uncheckOut_->OnClick = [this] { UncheckOut(); };
    fenwold_->Add(uncheckOut_.get());
    fenwold_->Add(checkIn_.get());
  }
  fenwold_->Add(separator_.get());
  fenwold_->Add(about_.get());
  if (ide::INTAServices* nta = services_.QueryNTAServices()) {
    ide::TMenuItem& mainMenu = nta->MainMenu();
    // Inserts two places before the end: with five top-level items the menu lands at index 3. With
    // fewer than two items, Insert clamps the negative index to 0.
    mainMenu.Insert(mainMenu.Count() - 2, fenwold_.get());
  }
}

Integrator::~Integrator() {
  // Without the NTA service, the menu is left to the item's own destructor, which also takes it
  // out of its parent.
  if (ide::INTAServices* nta = services_.QueryNTAServices()) nta->MainMenu().Remove(fenwold_.get());
  // The items are freed with the members, fenwold_ (their parent) last.
}

bool Integrator::QueryInterface(std::string_view iid, void** object) {
  if (iid == "IUnknown" || iid == "IInterface" || iid == "IOTANotifier" || iid == "IOTAWizard") {
    // Each of the four identities resolves to the same IOTAWizard base and adds a reference, as
    // IInterface requires of a successful answer.
    AddRef();
    *object = static_cast<ide::IOTAWizard*>(this);
    return true;
  }
  *object = nullptr;
  return false;
}

int Integrator::AddRef() { return ++refCount_; }

int Integrator::Release() {
  const int count = --refCount_;
  // The last reference owns the object.
  if (count == 0) std::unique_ptr<Integrator> self(this);
  return count;
}

// ---------------------------------------------------------------------------
// Helpers

template <typename Fn>
void Integrator::Guarded(const char* context, Fn command, void (Integrator::*onError)()) {
  try {
    command();
  } catch (const zk::EzkError& error) {
    // onError runs before the message box, so the menu is already in its disabled state while the
    // box is shown.
    if (onError != nullptr) (this->*onError)();
    ShowError(context, error);
  } catch (...) {
    if (onError != nullptr) (this->*onError)();
    services_.MessageBox(std::string(context) + ": Unknown problem", Title);
  }
}

void Integrator::ShowError(const char* context, const zk::EzkError& error) {
  services_.MessageBox(zk::ErrorBoxText(context, error), Title);
}

ide::IOTAModule* Integrator::CurrentModule() {
  ide::IOTAModuleServices* modules = services_.QueryModuleServices();
  if (modules == nullptr)
    throw zk::EzkError(zk::EzkError::NoSystemError, "Cannot query interface", "IOTAModuleServices");
  return modules->CurrentModule();
}

std::vector<std::string> Integrator::CurrentModuleFiles() {
  std::vector<std::string> files;
  ide::IOTAModule* module = CurrentModule();
  if (module == nullptr) return files;
  const int count = module->GetModuleFileCount();
  for (int i = 0; i < count; ++i) {
    // Indices without an editor are skipped, so files may hold fewer names than the module's file
    // count.
    if (ide::IOTAEditor* editor = module->GetModuleFileEditor(i)) files.push_back(editor->FileName());
  }
  return files;
}

ide::IOTAEditBuffer* Integrator::TopBuffer() {
  ide::IOTAEditorServices* editors = services_.QueryEditorServices();
  if (editors == nullptr)
    throw zk::EzkError(zk::EzkError::NoSystemError, "Cannot query interface", "IOTAEditorServices");
  return editors->TopBuffer();
}

void Integrator::UpdateTopBuffer(const std::string& file) {
  // The buffer follows the disk. A file the owner may write unlocks it; anything else, including a
  // file that cannot be looked at, locks it.
  if (ide::IOTAEditBuffer* buffer = TopBuffer()) buffer->SetIsReadOnly(IsReadOnlyFile(file));
}

void Integrator::DisableFileItems() {
  for (ide::TMenuItem* item : {checkIn_.get(), uncheckOut_.get(), checkOut_.get()})
    if (item != nullptr) item->Enabled = false;
}

// ---------------------------------------------------------------------------
// Commands

void Integrator::MenuUpdate() {
  if (generation_ == TIdeGeneration::Ide5) {
    Guarded(
        "On Menu Click", [this] { MenuUpdate5(); }, &Integrator::DisableFileItems);
    return;
  }
  Guarded(
      "On Menu Click",
      [this] {
        const std::vector<std::string> files = CurrentModuleFiles();
        if (files.empty()) {
          DisableFileItems();
          return;
        }
        SccProxy agent;
        std::vector<std::int32_t> status;
        if (agent.QueryInfo(files, status) != XR_SCC_OK)
          throw zk::EzkError(0, "Cannot query statuses of the current module files.", files.front());
        bool someNotControlledOrOut = false, someInNotOut = false, someOut = false;
        // Example: statuses {0x1, 0x3} set someInNotOut from the first file, and
        // someNotControlledOrOut and someOut from the second, so all three items are enabled. A
        // single {0x1} enables only Check-Out.
        for (const std::int32_t word : status) {
          const bool controlled = (word & AgentControlled) != 0;
          const bool out = (word & AgentCheckedOut) != 0;
          someNotControlledOrOut = someNotControlledOrOut || !controlled || out;
          someInNotOut = someInNotOut || (controlled && !out);
          someOut = someOut || out;
        }
        // Check-In is offered for files not yet controlled too, since CheckIn adds those before
        // checking in.
        checkIn_->Enabled = someNotControlledOrOut;
        checkOut_->Enabled = someInNotOut;
        uncheckOut_->Enabled = someOut;
      },
      &Integrator::DisableFileItems);
}

void Integrator::MenuUpdate5() {
  ide::IOTAModule* module = CurrentModule();
  const std::string file = module != nullptr ? module->FileName() : std::string();
  checkOut_->Enabled = !file.empty();
  checkOut_->Caption = file.empty() ? "Check-Out" : "Check-Out " + file;
}

void Integrator::Launch() {
  Guarded("Launch Fenwold", [] {
    SccProxy agent;
    if (agent.RunScc() != XR_SCC_OK) throw zk::EzkError(0, "Cannot execute Fenwold.");
  });
}

void Integrator::CheckOut() {
  if (generation_ == TIdeGeneration::Ide5) {
    Guarded("Checkout", [this] { CheckOut5(); });
    return;
  }
  Guarded("Checkout", [this] {
    const std::vector<std::string> files = CurrentModuleFiles();
    if (files.empty()) return;
    SccProxy agent;
    if (agent.Checkout(files) != XR_SCC_OK)
      throw zk::EzkError(0, "Cannot Checkout the current module files.", files.front());
    UpdateTopBuffer(files.front());
  });
}

void Integrator::CheckOut5() {
  ide::IOTAModule* module = CurrentModule();
  const std::string file = module != nullptr ? module->FileName() : std::string();
  if (file.empty()) return;
  SccProxy agent;
  auto checkOut = [&agent](const std::string& name) {
    if (agent.Checkout({name}) != XR_SCC_OK) throw zk::EzkError(0, "Cannot checkout the current file.", name);
  };
  checkOut(file);
  // This only unlocks the buffer and never locks it: a file still read-only after the agent's
  // check-out leaves the buffer as it was.
  if (!IsReadOnlyFile(file)) {
    if (ide::IOTAEditBuffer* buffer = TopBuffer()) buffer->SetIsReadOnly(false);
  }
  // The companions of a form unit: its form file, and a C++ unit's header.
  const std::size_t dot = file.rfind('.');
  const std::size_t slash = file.rfind('/');
  // A dot before the last slash belongs to a folder name, so a file without an extension has no
  // companions. Example: "/src/Main.CPP" gives stem "/src/Main" and extension ".cpp", so
  // "/src/Main.dfm" and "/src/Main.h" are tried.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  const std::string stem = file.substr(0, dot);
  const std::string extension = Lower(file.substr(dot));
  std::vector<std::string> companions;
  if (extension == ".cpp") companions = {stem + ".dfm", stem + ".h"};
  if (extension == ".pas") companions = {stem + ".dfm"};
  for (const std::string& companion : companions)
    if (FileExists(companion)) checkOut(companion);
}

void Integrator::UncheckOut() {
  Guarded("UncheckOut", [this] {
    const std::vector<std::string> files = CurrentModuleFiles();
    if (files.empty()) return;
    SccProxy agent;
    if (agent.Uncheckout(files) != XR_SCC_OK)
      throw zk::EzkError(0, "Cannot Uncheck out the current module files.", files.front());
    UpdateTopBuffer(files.front());
  });
}

void Integrator::CheckIn() {
  Guarded("CheckIn", [this] {
    const std::vector<std::string> files = CurrentModuleFiles();
    if (files.empty()) return;
    // The agent is loaded before the prompt, so a missing or broken installation is reported
    // without asking for a comment first.
    SccProxy agent;
    ide::TCommentPrompt prompt{CheckInCaption, CheckInNote, {}};
    // Cancel ends the command without touching source control.
    if (services_.ShowCommentPrompt(prompt) != ide::mrOk) return;
    std::vector<std::int32_t> status;
    if (agent.QueryInfo(files, status) != XR_SCC_OK)
      throw zk::EzkError(0, "Cannot quey statuses of the current module files.", files.front());
    std::vector<std::string> uncontrolled;
    // QueryInfo sized status to files, so status[i] is the word for files[i].
    for (std::size_t i = 0; i < files.size(); ++i)
      if ((status[i] & AgentControlled) == 0) uncontrolled.push_back(files[i]);
    // Uncontrolled files are added first so that the single check-in below can cover every module
    // file.
    if (!uncontrolled.empty() && agent.Add(uncontrolled) != XR_SCC_OK)
      throw zk::EzkError(0, "Cannot Add the current module files to source control.");
    if (agent.Checkin(files, prompt.Comment) != XR_SCC_OK)
      throw zk::EzkError(0, "Cannot Check In the current module files.");
    UpdateTopBuffer(files.front());
  });
}

void Integrator::About() {
  const char* ide = generation_ == TIdeGeneration::Ide6 ? "C++Builder 6" : "C++Builder 5";
  services_.MessageBox(std::string("Fenwold expert for ") + ide +
                           "\n\nQuorvel Software\nThe Fenwold home page and support are listed in Fenwold's "
                           "Help menu.",
                       Title);
}

}  // namespace ideplug
