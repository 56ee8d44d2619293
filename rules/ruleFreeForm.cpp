/*
 * Keeps the free-form rule set's settings and moves them between rule sets and the short-keyed
 * parameter list of the rules file. LoadParameters reads the keys into the fields, filling gaps
 * from the legacy Speed value and from defaults. SaveParameters writes them back, using Speed
 * where it reproduces skew, method and closeness, and writing them separately otherwise. AssignTo
 * copies every setting and deep-clones the classifiers and weights, and Clone builds on it.
 * Editing goes through a process-wide hook guarded by a mutex.
 */
#include "rules/ruleFreeForm.h"

#include <algorithm>
#include <mutex>

#include "rules/ruleFreeFormIO.h"
#include "settings/ruleParams.h"

namespace xr {
namespace {

// Used when the stored MaxLen is not positive: 0 or -5 becomes 4096.
constexpr int kDefaultMaxLineLength = 4096;
// Upper bound for a stored MaxLen: 9000 is clamped to 8192.
constexpr int kLongestLine = 8192;

// Guards the hook, so that replacing it in SetEditorHook and copying it in Edit never overlap.
std::mutex gEditorMutex;
// A function-local static, built on its first use.
TFreeForm1Rules::TEditorHook& EditorHook() {
  static TFreeForm1Rules::TEditorHook hook;
  return hook;
}

// Only the value exactly 1 reads as true.
bool Flag(const TParameterList& list, std::string_view key) { return list.GetInteger(key) == 1; }

// Writes 1 only for true; for false the list is left as it is.
void SetFlag(TParameterList& list, std::string_view key, bool value) {
  if (value) list.SetInteger(key, 1);
}

}  // namespace

void TFreeForm1Rules::SetEditorHook(TEditorHook hook) {
  std::lock_guard lock(gEditorMutex);
  EditorHook() = std::move(hook);
}

TFreeForm1Rules::TFreeForm1Rules() { ViewerKind = "File Viewer"; }

TFreeForm1Rules::~TFreeForm1Rules() = default;

std::unique_ptr<TRules> TFreeForm1Rules::Create() const { return std::make_unique<TFreeForm1Rules>(); }

// The hook is copied under the lock and called outside it, so the editor runs without holding the
// mutex and may itself call SetEditorHook without deadlocking. With no hook installed, the edit
// reports false.
bool TFreeForm1Rules::Edit() {
  TEditorHook hook;
  {
    std::lock_guard lock(gEditorMutex);
    hook = EditorHook();
  }
  return hook ? hook(*this) : false;
}

// Base settings are copied first; a target of another class, or this object itself, gets only that
// part.
void TFreeForm1Rules::AssignTo(TRules& target) const {
  TTextRules::AssignTo(target);
  auto* rules = dynamic_cast<TFreeForm1Rules*>(&target);
  if (rules == nullptr || rules == this) return;
  rules->TabWidth = TabWidth;
  rules->CtrlZ = CtrlZ;
  rules->CodePage = CodePage;
  rules->DefaultIgnore = DefaultIgnore;
  rules->LeadingWS = LeadingWS;
  rules->TrailingWS = TrailingWS;
  rules->EmbeddedWS = EmbeddedWS;
  rules->BlankLines = BlankLines;
  rules->LineEndsUnimportant = LineEndsUnimportant;
  rules->CompareLineEnds = CompareLineEnds;
  rules->IgnoreCase = IgnoreCase;
  rules->LineAlign = LineAlign;
  rules->CharAlign = CharAlign;
  rules->Skew = Skew;
  rules->Closeness = Closeness;
  rules->NoAlignMismatches = NoAlignMismatches;
  rules->MaxLineLength = MaxLineLength;
  rules->Conversion = Conversion;
  rules->DFMConverter = DFMConverter;
  rules->LoadCommand = LoadCommand;
  rules->SaveCommand = SaveCommand;
  rules->ConvertedReadOnly = ConvertedReadOnly;
  // Classifiers and weights are cloned one by one, so the target ends up with its own objects
  // rather than sharing this set's.
  rules->Classifiers.clear();
  for (const auto& classifier : Classifiers) rules->Classifiers.push_back(classifier->Clone());
  rules->Weights.clear();
  for (const auto& weight : Weights) rules->Weights.push_back(weight->Clone());
}

std::unique_ptr<TRules> TFreeForm1Rules::Clone() const {
  auto copy = std::make_unique<TFreeForm1Rules>();
  AssignTo(*copy);
  return copy;
}

void TFreeForm1Rules::LoadParameters(const TParameterList& list) {
  TabWidth = list.GetInteger("Tab");
  const int speed = list.GetInteger("Speed");
  // Without an explicit Skew, Speed supplies it: Speed 5 gives 2000, and Speed 0 gives the floor
  // of 30.
  Skew = list.IndexOf("Skew") >= 0 ? list.GetInteger("Skew") : std::max(30, 400 * speed);
  LineAlign = static_cast<std::uint8_t>(list.GetInteger("LineAlign"));
  // Without an explicit Closeness, speeds above 4 turn it on.
  Closeness = list.IndexOf("Closeness") >= 0 ? list.GetInteger("Closeness") == 1 : speed > 4;
  CharAlign = static_cast<std::uint8_t>(list.GetInteger("CharAlign"));
  NoAlignMismatches = Flag(list, "NoAlignMM");
  CodePage = list.GetInteger("CodePage");
  // Case 1 means case matters; any other value ignores case.
  IgnoreCase = list.GetInteger("Case") != 1;
  CtrlZ = Flag(list, "CtrlZ");
  DefaultIgnore = Flag(list, "DefaultIgnore");
  const int maxLen = list.GetInteger("MaxLen");
  // A stored length outside 1..8192 falls back to the default: the line
  // buffers hold 8192 characters.
  MaxLineLength = maxLen <= 0 ? kDefaultMaxLineLength : std::min(maxLen, kLongestLine);
  CompareLineEnds = Flag(list, "Terms");
  // A missing Convert key means detect.
  Conversion = list.IndexOf("Convert") >= 0 ? static_cast<std::uint8_t>(list.GetInteger("Convert"))
                                            : static_cast<std::uint8_t>(cvDetect);
  DFMConverter = list.GetString("DFMPath");
  LoadCommand = list.GetString("InCvtCmd");
  ConvertedReadOnly = Flag(list, "CvtRO");
  SaveCommand = list.GetString("OutCvtCmd");
  const std::string ws = list.GetString("WS");
  // The whitespace flags change only when WS starts with '-'; otherwise they keep their current
  // values. 'F' counts only when line ends are compared.
  if (!ws.empty() && ws.front() == '-') {
    const auto has = [&ws](char c) { return ws.find(c) != std::string::npos; };
    LeadingWS = has('L');
    TrailingWS = has('T');
    EmbeddedWS = has('E');
    BlankLines = has('B');
    LineEndsUnimportant = has('F') && CompareLineEnds;
  }
  // Emptied first, so a list without a Classify entry leaves no classifiers behind.
  Classifiers.clear();
  Weights.clear();
  if (const TParameterList* classify = list.GetList("Classify")) LoadClassifyList(*classify, Classifiers, Weights);
}

void TFreeForm1Rules::SaveParameters(TParameterList& list) const {
  list.SetInteger("Tab", TabWidth);
  // The legacy Speed shorthand stands for skew, method and closeness together
  // wherever it can express them.
  const int s = Skew;
  // Speed 0 stands for skew 30 with no closeness. Speed k from 1 to 10 stands for skew 400*k, with
  // closeness exactly when k > 4. Skew 2000 with closeness saves as Speed 5, which LoadParameters
  // reads back as the same pair. Skew 2000 without closeness fits neither form, so it is saved as
  // Skew plus flags.
  if (LineAlign == 0 && s == 30 && !Closeness) {
    list.SetInteger("Speed", 0);
  } else if (LineAlign == 0 && s >= 1 && s <= 4000 && s % 400 == 0 && (s / 400 > 4) == Closeness) {
    list.SetInteger("Speed", s / 400);
  } else {
    list.SetInteger("Skew", s);
    if (LineAlign != 0) list.SetInteger("LineAlign", LineAlign);
    SetFlag(list, "Closeness", Closeness);
  }
  if (CharAlign != 0) list.SetInteger("CharAlign", CharAlign);
  SetFlag(list, "NoAlignMM", NoAlignMismatches);
  list.SetInteger("CodePage", CodePage);
  SetFlag(list, "Case", !IgnoreCase);
  SetFlag(list, "CtrlZ", CtrlZ);
  SetFlag(list, "DefaultIgnore", DefaultIgnore);
  if (MaxLineLength != kDefaultMaxLineLength) list.SetInteger("MaxLen", MaxLineLength);
  SetFlag(list, "Terms", CompareLineEnds);
  // In detect mode a Convert key left from earlier is removed, since LoadParameters reads its
  // absence as detect.
  if (Conversion != cvDetect) {
    list.SetInteger("Convert", Conversion);
  } else if (const int stale = list.IndexOf("Convert"); stale >= 0) {
    list.Delete(stale);
  }
  if (Conversion == cvDetect && !DFMConverter.empty()) list.SetString("DFMPath", DFMConverter);
  // Converter commands are written only for external conversion, and the save command only when
  // the converted text may be written back.
  if (Conversion == cvExternal) {
    list.SetString("InCvtCmd", LoadCommand);
    SetFlag(list, "CvtRO", ConvertedReadOnly);
    if (!ConvertedReadOnly && !SaveCommand.empty()) list.SetString("OutCvtCmd", SaveCommand);
  }
  // Always starts with '-', which LoadParameters requires before it applies any letter.
  std::string ws = "-";
  if (LeadingWS) ws += 'L';
  if (TrailingWS) ws += 'T';
  if (EmbeddedWS) ws += 'E';
  if (BlankLines) ws += 'B';
  if (LineEndsUnimportant) ws += 'F';
  list.SetString("WS", ws);
  auto classify = std::make_unique<TListParameter>("Classify");
  SaveClassifyList(classify->List, Classifiers, Weights);
  // Any earlier Classify entry is deleted before the new one is added, so the list keeps a single
  // entry.
  if (const int old = list.IndexOf("Classify"); old >= 0) list.Delete(old);
  list.Add(std::move(classify));
}

}  // namespace xr
