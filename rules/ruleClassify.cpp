/*
 * Converts the classifications of a text rule set to and from parameter items, and describes them
 * for display. Each kind packs its settings into one item named after it: a wide string, a packed
 * integer, or a nested list for weights. LoadClassifyList picks the kind from the item name after
 * removing a leading + or - importance mark. SaveClassifyList writes the marked classifiers first
 * and then the weights.
 */
#include "rules/ruleClassify.h"

#include "platform/xrRegExpr.h"
#include "platform/xrUtf.h"
#include "settings/ruleParams.h"

namespace xr {
namespace {

// An item of any other kind yields an empty string rather than failing.
std::u16string WideText(const TParameter& item) {
  return item.Kind() == pkWideString ? static_cast<const TWideStringParameter&>(item).Text : std::u16string();
}

// Likewise, an item that is not an integer reads as 0.
std::int32_t IntValue(const TParameter& item) {
  return item.Kind() == pkInteger ? static_cast<const TValueParameter&>(item).Value : 0;
}

}  // namespace

// --- delimited text -------------------------------------------------------

std::string TDelimiterClassification::GetDescription() const {
  if (EndText.empty()) return "Text from " + Utf16ToUtf8(StartText) + " to end of line";
  return "Text from " + Utf16ToUtf8(StartText) + " to " + Utf16ToUtf8(EndText);
}

void TDelimiterClassification::LoadFromParameter(const TParameter& item) {
  const std::u16string value = WideText(item);
  const std::size_t first = value.find(u'\0');
  StartText = value.substr(0, first);
  // These are reset before parsing, so anything a short value lacks falls back to its default
  // rather than an earlier value.
  EndText.clear();
  MultiLine = false;
  EscapeChar = 0;
  if (first == std::u16string::npos) return;
  const std::size_t second = value.find(u'\0', first + 1);
  // Without a second NUL, the rest of the value is the end text and no flags follow.
  EndText = value.substr(first + 1, second == std::u16string::npos ? std::u16string::npos : second - first - 1);
  if (second == std::u16string::npos) return;
  std::size_t i = second + 1;
  if (i < value.size() && value[i] == u'M') {
    MultiLine = true;
    ++i;
  }
  // E counts only when a character follows it; a trailing E is ignored.
  if (i + 1 < value.size() && value[i] == u'E') EscapeChar = value[i + 1];
}

std::unique_ptr<TParameter> TDelimiterClassification::ToParameter() const {
  std::u16string value = StartText;
  // Both NULs are always written, even with an empty EndText, so the loader still finds the flags.
  value.push_back(u'\0');
  value += EndText;
  value.push_back(u'\0');
  if (MultiLine) value.push_back(u'M');
  if (EscapeChar != 0) {
    value.push_back(u'E');
    value.push_back(EscapeChar);
  }
  return std::make_unique<TWideStringParameter>("Delim", std::move(value));
}

std::unique_ptr<TClassification> TDelimiterClassification::Clone() const {
  return std::make_unique<TDelimiterClassification>(*this);
}

// --- columns ------------------------------------------------------------

std::string TColumnClassification::GetDescription() const {
  if (StopColumn == -1) return "From column " + std::to_string(StartColumn) + " to end of line";
  return "From column " + std::to_string(StartColumn) + " to column " + std::to_string(StopColumn);
}

void TColumnClassification::LoadFromParameter(const TParameter& item) {
  // The value is unsigned, so the shift brings in zeros. A non-integer item gives 0, so both
  // columns become 0.
  const auto value = static_cast<std::uint32_t>(IntValue(item));
  StartColumn = static_cast<std::int16_t>(value >> 16);
  // The low half is read as signed: 0xFFFF comes back as -1, the end-of-line stop.
  StopColumn = static_cast<std::int16_t>(value & 0xFFFF);
}

std::unique_ptr<TParameter> TColumnClassification::ToParameter() const {
  // The start goes in the high 16 bits and the stop in the low 16. Start 5 and stop -1 pack to
  // 0x0005FFFF, which LoadFromParameter unpacks back to 5 and -1.
  const std::uint32_t value = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(StartColumn)) << 16) |
                              static_cast<std::uint16_t>(StopColumn);
  return std::make_unique<TValueParameter>("Col", static_cast<std::int32_t>(value));
}

std::unique_ptr<TClassification> TColumnClassification::Clone() const {
  return std::make_unique<TColumnClassification>(*this);
}

// --- regular expressions ------------------------------------------------

TRegExpClassification::TRegExpClassification() = default;
TRegExpClassification::~TRegExpClassification() = default;

std::string TRegExpClassification::GetDescription() const { return "Text matching " + Utf16ToUtf8(text_); }

void TRegExpClassification::SetExpression(std::u16string_view expression) {
  // The expression is compiled before text_ is set, so if TRegExpr throws, neither the expression
  // nor its text changes.
  expression_ = std::make_unique<TRegExpr>(expression);
  text_ = expression;
}

