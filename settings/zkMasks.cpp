/*
 * Compiles each mask text once into one of four kinds and matches UTF-8 file names against it with
 * letter case folded. TzkFileMaskImpl picks the kind in its constructor. Only wildcard patterns
 * build a TPattern, and a pattern's parse error is kept and thrown from Matches, never from the
 * constructor. TzkMaskSet splits a list on commas and semicolons, trims each piece, drops empty
 * pieces and matches a name when any of its masks does, trying them in list order.
 */
#include "settings/zkMasks.h"

#include "platform/xrUtf.h"

#include <algorithm>

namespace xr {
namespace {

// A dot counts here, so "a.txt" is compiled as a pattern rather than a plain name, and "*.tar.gz"
// as a pattern rather than an extension.
bool IsWildcardChar(char c) { return c == '[' || c == ']' || c == '?' || c == '*' || c == '.'; }

std::string_view Trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The extension of a name: from its last dot, dot included; empty if none.
std::string_view Extension(std::string_view name) {
  // rfind takes the last dot, so "a.tar.gz" gives ".gz" and a name ending in a dot gives ".".
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

// A compiled wildcard pattern. Matching is the classic single-backtrack walk
// over "*": linear in practice and never exponential, whatever the pattern.
struct TzkFileMaskImpl::TPattern {
  enum TOp { opLiteral, opAny, opStar, opSet };
  struct TElement {
    TOp op = opLiteral;
    char32_t ch = 0;                                    // opLiteral (folded)
    bool negate = false;                                // opSet
    std::vector<std::pair<char32_t, char32_t>> ranges;  // opSet (folded)
  };

  std::vector<TElement> elements;
  std::string error;  // non-empty when the pattern is invalid

  explicit TPattern(std::string_view text) {
    // The whole pattern is folded before parsing, so literals and set bounds are compared with the
    // folded subject that Matches receives.
    const std::u32string p = FoldCase(text);
    // Positions in the error text count characters from 1, like the mask.
    const auto fail = [&](std::size_t at) {
      error = "'" + std::string(text) + "' is an invalid mask at (" + std::to_string(at + 1) + ")";
    };
    for (std::size_t i = 0; i < p.size(); ++i) {
      TElement e;
      switch (p[i]) {
        case U'*':
          e.op = opStar;
          // Runs of stars mean the same as one.
          if (!elements.empty() && elements.back().op == opStar) continue;
          break;
        case U'?': e.op = opAny; break;
        case U'[': {
          e.op = opSet;
          std::size_t j = i + 1;
          if (j < p.size() && p[j] == U'!') {
            e.negate = true;
            ++j;
          }
          bool closed = false;
          while (j < p.size()) {
            if (p[j] == U']') {
              closed = true;
              break;
            }
            char32_t low = p[j];
            char32_t high = low;
            // A dash makes a range only when a character other than ']' follows it: "[a-]" holds
            // 'a' and '-' as single members.
            if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
              high = p[j + 2];
              // A reversed range is an error at its upper bound: in "[z-a]" the 'a' sits at index
              // 3, so the message says "(4)".
              if (high < low) {
                fail(j + 2);
                return;
              }
              j += 2;
            }
            e.ranges.emplace_back(low, high);
            ++j;
          }
          // An unclosed set reports one past the last character: "[ab" gives "(4)".
          if (!closed) {
            fail(p.size());
            return;
          }
          // A ']' right after "[" or "[!" closes the set, so "[]" fails at "(2)" and "[!]" at
          // "(3)".
          if (e.ranges.empty()) {
            fail(j);
            return;
          }
          // j is left on the closing ']', and the loop's ++i steps past it.
          i = j;
          break;
        }
        case U']': fail(i); return;
        default: e.ch = p[i]; break;
      }
      elements.push_back(std::move(e));
    }
  }

  // Matches handles stars itself before calling this, so opStar never gets here and falls through
  // to false.
  static bool MatchOne(const TElement& e, char32_t c) {
    switch (e.op) {
      case opLiteral: return e.ch == c;
      case opAny: return true;
      case opSet: {
        const bool in =
            std::any_of(e.ranges.begin(), e.ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
        return in != e.negate;
      }
      case opStar: break;
    }
    return false;
  }

  // On a mismatch after a star, the walk retries with the star taking one more character. Example:
  // "*b" against "ab": the star is recorded, 'a' fails against 'b', the retry starts at index 1,
  // and 'b' matches.
  bool Matches(const std::u32string& s) const {
    std::size_t pi = 0, si = 0;
    std::size_t starP = SIZE_MAX, starS = 0;
    while (si < s.size()) {
      if (pi < elements.size() && elements[pi].op == opStar) {
        starP = pi++;
        starS = si;
      } else if (pi < elements.size() && MatchOne(elements[pi], s[si])) {
        ++pi;
        ++si;
      } else if (starP != SIZE_MAX) {
        pi = starP + 1;
        si = ++starS;
      } else {
        return false;
      }
    }
    while (pi < elements.size() && elements[pi].op == opStar) ++pi;
    return pi == elements.size();
  }
};

TzkFileMaskImpl::TzkFileMaskImpl(std::string_view text) {
  // Both texts match every name, including names without a dot.
  if (text == "*" || text == "*.*") {
    kind_ = mkAll;
    text_ = text;
  } else if (text.size() >= 2 && text.substr(0, 2) == "*." &&
             std::none_of(text.begin() + 2, text.end(), IsWildcardChar)) {
    // text_ keeps ".ext" without the star; Text() puts it back.
    kind_ = mkExtension;
    text_ = text.substr(1);
    folded_ = FoldCase(text_);
  } else if (!(text.size() >= 2 && text.substr(0, 2) == "*.") &&
             std::none_of(text.begin(), text.end(), IsWildcardChar)) {
    kind_ = mkName;
    text_ = text;
    folded_ = FoldCase(text_);
  } else {
    kind_ = mkPattern;
    text_ = text;
    // Constructing the pattern records any parse error instead of throwing, so an invalid mask can
    // still be created and listed.
    pattern_ = std::make_unique<TPattern>(text);
  }
}

TzkFileMaskImpl::~TzkFileMaskImpl() = default;

std::string TzkFileMaskImpl::Text() const { return kind_ == mkExtension ? "*" + text_ : text_; }

bool TzkFileMaskImpl::Matches(std::string_view name) const {
  switch (kind_) {
    case mkAll: return true;
    // Only the part from the last dot counts, so "*.gz" matches "a.tar.gz".
    case mkExtension: return FoldCase(Extension(name)) == folded_;
    case mkName: return FoldCase(name) == folded_;
    case mkPattern: break;
  }
  // The error is thrown on every call that reaches a pattern mask, not just the first.
  if (!pattern_->error.empty()) throw EMaskException(pattern_->error);
  std::u32string subject = FoldCase(name);
  // A name without an extension gets a dot, so that "READ*." matches README.
  if (Extension(name).empty()) subject.push_back(U'.');
  return pattern_->Matches(subject);
}

void TzkMaskSet::SetText(std::string_view text) {
  masks_.clear();
  std::size_t start = 0;
  // Using <= lets a trailing separator or empty text yield one last empty piece, which Add drops:
  // "*.c;;*.h," gives two masks.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
    Add(text.substr(start, end - start));
    start = end + 1;
  }
}

// Pieces come back trimmed and joined with ';' whatever separators the input used.
std::string TzkMaskSet::Text() const {
  std::string out;
  for (const auto& mask : masks_) {
    if (!out.empty()) out += ';';
    out += mask->Text();
  }
  return out;
}

const TzkFileMaskImpl& TzkMaskSet::Mask(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *masks_[static_cast<std::size_t>(index)];
}

void TzkMaskSet::Add(std::string_view maskText) {
  const std::string_view trimmed = Trim(maskText);
  // Add neither splits on separators nor rejects duplicates.
  if (!trimmed.empty()) masks_.push_back(std::make_unique<TzkFileMaskImpl>(trimmed));
}

bool TzkMaskSet::Matches(std::string_view name) const {
  // any_of stops at the first match, so an invalid pattern later in the list throws only when no
  // earlier mask matched.
  return std::any_of(masks_.begin(), masks_.end(), [name](const auto& mask) { return mask->Matches(name); });
}

}  // namespace xr
