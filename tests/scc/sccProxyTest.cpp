/*
 * Tests the source-control proxy: how FindPath picks the provider library's path from a machine
 * and a user registry hive, and how Load and the proxy load and initialize a scripted fake
 * library. It also covers how the four operations map onto the library's calls and status bits,
 * the process-wide connection, and the status texts and questions. The fake's state is reached
 * through a separate TLibraryHandle, so answers can be set before each call and the recorded
 * arguments read after it.
 */
#include "scc/xrSccProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/xrUiHeadless.h"
#include "scc/xrSccApi.h"
#include "tests/scc/sccFakeProvider.h"
#include "tests/scc/sccTestSupport.h"

namespace xr {
namespace {

// Key paths the lookup reads: FenwoldKey holds this program's own SCCServerPath, and ListKey's
// ProviderRegKey value can name another provider's key.
const std::string FenwoldKey = "Software\\Quorvel Software\\Fenwold";
const std::string ListKey = "Software\\SourceCodeControlProvider";

// ---------------------------------------------------------------------------
// Finding the provider in the registry

struct TLookupCase {
  const char* what;
  // Machine-hive values as key, value name and data; user entries always set SCCServerPath.
  std::vector<TSccHiveTest::TValue> machine;
  std::vector<std::pair<std::string, std::string>> user;  // key, SCCServerPath
  std::string expected;
};

// Lets gtest print a failing parameter by its description instead of its raw bytes.
void PrintTo(const TLookupCase& c, std::ostream* out) { *out << c.what; }

class SccLookupTest : public TSccHiveTest, public ::testing::WithParamInterface<TLookupCase> {};

// Each case writes its hives and checks the path FindPath returns, where an empty string means no
// provider.
TEST_P(SccLookupTest, FindsTheProviderPath) {
  const TLookupCase& c = GetParam();
  SetMachine(c.machine);
  for (const auto& [key, path] : c.user) SetUser(key, "SCCServerPath", path);
  EXPECT_EQ(TSccProvider::FindPath(), c.expected) << c.what;
}

// A named key whose name holds FenwoldKey's text, compared with letter case, is followed; if that
// key has no path, the result is no provider and there is no fallback. Any other named key is
// ignored in favour of FenwoldKey, read from the machine hive before the user's. A value that is
// not a string, or is empty, gives no path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SccLookupTest,
    ::testing::Values(
        TLookupCase{"another vendor's provider named: the Fenwold key is used",
                    {{ListKey, "ProviderRegKey", "Software\\Other Vendor\\Other SCC"},
                     {"Software\\Other Vendor\\Other SCC", "SCCServerPath", "/other.so"},
                     {FenwoldKey, "SCCServerPath", "/machine.so"}},
                    {},
                    "/machine.so"},
        TLookupCase{"the Fenwold key only under the current user", {}, {{FenwoldKey, "/user.so"}}, "/user.so"},
        TLookupCase{"another vendor named and the Fenwold key only under the current user",
                    {{ListKey, "ProviderRegKey", "Software\\Other Vendor\\Other SCC"},
                     {"Software\\Other Vendor\\Other SCC", "SCCServerPath", "/other.so"}},
                    {{FenwoldKey, "/user.so"}},
                    "/user.so"},
        TLookupCase{"the machine's key wins over the user's",
                    {{FenwoldKey, "SCCServerPath", "/machine.so"}},
                    {{FenwoldKey, "/user.so"}},
                    "/machine.so"},
        TLookupCase{"a named key holding Fenwold is used in the machine hive",
                    {{ListKey, "ProviderRegKey", "Software\\Quorvel Software\\Fenwold 2"},
                     {"Software\\Quorvel Software\\Fenwold 2", "SCCServerPath", "/named.so"},
                     {FenwoldKey, "SCCServerPath", "/machine.so"}},
                    {},
                    "/named.so"},
        TLookupCase{"a named key holding Fenwold but missing: no provider, no fallback",
                    {{ListKey, "ProviderRegKey", "Software\\Quorvel Software\\Fenwold 2"}},
                    {{FenwoldKey, "/user.so"}},
                    ""},
        TLookupCase{"the name is compared with letter case",
                    {{ListKey, "ProviderRegKey", "Software\\fenwold"},
                     {"Software\\fenwold", "SCCServerPath", "/lower.so"},
                     {FenwoldKey, "SCCServerPath", "/machine.so"}},
                    {},
                    "/machine.so"},
        TLookupCase{"no key anywhere", {}, {}, ""},
        TLookupCase{"a path of another kind is no path", {{FenwoldKey, "SCCServerPath", "dword:00000001"}}, {}, ""},
        TLookupCase{"an empty path is no provider", {{FenwoldKey, "SCCServerPath", ""}}, {}, ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A machine hive file that cannot be parsed gives no path of its own, so the user hive still
// supplies one.
TEST_F(TSccHiveTest, AnUnreadableMachineHiveFallsBackToTheUser) {
  WriteFile(Dir() + "/machine.reg", "this is not a registry file\n");
  SetUser(FenwoldKey, "SCCServerPath", "/user.so");
  EXPECT_EQ(TSccProvider::FindPath(), "/user.so");
}

// ---------------------------------------------------------------------------
// Loading and the connection

class SccProxyTest : public TSccHiveTest {
 protected:
  // The fake's state lives in the library that the fixture's own handle keeps loaded, so it
  // outlives each proxy; it is reset to the default answers before each test.
  void SetUp() override {
    TSccHiveTest::SetUp();
    auto stateFn = library_.Symbol<TFakeProviderStateFn>("FakeProviderState");
    ASSERT_NE(stateFn, nullptr);
    state_ = stateFn();
    *state_ = TFakeProviderState{};
  }

  // Wraps whatever Load returns, null included, so tests can check an inactive proxy as well.
  std::unique_ptr<TSccProxy> Open(const char* path = FAKE_PROVIDER) {
    return std::make_unique<TSccProxy>(TSccProvider::Load(path));
  }

  // Declared before state_, so the library is already loaded when SetUp looks up FakeProviderState
  // through it.
  TLibraryHandle library_{FAKE_PROVIDER};
  TFakeProviderState* state_ = nullptr;
};

TEST_F(SccProxyTest, LoadRefusesLibrariesWithoutAUsableVersion) {
  EXPECT_EQ(TSccProvider::Load(Dir() + "/missing.so"), nullptr);
  EXPECT_EQ(TSccProvider::Load(FAKE_PROVIDER_NO_GETVERSION), nullptr);
  EXPECT_EQ(TSccProvider::Load(""), nullptr);
  state_->version = 0xFFFF;  // major version 0
  EXPECT_EQ(TSccProvider::Load(FAKE_PROVIDER), nullptr);
  // 0x10000 is the first value with a nonzero major part; it loads, and Version() returns it
  // unchanged.
  state_->version = 0x10000;
  auto provider = TSccProvider::Load(FAKE_PROVIDER);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->Version(), 0x10000);
  // Entry is non-null for exactly the seven functions the full fake exports, and null for every
  // other entry.
  for (int entry = 0; entry < sccEntryCount; ++entry) {
    const bool exported = entry == sccGetVersion || entry == sccInitialize || entry == sccUninitialize ||
                          entry == sccCheckout || entry == sccUncheckout || entry == sccCheckin ||
                          entry == sccQueryInfo;
    EXPECT_EQ(provider->Entry(TSccEntry(entry)) != nullptr, exported) << SccEntryName(TSccEntry(entry));
  }
}

// Find loads the registered library; a registered path to a missing library gives an inactive
// proxy rather than an error.
TEST_F(SccProxyTest, FindLoadsTheRegisteredLibrary) {
  SetUser(FenwoldKey, "SCCServerPath", FAKE_PROVIDER);
  auto proxy = std::make_unique<TSccProxy>(TSccProvider::Find());
  EXPECT_TRUE(proxy->Active());
  SetUser(FenwoldKey, "SCCServerPath", Dir() + "/missing.so");
  EXPECT_FALSE(TSccProxy(TSccProvider::Find()).Active());
}

TEST_F(SccProxyTest, InitializeGetsTheCallerAndFillsTheFields) {
  state_->name = std::string(32, 'N');  // fills the buffer: no terminating zero
  state_->label = "Label";
  auto proxy = Open();
  ASSERT_TRUE(proxy->Active());
  EXPECT_EQ(state_->caller, "Tandemry 2");
  EXPECT_EQ(state_->window, nullptr);
  // The 32-byte name with no terminating zero still comes back as exactly 32 characters.
  EXPECT_EQ(proxy->ProviderName(), std::string(32, 'N'));
  EXPECT_EQ(proxy->AuxPathLabel(), "Label");
  EXPECT_EQ(proxy->Capabilities(), 0x55);
  EXPECT_EQ(proxy->CheckoutCommentLength(), 40);
  EXPECT_EQ(proxy->CommentLength(), 200);
  // The context the query received is compared with the one Uninitialize gets when the proxy is
  // destroyed, so the same connection is the one closed.
  const void* context = nullptr;
  bool out = false;
  EXPECT_TRUE(proxy->QueryStatus("/a", out));
  context = state_->context;
  proxy.reset();
  EXPECT_EQ(state_->calls.back(), "SccUninitialize");
  EXPECT_EQ(state_->context, context);
}

TEST_F(SccProxyTest, AFailedOrMissingInitializeLeavesTheProxyInactive) {
  // Both a failing initialize result and a library without SccInitialize leave the proxy inactive,
  // and every operation then returns false without reaching the library.
  state_->initResult = XR_SCC_E_INITIALIZEFAILED;
  for (const char* library : {FAKE_PROVIDER, FAKE_PROVIDER_NO_INITIALIZE}) {
    state_->calls.clear();
    auto proxy = Open(library);
    EXPECT_FALSE(proxy->Active()) << library;
    bool out = false;
    EXPECT_FALSE(proxy->QueryStatus("/a", out));
    EXPECT_FALSE(proxy->CheckOut("/a"));
    EXPECT_FALSE(proxy->UndoCheckOut("/a"));
    EXPECT_FALSE(proxy->CheckIn("/a", "c", false));
    proxy.reset();
    // The fake of the variant is another library: only the full one records.
    if (library == std::string(FAKE_PROVIDER)) {
      EXPECT_EQ(state_->calls, (std::vector<std::string>{"SccGetVersion", "SccInitialize"}));
    }
  }
}

TEST_F(SccProxyTest, WithoutAProviderEverythingIsFalse) {
  // A null provider is accepted; QueryStatus then leaves out untouched, which is why out starts
  // true.
  TSccProxy proxy(nullptr);
  EXPECT_FALSE(proxy.Active());
  bool out = true;
  EXPECT_FALSE(proxy.QueryStatus("/a", out));
  EXPECT_TRUE(out);
  EXPECT_FALSE(proxy.CheckOut("/a"));
  EXPECT_FALSE(proxy.UndoCheckOut("/a"));
  EXPECT_FALSE(proxy.CheckIn("/a", "c", true));
}

// ---------------------------------------------------------------------------
// The four operations

struct TStatusCase {
  std::int32_t result;
  std::int32_t status;
  bool controlled;
  bool checkedOut;
};

TEST_F(SccProxyTest, QueryStatusReadsTheControlledAndOutByUserBits) {
  // A file counts as controlled only when the result is zero and the controlled bit is set, with
  // the all-bits pattern excluded. It counts as checked out only when it is also out by this user.
  const TStatusCase cases[] = {
      {0, XR_SCC_STATUS_CONTROLLED, true, false},
      {0, XR_SCC_STATUS_CONTROLLED | XR_SCC_STATUS_OUTBYUSER, true, true},
      {0, XR_SCC_STATUS_CONTROLLED | XR_SCC_STATUS_CHECKEDOUT, true, false},  // out by someone else
      {0, XR_SCC_STATUS_INVALID, false, false},                               // every bit set, yet not controlled
      {0, XR_SCC_STATUS_OUTBYUSER, false, false},
      {0, XR_SCC_STATUS_NOTCONTROLLED, false, false},
      {XR_SCC_E_NONSPECIFICERROR, XR_SCC_STATUS_CONTROLLED | XR_SCC_STATUS_OUTBYUSER, false, false},
  };
  auto proxy = Open();
  for (const TStatusCase& c : cases) {
    state_->queryResult = c.result;
    state_->status = c.status;
    bool checkedOut = false;
    EXPECT_EQ(proxy->QueryStatus("/dir/a file.txt", checkedOut), c.controlled) << std::hex << c.status;
    EXPECT_EQ(checkedOut, c.checkedOut) << std::hex << c.status;
    // Every case passes exactly one file, with the path unchanged, blank included.
    EXPECT_EQ(state_->fileCount, 1);
    EXPECT_EQ(state_->files, std::vector<std::string>{"/dir/a file.txt"});
  }
}

TEST_F(SccProxyTest, CheckOutAndUndoPassOneFileAndNothingElse) {
  auto proxy = Open();
  // hasComment is set first so the check-out call is seen to clear it: check-out passes a null
  // comment, flags 0, and null options and window.
  state_->hasComment = true;
  EXPECT_TRUE(proxy->CheckOut("/a"));
  EXPECT_EQ(state_->calls.back(), "SccCheckout");
  EXPECT_EQ(state_->files, std::vector<std::string>{"/a"});
  EXPECT_FALSE(state_->hasComment);
  EXPECT_EQ(state_->flags, 0);
  EXPECT_EQ(state_->options, nullptr);
  EXPECT_EQ(state_->window, nullptr);
  state_->checkoutResult = XR_SCC_E_ACCESSFAILURE;
  EXPECT_FALSE(proxy->CheckOut("/a"));

  EXPECT_TRUE(proxy->UndoCheckOut("/b"));
  EXPECT_EQ(state_->calls.back(), "SccUncheckout");
  EXPECT_EQ(state_->files, std::vector<std::string>{"/b"});
  EXPECT_EQ(state_->flags, 0);
  state_->uncheckoutResult = XR_SCC_E_NOTCHECKEDOUT;
  EXPECT_FALSE(proxy->UndoCheckOut("/b"));

  // A path C cannot carry reaches no provider.
  state_->calls.clear();
  EXPECT_FALSE(proxy->CheckOut(std::string("/a\0b", 4)));
  EXPECT_TRUE(state_->calls.empty());
}

TEST_F(SccProxyTest, CheckInPassesTheCommentAndTheKeepFlag) {
  // The comment limit is taken at initialization, so it is set before Open.
  state_->commentLength = 10;
  auto proxy = Open();
  struct TCase {
    std::string comment;
    bool keep;
    bool hasComment;
    std::string passed;
    std::int32_t flags;
  } cases[] = {
      {"fixed", false, true, "fixed", 0},
      {"fixed", true, true, "fixed", XR_SCC_KEEP_CHECKEDOUT},
      {"", false, false, "", 0},
      {"0123456789abc", false, true, "0123456789", 0},     // cut to the provider's limit
      {"123456789\xC3\xA9", false, true, "123456789", 0},  // "é" would end past the limit
      {std::string("ab\0cd", 5), false, true, "ab", 0},    // C text ends at the NUL
  };
  // The keep flag becomes XR_SCC_KEEP_CHECKEDOUT, and an empty comment is passed as null. A longer
  // comment is cut to the limit without splitting a UTF-8 character: 9 digits plus the 2-byte é
  // would take 11 bytes, so the é is dropped.
  for (const TCase& c : cases) {
    EXPECT_TRUE(proxy->CheckIn("/a", c.comment, c.keep));
    EXPECT_EQ(state_->calls.back(), "SccCheckin");
    EXPECT_EQ(state_->hasComment, c.hasComment) << c.comment;
    EXPECT_EQ(state_->comment, c.passed);
    EXPECT_EQ(state_->flags, c.flags);
  }
  state_->checkinResult = XR_SCC_E_NONSPECIFICERROR;
  EXPECT_FALSE(proxy->CheckIn("/a", "x", false));
}

TEST_F(SccProxyTest, AProviderThatTakesNoCommentGetsNone) {
  // With a limit of 0, no comment is passed at all, not even a non-empty one.
  state_->commentLength = 0;
  auto proxy = Open();
  EXPECT_TRUE(proxy->CheckIn("/a", "ignored", false));
  EXPECT_FALSE(state_->hasComment);
}

TEST_F(SccProxyTest, AMissingEntryPointFailsOnlyItsOperation) {
  // The variant is another library with its own state, so the test takes its own handle on it and
  // resets that state too.
  TLibraryHandle variant(FAKE_PROVIDER_NO_CHECKIN);
  auto* variantState = variant.Symbol<TFakeProviderStateFn>("FakeProviderState")();
  *variantState = TFakeProviderState{};
  auto proxy = Open(FAKE_PROVIDER_NO_CHECKIN);
  ASSERT_TRUE(proxy->Active());
  EXPECT_FALSE(proxy->CheckIn("/a", "c", false));
  bool out = false;
  EXPECT_TRUE(proxy->QueryStatus("/a", out));
  EXPECT_TRUE(proxy->CheckOut("/a"));
  // Only CheckIn fails; the other operations still reach the library, and no SccCheckin call is
  // recorded.
  EXPECT_EQ(variantState->calls,
            (std::vector<std::string>{"SccGetVersion", "SccInitialize", "SccQueryInfo", "SccCheckout"}));
}

TEST(SccCommentTest, CutsAtCharacterBoundaries) {
  // Keeps at most the given number of bytes and drops a partly kept UTF-8 sequence whole: a limit
  // of 3 on a plus the 3-byte euro sign keeps only a. A negative limit gives an empty result, as 0
  // does.
  EXPECT_EQ(CutComment("abc", 3), "abc");
  EXPECT_EQ(CutComment("abc", 2), "ab");
  EXPECT_EQ(CutComment("abc", 0), "");
  EXPECT_EQ(CutComment("abc", -1), "");
  EXPECT_EQ(CutComment("a\xE2\x82\xAC", 3), "a");  // the euro sign needs 3 bytes
  EXPECT_EQ(CutComment("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
  EXPECT_EQ(CutComment("\xF0\x9F\x98\x80z", 1), "");
}

// ---------------------------------------------------------------------------
// The process's connection, opened once

TEST_F(SccProxyTest, TheProcessProxyIsOpenedOnceAndClosedAtShutdown) {
  // Before OpenSccProxy, the process proxy exists but is inactive.
  EXPECT_FALSE(SccProxy().Active());
  SetUser(FenwoldKey, "SCCServerPath", FAKE_PROVIDER);
  OpenSccProxy();
  EXPECT_TRUE(SccProxy().Active());
  OpenSccProxy();  // no second connection
  EXPECT_EQ(std::count(state_->calls.begin(), state_->calls.end(), "SccInitialize"), 1);
  // Closing uninitializes the connection and leaves the proxy inactive, even though the path stays
  // registered.
  CloseSccProxy();
  EXPECT_EQ(state_->calls.back(), "SccUninitialize");
  EXPECT_FALSE(SccProxy().Active());
  OpenSccProxy();  // no retry in the same process
  EXPECT_FALSE(SccProxy().Active());
}

// ---------------------------------------------------------------------------
// Texts and questions

TEST(SccTextsTest, StatusTextEndsWithTheSourceControlState) {
  // The state is added only for controlled files, after a slash when there is already text.
  EXPECT_EQ(WithSccStatus("", false, false), "");
  EXPECT_EQ(WithSccStatus("Modified", false, true), "Modified");
  EXPECT_EQ(WithSccStatus("", true, false), "Checked in");
  EXPECT_EQ(WithSccStatus("", true, true), "Checked out");
  EXPECT_EQ(WithSccStatus("Modified", true, true), "Modified / Checked out");
  EXPECT_EQ(WithSccStatus("Read-only", true, false), "Read-only / Checked in");
}

TEST(SccTextsTest, QuestionsAreConfirmationsWithYesAndNo) {
  // The raw pointer is kept before the UI moves into SetUi, so the test can still queue answers
  // and read the dialogs; the previous UI is restored before any assertion could end the test.
  auto ui = std::make_unique<TScriptedUi>();
  TScriptedUi* scripted = ui.get();
  auto previous = SetUi(std::move(ui));
  // Answers are used in order: yes to the check-out question, no to the undo question.
  scripted->QueueAnswer(mrYes);
  scripted->QueueAnswer(mrNo);
  EXPECT_TRUE(AskCheckOutReadOnly("/d/a.txt"));
  EXPECT_FALSE(AskUndoCheckOut("/d/a.txt"));
  const auto dialogs = scripted->Dialogs();
  SetUi(std::move(previous));
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].Text,
            "/d/a.txt\nThe file is under source control and is read-only.\nWould you like to check it out?");
  EXPECT_EQ(dialogs[1].Text,
            "/d/a.txt\nAre you sure you want to restore this file to its previous state?\nAll edits made since "
            "check-out wil be lost.");
  for (const auto& dialog : dialogs) {
    EXPECT_EQ(dialog.Type, mtConfirmation);
    EXPECT_EQ(dialog.Buttons, TMsgDlgButtons(mbYes | mbNo));
  }
}

}  // namespace
}  // namespace xr