void TRegExpClassification::LoadFromParameter(const TParameter& item) { SetExpression(WideText(item)); }

std::unique_ptr<TParameter> TRegExpClassification::ToParameter() const {
  return std::make_unique<TWideStringParameter>("RE", text_);
}

std::unique_ptr<TClassification> TRegExpClassification::Clone() const {
  // The copy is rebuilt from the text, not copied. It is compiled only when the source has an
  // expression, so an unset classifier clones with empty text.
  auto copy = std::make_unique<TRegExpClassification>();
  copy->Importance = Importance;
  if (expression_) copy->SetExpression(text_);
  return copy;
}

// --- page headings ------------------------------------------------------

std::string TPageHeadingClassification::GetDescription() const {
  return std::to_string(LineCount) + " lines at top of each page";
}

void TPageHeadingClassification::LoadFromParameter(const TParameter& item) { LineCount = IntValue(item); }

std::unique_ptr<TParameter> TPageHeadingClassification::ToParameter() const {
  return std::make_unique<TValueParameter>("Head", LineCount);
}

std::unique_ptr<TClassification> TPageHeadingClassification::Clone() const {
  return std::make_unique<TPageHeadingClassification>(*this);
}

// --- weights ------------------------------------------------------------

TWeightClassification::TWeightClassification() = default;
TWeightClassification::~TWeightClassification() = default;

void TWeightClassification::SetExpression(std::u16string_view expression) {
  // The text is stored first, and a compile error only clears expression_. An invalid pattern is
  // therefore still displayed and saved, while expression_ stays null.
  text_ = expression;
  try {
    expression_ = std::make_unique<TRegExpr>(expression);
  } catch (const ERegExprError&) {
    expression_.reset();
  }
}

void TWeightClassification::LoadFromParameter(const TParameterList& list) {
  SetExpression(list.GetWideString("E"));
  Weight = list.GetInteger("W");
}

std::unique_ptr<TParameter> TWeightClassification::ToParameter() const {
  // A nested list named LW, holding the pattern under E and the weight under W.
  auto item = std::make_unique<TListParameter>("LW");
  item->List.Add(std::make_unique<TWideStringParameter>("E", text_));
  item->List.SetInteger("W", Weight);
  return item;
}

std::unique_ptr<TWeightClassification> TWeightClassification::Clone() const {
  auto copy = std::make_unique<TWeightClassification>();
  copy->SetExpression(text_);
  copy->Weight = Weight;
  return copy;
}

std::string TWeightClassification::GetDisplayText() const { return Utf16ToUtf8(text_) + "\t" + std::to_string(Weight); }

// --- the Classify list --------------------------------------------------

void LoadClassifyList(const TParameterList& list, TClassificationList& classifiers, TWeightList& weights) {
  for (int i = 0; i < list.Count(); ++i) {
    const TParameter& item = list.Items(i);
    // LW is tested before any mark is removed, because weights are saved without one. An LW item
    // that is not a list is skipped.
    if (item.Name == "LW") {
      if (item.Kind() == pkList) {
        auto weight = std::make_unique<TWeightClassification>();
        weight->LoadFromParameter(static_cast<const TListParameter&>(item).List);
        weights.push_back(std::move(weight));
      }
      continue;
    }
    std::string_view name = item.Name;
    TImportance importance = imImportant;
    // A leading - makes the classification unimportant; + or no mark makes it important. For
    // example "-RE" loads an unimportant regular expression. Names that match no kind are skipped.
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
      importance = name.front() == '-' ? imUnimportant : imImportant;
      name.remove_prefix(1);
    }
    std::unique_ptr<TClassification> classifier;
    if (name == "Delim")
      classifier = std::make_unique<TDelimiterClassification>();
    else if (name == "Col")
      classifier = std::make_unique<TColumnClassification>();
    else if (name == "RE")
      classifier = std::make_unique<TRegExpClassification>();
    else if (name == "Head")
      classifier = std::make_unique<TPageHeadingClassification>();
    else
      continue;
    classifier->Importance = importance;
    classifier->LoadFromParameter(item);
    classifiers.push_back(std::move(classifier));
  }
}

void SaveClassifyList(TParameterList& list, const TClassificationList& classifiers, const TWeightList& weights) {
  for (const auto& classifier : classifiers) {
    auto item = classifier->ToParameter();
    // Every classifier gets a mark: - for imUnimportant, + for any other importance, which loads
    // back as imImportant.
    item->Name.insert(0, classifier->Importance == imUnimportant ? "-" : "+");
    list.Add(std::move(item));
  }
  // Weights go last and carry no mark, which matches the LW test on load.
  for (const auto& weight : weights) list.Add(weight->ToParameter());
}

}  // namespace xr
