#include "rules/ruleRtf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xrStream.h"

namespace xr {
namespace {

constexpr std::size_t kReadBufferSize = 1024;
constexpr std::size_t kWriteBufferSize = 65536;
constexpr int kDefaultLineLength = 4096;
// RTF's own limit for a control word is 32 letters; longer words cannot
// name anything we act on, so only their first letters are kept.
constexpr std::size_t kLongestWord = 32;
// Parameters are 32-bit numbers in RTF; larger ones are held at the limit.
constexpr std::int64_t kLargestParameter = 0x7FFFFFFF;

// Destinations whose text is not the document's body text, in byte order for
// binary search.
constexpr std::array<std::string_view, 33> kSkippedDestinations = {
    "author",     "buptim",  "colortbl", "comment",  "creatim", "doccomm", "fonttbl",  "footer",  "footerf",
    "footerl",    "footerr", "footnote", "ftncn",    "ftnsep",  "ftnsepc", "header",   "headerf", "headerl",
    "headerr",    "info",    "keywords", "operator", "pict",    "printim", "private1", "revtim",  "rxe",
    "stylesheet", "subject", "tc",       "title",    "txe",     "xe"};
static_assert(std::is_sorted(kSkippedDestinations.begin(), kSkippedDestinations.end()));

bool IsSkippedDestination(std::string_view word) {
  return std::binary_search(kSkippedDestinations.begin(), kSkippedDestinations.end(), word);
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the document through a small buffer, with room to put back the
// two bytes that looking past a control word may take.
class TReader {
 public:
  explicit TReader(TStream& stream) : stream_(stream) {}

  int Get() {
    if (pushed_ > 0) return back_[--pushed_];
    if (pos_ == len_) {
      pos_ = 0;
      len_ = atEnd_ ? 0 : stream_.Read(buffer_.data(), buffer_.size());
      if (len_ == 0) {
        atEnd_ = true;
        return -1;
      }
    }
    return buffer_[pos_++];
  }

  void Unget(int c) {
    if (c >= 0 && pushed_ < back_.size()) back_[pushed_++] = c;
  }

  // Skips count bytes; past the end of the stream there is nothing more.
  void Skip(std::int64_t count) {
    while (count > 0 && pushed_ > 0) {
      --pushed_;
      --count;
    }
    const auto buffered = static_cast<std::int64_t>(len_ - pos_);
    if (count <= buffered) {
      pos_ += static_cast<std::size_t>(count);
      return;
    }
    count -= buffered;
    pos_ = len_;
    const std::int64_t here = stream_.Position();
    const std::int64_t size = stream_.Size();
    if (count >= size - here) {
      atEnd_ = true;
      return;
    }
    stream_.Seek(count, TSeekOrigin::Current);
  }

 private:
  TStream& stream_;
  std::array<std::uint8_t, kReadBufferSize> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
  std::array<int, 2> back_{};
  std::size_t pushed_ = 0;
};

// The plain text being written: the current line, wrapped when it is full.
class TWriter {
 public:
  TWriter(TStream& stream, int maxLineLength)
      : stream_(stream), limit_(static_cast<std::size_t>(maxLineLength > 0 ? maxLineLength : kDefaultLineLength)) {
    line_.reserve(limit_);
  }

  void Add(char c) {
    line_.push_back(c);
    if (line_.size() < limit_) return;
    const auto cut = line_.find_last_of("\t -");
    if (cut == std::string::npos) {
      // No place to break: the line goes on, and the reader cuts it.
      Put(line_);
      line_.clear();
      return;
    }
    Put(std::string_view(line_).substr(0, cut + 1));
    Put("\r\n");
    line_.erase(0, cut + 1);
  }

  void EndLine() {
    Put(line_);
    Put("\r\n");
    line_.clear();
  }

  // A byte outside any group goes out as it is, after what came before it.
  void Raw(char c) {
    Put(line_);
    line_.clear();
    out_.push_back(c);
  }

  void Finish() {
    if (!line_.empty()) EndLine();
    Flush();
  }

 private:
  void Put(std::string_view text) {
    out_.append(text);
    if (out_.size() >= kWriteBufferSize) Flush();
  }
  void Flush() {
    stream_.WriteBuffer(out_.data(), out_.size());
    out_.clear();
  }

  TStream& stream_;
  const std::size_t limit_;
  std::string line_;
  std::string out_;
};

class TStripper {
 public:
  TStripper(TStream& input, TStream& output, int maxLineLength) : in_(input), out_(output, maxLineLength) {}

  void Run() {
    for (int c = in_.Get(); c >= 0; c = in_.Get()) {
      if (c == '{') {
        ++depth_;
      } else if (c == '}') {
        // A closing brace without an open group is dropped.
        if (depth_ == 0) continue;
        if (depth_ == skipFrom_) skipFrom_ = 0;
        --depth_;
      } else if (depth_ == 0) {
        out_.Raw(static_cast<char>(c));
      } else if (c == '\\') {
        Control();
      } else if (c != '\r' && c != '\n') {
        Emit(static_cast<char>(c));
      }
    }
    out_.Finish();
  }

 private:
  bool Skipping() const { return skipFrom_ != 0; }
  void Emit(char c) {
    if (!Skipping()) out_.Add(c);
  }
  void SkipGroup() {
    if (!Skipping()) skipFrom_ = depth_;
  }

  void Control() {
    int c = in_.Get();
    if (c < 0) return;
    if (c == '\'') {
      const int high = in_.Get();
      if (HexValue(high) < 0) {
        in_.Unget(high);
        return;
      }
      const int low = in_.Get();
      int value = HexValue(high);
      if (HexValue(low) >= 0)
        value = value * 16 + HexValue(low);
      else
        in_.Unget(low);
      Emit(static_cast<char>(value));
      return;
    }
    if (c < 'a' || c > 'z') {
      Symbol(c);
      return;
    }

    word_.clear();
    while (c >= 'a' && c <= 'z') {
      if (word_.size() < kLongestWord) word_.push_back(static_cast<char>(c));
      c = in_.Get();
    }
    std::int64_t parameter = 0;
    bool negative = false;
    if (c == '-') {
      const int next = in_.Get();
      if (next >= '0' && next <= '9') {
        negative = true;
        c = next;
      } else {
        in_.Unget(next);
      }
    }
    bool hasParameter = false;
    while (c >= '0' && c <= '9') {
      hasParameter = true;
      parameter = std::min(parameter * 10 + (c - '0'), kLargestParameter);
      c = in_.Get();
    }
    if (c != ' ') in_.Unget(c);
    if (negative) parameter = -parameter;
    Word(word_, hasParameter ? parameter : 0);
  }

  void Word(std::string_view word, std::int64_t parameter) {
    if (word == "bin") {
      if (parameter > 0) in_.Skip(parameter);
    } else if (word == "par") {
      if (!Skipping()) out_.EndLine();
    } else if (word == "tab") {
      Emit('\t');
    } else if (word == "ldblquote" || word == "rdblquote") {
      Emit('"');
    } else if (IsSkippedDestination(word)) {
      SkipGroup();
    }
  }

  void Symbol(int c) {
    switch (c) {
      case '*': SkipGroup(); break;
      case '\\':
      case '{':
      case '}': Emit(static_cast<char>(c)); break;
      case '\r':
      case '\n':
        if (!Skipping()) out_.EndLine();
        break;
      default: break;
    }
  }

  TReader in_;
  TWriter out_;
  std::string word_;
  std::int64_t depth_ = 0;
  // The depth of the group that started skipping, 0 while nothing is
  // skipped. Groups inside a skipped group are skipped with it, so a depth
  // is all the state nesting needs, however deep the document goes.
  std::int64_t skipFrom_ = 0;
};

}  // namespace

bool IsRichTextStart(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kStart[] = "{\\rtf";
  if (count < 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const int c = bytes[i] >= 'A' && bytes[i] <= 'Z' ? bytes[i] - 'A' + 'a' : bytes[i];
    if (c != kStart[i]) return false;
  }
  return true;
}

void StripRichText(TStream& input, TStream& output, int maxLineLength) {
  TStripper(input, output, maxLineLength).Run();
}

}  // namespace xr
