// File-name mask sets such as "*.cpp;*.hpp;*.c;*.h".
//
// Each mask is decided once when its text is set: every name ("*", "*.*"),
// an extension ("*.ext"), a plain name, or a wildcard pattern with "*", "?"
// and "[...]" sets (ranges, "!" negation). Matching ignores letter case.
// Names are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class EMaskException : public EXRException {
 public:
  using EXRException::EXRException;
};

class TzkFileMaskImpl {
 public:
  enum TKind { mkAll, mkExtension, mkName, mkPattern };

  explicit TzkFileMaskImpl(std::string_view text);
  ~TzkFileMaskImpl();
  TzkFileMaskImpl(const TzkFileMaskImpl&) = delete;
  TzkFileMaskImpl& operator=(const TzkFileMaskImpl&) = delete;

  // The mask as written in a mask text ("*.txt" for an extension mask).
  std::string Text() const;
  TKind Kind() const { return kind_; }
  // Throws EMaskException ("'%s' is an invalid mask at (%d)") when the mask is
  // an invalid wildcard pattern.
  bool Matches(std::string_view name) const;

 private:
  struct TPattern;

  TKind kind_;
  std::string text_;       // extension masks: ".ext"
  std::u32string folded_;  // case-folded text_ for extension and name masks
  std::unique_ptr<TPattern> pattern_;
};

class TzkMaskSet {
 public:
  TzkMaskSet() = default;
  explicit TzkMaskSet(std::string_view text) { SetText(text); }

  void SetText(std::string_view text);
  std::string Text() const;

  int Count() const { return static_cast<int>(masks_.size()); }
  const TzkFileMaskImpl& Mask(int index) const;
  void Add(std::string_view maskText);
  void Clear() { masks_.clear(); }

  // True when any mask matches, trying them in order.
  bool Matches(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TzkFileMaskImpl>> masks_;
};

}  // namespace xr
