/*
 * Wraps the 16-bit PCRE2 library: the constructor compiles the pattern once and creates match data
 * sized for it, and Match runs that code over a UTF-16 subject and records in TImpl whether it
 * matched. MatchPos, MatchLen and Substitute then read the offsets of that last match from the
 * same match data. Every search, ForEachMatch's included, overwrites those offsets, so they must
 * be read before the next one.
 */
#include "platform/xrRegExpr.h"

// Must precede the include so that the unsuffixed PCRE2 names resolve to the 16-bit functions and
// types.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace xr {
namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR16 buffer[256];
  // A negative result, such as for a message longer than the 256-unit buffer, makes the loop below
  // run zero times and leaves the text empty.
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  std::string text;
  for (int i = 0; i < n; ++i) text.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
  return text;
}

}  // namespace

struct TRegExpr::TImpl {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  bool matched = false;

  ~TImpl() {
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }
};

TRegExpr::TRegExpr(std::u16string_view pattern, TRegExprOptions options)
    : impl_(std::make_unique<TImpl>()), pattern_(pattern) {
  // UTF makes the units count as UTF-16 characters, MATCH_INVALID_UTF lets subjects with lone
  // surrogates be searched instead of rejected, and DOTALL lets "." cross line breaks.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL;
  if (options.IgnoreCase) flags |= PCRE2_CASELESS;
  if (options.MultiLine) flags |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(pattern_.data()), pattern_.size(), flags, &error, &offset, nullptr);
  if (impl_->code == nullptr) throw ERegExprError(ErrorText(error) + " at offset " + std::to_string(offset));
  // JIT is an optimisation only; interpretation gives the same results.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
  impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

TRegExpr::~TRegExpr() = default;

bool TRegExpr::Match(std::u16string_view subject, std::size_t start, std::uint32_t flags) {
  // Cleared first, so that a failed or throwing search leaves no earlier match for the readers to
  // use.
  impl_->matched = false;
  // A start past the end finds nothing here instead of reaching PCRE2 as a bad offset; a start
  // equal to the size still searches, so an empty match at the end can be found.
  if (start > subject.size()) return false;
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR16>(subject.data()), subject.size(), start, flags,
                             impl_->match, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw ERegExprError(ErrorText(rc));
  impl_->matched = true;
  return true;
}

bool TRegExpr::Exec(std::u16string_view subject, std::size_t start) { return Match(subject, start, 0); }

bool TRegExpr::ExecNotEmptyAtStart(std::u16string_view subject, std::size_t start) {
  return Match(subject, start, PCRE2_NOTEMPTY_ATSTART);
}

std::u16string TRegExpr::Substitute(std::u16string_view subject, std::u16string_view replacement) const {
  if (!impl_->matched) throw ERegExprError("No match to substitute");
  // The match data of the last match is reused (SUBSTITUTE_MATCHED), so
  // the replacement is built for exactly that match, and only the
  // replacement is output, not the subject around it.
  constexpr std::uint32_t kOptions = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                                     PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // Starts with the replacement plus 64 units; when that is short, OVERFLOW_LENGTH reports the
  // size needed and the second pass uses it. For example "$1" gets 66 units, and a group 100 units
  // long fails once, reports 101 with the terminator, and fits the second time.
  PCRE2_SIZE room = replacement.size() + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::u16string buffer(room, u'\0');
    PCRE2_SIZE size = room;  // in: room with the terminator; out: the length written
    const int rc = pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR16>(subject.data()), subject.size(), 0,
                                    kOptions, impl_->match, nullptr, reinterpret_cast<PCRE2_SPTR16>(replacement.data()),
                                    replacement.size(), reinterpret_cast<PCRE2_UCHAR16*>(buffer.data()), &size);
    if (rc >= 0) {
      buffer.resize(size);
      return buffer;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw ERegExprError(ErrorText(rc));
    room = size;  // the room needed, as OVERFLOW_LENGTH reports it
  }
  throw ERegExprError(ErrorText(PCRE2_ERROR_NOMEMORY));
}

std::ptrdiff_t TRegExpr::MatchPos(int group) const {
  if (!impl_->matched || group < 0 || group > GroupCount()) return -1;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(impl_->match);
  // Group is at most GroupCount here, so 2 * group stays within the vector, which holds one pair
  // per group plus one for the whole match.
  if (v[2 * group] == PCRE2_UNSET) return -1;
  return static_cast<std::ptrdiff_t>(v[2 * group]);
}

std::ptrdiff_t TRegExpr::MatchLen(int group) const {
  if (!impl_->matched || group < 0 || group > GroupCount()) return -1;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(impl_->match);
  if (v[2 * group] == PCRE2_UNSET) return -1;
  return static_cast<std::ptrdiff_t>(v[2 * group + 1] - v[2 * group]);
}

int TRegExpr::GroupCount() const {
  std::uint32_t count = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return static_cast<int>(count);
}

void TRegExpr::ForEachMatch(std::u16string_view subject,
                            const std::function<void(std::size_t position, std::size_t length)>& onMatch) {
  std::size_t start = 0;
  while (start <= subject.size() && Match(subject, start, 0)) {
    const auto pos = static_cast<std::size_t>(MatchPos());
    const auto len = static_cast<std::size_t>(MatchLen());
    onMatch(pos, len);
    std::size_t next = pos + len;
    if (len == 0) {
      // Step over one whole character so that an empty match cannot repeat.
      if (next >= subject.size()) break;
      // A high surrogate followed by a low one is one character, so both units are stepped over; a
      // lone surrogate counts as one. In "a" followed by a surrogate pair, an empty pattern
      // matches at 0, 1 and 3, never at 2.
      next += (subject[next] >= 0xD800 && subject[next] <= 0xDBFF && next + 1 < subject.size() &&
               subject[next + 1] >= 0xDC00 && subject[next + 1] <= 0xDFFF)
                  ? 2
                  : 1;
    }
    start = next;
  }
}

}  // namespace xr
