// Classifiers: what makes text of a line important or unimportant (delimited
// regions, columns, regular expressions, page headings), and line weight
// rules that tell the alignment which lines matter most.
//
// In a rule set's "Classify" list the classifiers come first, in order, each
// named "Delim", "Col", "RE" or "Head" with a "+" (important) or "-"
// (unimportant) prefix; then one "LW" list per weight rule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/textRecord.h"  // TImportance

namespace xr {

class TParameter;
class TParameterList;
class TRegExpr;

class TClassification {
 public:
  virtual ~TClassification() = default;
  // Display text, UTF-8.
  virtual std::string GetDescription() const = 0;
  virtual void LoadFromParameter(const TParameter& item) = 0;
  // A new item whose name carries no importance prefix.
  virtual std::unique_ptr<TParameter> ToParameter() const = 0;
  virtual std::unique_ptr<TClassification> Clone() const = 0;

  TImportance Importance = imImportant;
};

class TDelimiterClassification : public TClassification {
 public:
  std::string GetDescription() const override;
  void LoadFromParameter(const TParameter& item) override;
  std::unique_ptr<TParameter> ToParameter() const override;
  std::unique_ptr<TClassification> Clone() const override;

  std::u16string StartText;
  std::u16string EndText;   // empty: to the end of the line
  char16_t EscapeChar = 0;  // 0: none
  bool MultiLine = false;
};

class TColumnClassification : public TClassification {
 public:
  std::string GetDescription() const override;
  void LoadFromParameter(const TParameter& item) override;
  std::unique_ptr<TParameter> ToParameter() const override;
  std::unique_ptr<TClassification> Clone() const override;

  std::int16_t StartColumn = 1;
  std::int16_t StopColumn = -1;  // -1: to the end of the line
};

class TRegExpClassification : public TClassification {
 public:
  TRegExpClassification();
  ~TRegExpClassification() override;
  std::string GetDescription() const override;
  // Throws ERegExprError when the expression does not compile.
  void LoadFromParameter(const TParameter& item) override;
  std::unique_ptr<TParameter> ToParameter() const override;
  std::unique_ptr<TClassification> Clone() const override;

  // Compiles expression; throws ERegExprError and keeps the old one on error.
  void SetExpression(std::u16string_view expression);
  const std::u16string& ExpressionText() const { return text_; }
  TRegExpr* Expression() const { return expression_.get(); }

 private:
  std::u16string text_;
  std::unique_ptr<TRegExpr> expression_;
};

class TPageHeadingClassification : public TClassification {
 public:
  std::string GetDescription() const override;
  void LoadFromParameter(const TParameter& item) override;
  std::unique_ptr<TParameter> ToParameter() const override;
  std::unique_ptr<TClassification> Clone() const override;

  std::int32_t LineCount = 0;
};

// A line weight rule: the first rule whose expression matches a line gives the
// line its weight. An expression that does not compile never matches.
class TWeightClassification {
 public:
  TWeightClassification();
  ~TWeightClassification();
  TWeightClassification(const TWeightClassification&) = delete;
  TWeightClassification& operator=(const TWeightClassification&) = delete;

  void LoadFromParameter(const TParameterList& list);
  std::unique_ptr<TParameter> ToParameter() const;
  std::unique_ptr<TWeightClassification> Clone() const;
  // The expression, a tab, the weight.
  std::string GetDisplayText() const;

  // Never throws: a pattern that does not compile leaves no expression.
  void SetExpression(std::u16string_view expression);
  const std::u16string& ExpressionText() const { return text_; }
  TRegExpr* Expression() const { return expression_.get(); }

  std::int32_t Weight = 600;

 private:
  std::u16string text_;
  std::unique_ptr<TRegExpr> expression_;
};

using TClassificationList = std::vector<std::unique_ptr<TClassification>>;
using TWeightList = std::vector<std::unique_ptr<TWeightClassification>>;

// Reads a "Classify" list: classifiers and weight rules in stored order; items
// with other names are ignored.
void LoadClassifyList(const TParameterList& list, TClassificationList& classifiers, TWeightList& weights);
void SaveClassifyList(TParameterList& list, const TClassificationList& classifiers, const TWeightList& weights);

}  // namespace xr
