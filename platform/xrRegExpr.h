// Regular expressions over UTF-16 text, as the rules, line weights and find
// use them: Perl syntax; "." matches any character including line separators;
// "^" and "$" anchor at the start and end of the subject; greedy; letter case
// is significant unless asked otherwise.
//
// Text that is not well-formed UTF-16 (a lone surrogate) is matched around,
// not refused: a line with one stray unit must still be classified.
//
// One object is used by one thread at a time: it holds its match data.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xrExceptions.h"

namespace xr {

class ERegExprError : public EXRException {
 public:
  using EXRException::EXRException;
};

struct TRegExprOptions {
  bool IgnoreCase = false;
  bool MultiLine = false;
};

class TRegExpr {
 public:
  // Throws ERegExprError with the compiler's message and the offset of the
  // error when the pattern does not compile.
  explicit TRegExpr(std::u16string_view pattern, TRegExprOptions options = {});
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  const std::u16string& Pattern() const { return pattern_; }

  // Finds the first match at or after start. Throws ERegExprError when the
  // matcher fails (for example when a match limit is exceeded).
  bool Exec(std::u16string_view subject, std::size_t start = 0);
  // As Exec, but a match of no characters at start itself is passed over
  // (one at a later position is still found): the search that follows a
  // match ending at start, so that the empty match just after it is not
  // taken as the next one.
  bool ExecNotEmptyAtStart(std::u16string_view subject, std::size_t start);
  // Position and length of the last match (group 0) or of a group; -1 when
  // the group did not take part.
  std::ptrdiff_t MatchPos(int group = 0) const;
  std::ptrdiff_t MatchLen(int group = 0) const;
  int GroupCount() const;

  // The text that replaces the last match of subject (the text that match
  // was found in, unchanged since): replacement with "$1" or "${1}" taken
  // as a group's text (empty when the group did not take part), "${name}"
  // as a named group's and "$$" as one "$". Throws ERegExprError when
  // there is no match or the replacement names a group the pattern lacks.
  std::u16string Substitute(std::u16string_view subject, std::u16string_view replacement) const;

  // Calls onMatch(position, length) for every match in subject, left to
  // right, including empty ones; after an empty match the search resumes one
  // character further on, so the walk always ends.
  void ForEachMatch(std::u16string_view subject,
                    const std::function<void(std::size_t position, std::size_t length)>& onMatch);

 private:
  bool Match(std::u16string_view subject, std::size_t start, std::uint32_t flags);

  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::u16string pattern_;
};

}  // namespace xr
