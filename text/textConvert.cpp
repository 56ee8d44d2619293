#include "text/textConvert.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstring>

#include "text/textUtf8.h"

namespace xr {
namespace {

// ---- UTF-16 ---------------------------------------------------------------

class TUtf16Decoder final : public TTextDecoder {
 public:
  explicit TUtf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

  void Decode(const std::uint8_t* bytes, std::size_t count, bool flush, std::vector<char16_t>& units,
              std::vector<std::int32_t>* offsets) override {
    units.reserve(units.size() + (count + 1) / 2);
    const auto put = [&](std::uint8_t a, std::uint8_t b, std::int32_t at) {
      units.push_back(bigEndian_ ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a));
      if (offsets) offsets->push_back(at);
    };
    std::size_t i = 0;
    if (hasPending_ && count > 0) {
      put(pending_, bytes[0], -1);
      hasPending_ = false;
      i = 1;
    }
    for (; i + 1 < count; i += 2) put(bytes[i], bytes[i + 1], static_cast<std::int32_t>(i));
    if (i < count) {
      pending_ = bytes[i];
      hasPending_ = true;
    }
    if (flush && hasPending_) {
      // A last byte without its partner is dropped.
      hasPending_ = false;
      malformed_ = true;
    }
  }
  std::size_t Pending() const override { return hasPending_ ? 1 : 0; }
  void Reset() override { hasPending_ = false; }

 private:
  bool bigEndian_;
  bool hasPending_ = false;
  std::uint8_t pending_ = 0;
};

class TUtf16Encoder final : public TTextEncoder {
 public:
  explicit TUtf16Encoder(bool bigEndian) : bigEndian_(bigEndian) {}
  void Encode(std::u16string_view text, std::string& out) override {
    out.reserve(out.size() + 2 * text.size());
    for (const char16_t unit : text) {
      const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
      out.push_back(bigEndian_ ? hi : lo);
      out.push_back(bigEndian_ ? lo : hi);
    }
  }

 private:
  bool bigEndian_;
};

// ---- UTF-8 ----------------------------------------------------------------

class TUtf8Decoder final : public TTextDecoder {
 public:
  void Decode(const std::uint8_t* bytes, std::size_t count, bool flush, std::vector<char16_t>& units,
              std::vector<std::int32_t>* offsets) override {
    // Never more units than bytes, the held ones included.
    const std::size_t start = units.size();
    units.resize(start + pendingCount_ + count);
    if (offsets) offsets->resize(units.size());
    std::size_t o = start;
    std::size_t i = 0;
    if (pendingCount_ > 0) {
      // Complete the held character from the front of this piece. What is
      // held is a well-formed prefix, so the step never ends inside it.
      std::uint8_t sequence[4];
      std::size_t have = pendingCount_;
      std::memcpy(sequence, pending_, have);
      while (have < 4 && i < count) sequence[have++] = bytes[i++];
      TUtf8Step step = DecodeUtf8Step(sequence, have);
      if (step.Length == 0 && !flush) {
        std::memcpy(pending_, sequence, have);
        pendingCount_ = have;
        units.resize(start);
        if (offsets) offsets->resize(start);
        return;
      }
      if (step.Length == 0) step.Length = -static_cast<int>(have);
      const auto put = [&](char16_t unit, std::int32_t at) {
        units[o] = unit;
        if (offsets) (*offsets)[o] = at;
        ++o;
      };
      if (step.Length < 0) {
        // Each byte given up keeps its own place: a held byte k as -1 - k,
        // one of this piece as its index.
        const auto held = static_cast<std::int32_t>(pendingCount_);
        for (std::int32_t k = 0; k < -step.Length; ++k) put(EscapedByte(sequence[k]), k < held ? -1 - k : k - held);
        malformed_ = true;
      } else if (step.CodePoint >= 0x10000) {
        put(static_cast<char16_t>(0xD800 + ((step.CodePoint - 0x10000) >> 10)), -1);
        put(static_cast<char16_t>(0xDC00 + ((step.CodePoint - 0x10000) & 0x3FF)), -1);
      } else {
        put(static_cast<char16_t>(step.CodePoint), -1);
      }
      i = static_cast<std::size_t>(step.Length < 0 ? -step.Length : step.Length) - pendingCount_;
      pendingCount_ = 0;
    }
    std::size_t produced = 0;
    const std::size_t consumed = DecodeUtf8(bytes + i, count - i, flush, units.data() + o,
                                            offsets ? offsets->data() + o : nullptr, produced, malformed_);
    if (offsets && i > 0) {
      for (std::size_t k = o; k < o + produced; ++k) (*offsets)[k] += static_cast<std::int32_t>(i);
    }
    o += produced;
    i += consumed;
    pendingCount_ = count - i;
    std::memcpy(pending_, bytes + i, pendingCount_);
    units.resize(o);
    if (offsets) offsets->resize(o);
  }
  std::size_t Pending() const override { return pendingCount_; }
  void Reset() override { pendingCount_ = 0; }

 private:
  std::uint8_t pending_[4] = {};
  std::size_t pendingCount_ = 0;
};

class TUtf8Encoder final : public TTextEncoder {
 public:
  void Encode(std::u16string_view text, std::string& out) override {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] < 0x80) {
        // A run of ASCII, most of any text, is narrowed in one go.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] < 0x80) ++end;
        const std::size_t at = out.size();
        out.resize(at + (end - i));
        std::transform(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(end),
                       out.begin() + static_cast<std::ptrdiff_t>(at), [](char16_t u) { return static_cast<char>(u); });
        i = end - 1;
        continue;
      }
      const char16_t c = text[i];
      char32_t code = c;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (c >= 0xDC80 && c <= 0xDCFF) {
        // An escaped byte; the decoder escapes only bytes 80-FF, since the
        // others are always valid UTF-8.
        out.push_back(static_cast<char>(c - 0xDC00));
        continue;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        code = 0xFFFD;
      }
      if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
      } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      }
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
};

// ---- ICU ------------------------------------------------------------------

struct TConverterCloser {
  void operator()(UConverter* cnv) const { ucnv_close(cnv); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

TConverterPtr OpenConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  TConverterPtr cnv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) throw ECodePageError(u_errorName(status));
  return cnv;
}

// IBM's PC code pages (437, 850, 866..., and the Shift-JIS table behind 932)
// exchange the control codes 1A, 1C and 7F in ICU's tables; the DOS and
// Windows tables map them to themselves. Found by trying, so that no list of
// affected pages has to be kept.
bool ExchangesPcControls(UConverter* cnv) {
  const char bytes[3] = {0x1A, 0x1C, 0x7F};
  UChar units[4];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucnv_toUChars(cnv, units, 4, bytes, 3, &status);
  ucnv_resetToUnicode(cnv);
  return U_SUCCESS(status) && n == 3 && units[0] == 0x1C && units[1] == 0x7F && units[2] == 0x1A;
}

// What ICU gave back -> what the file meant.
char16_t PcControlFromIcu(char16_t c) {
  switch (c) {
    case 0x1C: return 0x1A;
    case 0x7F: return 0x1C;
    case 0x1A: return 0x7F;
    default: return c;
  }
}
// What the text means -> what ICU must be given to write that byte.
char16_t PcControlToIcu(char16_t c) {
  switch (c) {
    case 0x1A: return 0x1C;
    case 0x1C: return 0x7F;
    case 0x7F: return 0x1A;
    default: return c;
  }
}

// Undecodable input becomes escaped bytes, and is noted. ICU's own
// substitute would lose the bytes (U+FFFD, or U+001A for single-byte pages).
// Each escaped byte gets its own offset, relative to the bad sequence.
void OnUndecodable(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, std::int32_t length,
                   UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *status = U_ZERO_ERROR;
  for (std::int32_t k = 0; k < length && U_SUCCESS(*status); ++k) {
    const UChar escaped = EscapedByte(static_cast<std::uint8_t>(codeUnits[k]));
    ucnv_cbToUWriteUChars(args, &escaped, 1, k, status);
  }
}

class TIcuDecoder final : public TTextDecoder {
 public:
  explicit TIcuDecoder(TConverterPtr cnv) : cnv_(std::move(cnv)) {
    exchangeControls_ = ExchangesPcControls(cnv_.get());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_.get(), OnUndecodable, &malformed_, nullptr, nullptr, &status);
    if (U_FAILURE(status)) throw ECodePageError(u_errorName(status));
    switch (ucnv_getType(cnv_.get())) {
      case UCNV_EBCDIC_STATEFUL:
      case UCNV_ISO_2022:
      case UCNV_HZ:
      case UCNV_UTF7:
      case UCNV_ISCII:
      case UCNV_IMAP_MAILBOX:
      case UCNV_SCSU:
      case UCNV_BOCU1: stateful_ = true; break;
      default: break;
    }
  }

  void Decode(const std::uint8_t* bytes, std::size_t count, bool flush, std::vector<char16_t>& units,
              std::vector<std::int32_t>* offsets) override {
    const char* source = reinterpret_cast<const char*>(bytes);
    const char* const sourceLimit = source + count;
    const std::size_t first = units.size();
    const std::int32_t heldAtStart = -static_cast<std::int32_t>(Pending());
    std::size_t room = count + count / 2 + 16;
    for (;;) {
      const std::size_t at = units.size();
      const auto pieceStart = static_cast<std::int32_t>(source - reinterpret_cast<const char*>(bytes));
      // A character still held from the previous round of this loop began in
      // this piece; one held from an earlier piece keeps -1.
      const std::int32_t heldStart = pieceStart - static_cast<std::int32_t>(Pending());
      units.resize(at + room);
      if (offsets) offsets->resize(at + room);
      UChar* target = units.data() + at;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_toUnicode(cnv_.get(), &target, units.data() + units.size(), &source, sourceLimit,
                     offsets ? offsets->data() + at : nullptr, flush, &status);
      const auto produced = static_cast<std::size_t>(target - (units.data() + at));
      units.resize(at + produced);
      if (offsets) {
        offsets->resize(at + produced);
        // ICU gives -1 for all that comes of bytes it held. That is one
        // character, or the escaped bytes of one bad sequence, which are
        // consecutive bytes from the first one held.
        std::int32_t heldByte = heldStart;
        for (std::size_t k = at; k < at + produced; ++k) {
          std::int32_t& o = (*offsets)[k];
          if (o >= 0) {
            o += pieceStart;
            continue;
          }
          const std::int32_t byte = units[k] >= 0xDC00 && units[k] <= 0xDCFF ? heldByte++ : heldStart;
          o = byte >= 0 ? byte : -1 - (byte - heldAtStart);
        }
      }
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        room *= 2;
        continue;
      }
      if (U_FAILURE(status)) throw ECodePageError(u_errorName(status));
      break;
    }
    if (exchangeControls_) {
      for (std::size_t k = first; k < units.size(); ++k) units[k] = PcControlFromIcu(units[k]);
    }
  }
  std::size_t Pending() const override {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = ucnv_toUCountPending(cnv_.get(), &status);
    return U_SUCCESS(status) && n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  void Reset() override { ucnv_resetToUnicode(cnv_.get()); }
  bool Stateful() const override { return stateful_; }

 private:
  TConverterPtr cnv_;
  bool exchangeControls_ = false;
  bool stateful_ = false;
};

// What the encoder does with what the page cannot encode: escaped bytes are
// written as themselves, in whatever shift state the converter is in (where
// the decoder met them); everything else goes to ICU's substitution.
struct TUnencodable {
  UConverterFromUCallback Substitute = nullptr;
  const void* SubstituteContext = nullptr;
};

void OnUnencodable(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, std::int32_t length,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason <= UCNV_IRREGULAR && length == 1 && codePoint >= 0xDC00 && codePoint <= 0xDCFF) {
    *status = U_ZERO_ERROR;
    const char byte = static_cast<char>(codePoint - 0xDC00);
    ucnv_cbFromUWriteBytes(args, &byte, 1, 0, status);
    return;
  }
  const auto* fallback = static_cast<const TUnencodable*>(context);
  if (fallback->Substitute != nullptr)
    fallback->Substitute(fallback->SubstituteContext, args, codeUnits, length, codePoint, reason, status);
}

class TIcuEncoder final : public TTextEncoder {
 public:
  explicit TIcuEncoder(TConverterPtr cnv) : cnv_(std::move(cnv)) {
    exchangeControls_ = ExchangesPcControls(cnv_.get());
    // "?" where the page has one; a page without it keeps ICU's substitute.
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstString(cnv_.get(), u"?", 1, &status);
    status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv_.get(), OnUnencodable, &unencodable_, &unencodable_.Substitute,
                          &unencodable_.SubstituteContext, &status);
    if (U_FAILURE(status)) throw ECodePageError(u_errorName(status));
    maxCharSize_ = ucnv_getMaxCharSize(cnv_.get());
    // Pages that can encode any UTF-16 unit (UTF-7, UTF-32...) never call back
    // for an unpaired surrogate: their escaped bytes are cut out here.
    std::string probe;
    Convert(u"\xDCFF", probe);
    cutEscapes_ = probe != "\xFF";
  }

  void Encode(std::u16string_view text, std::string& out) override {
    std::u16string exchanged;
    if (exchangeControls_) {
      exchanged.assign(text);
      for (char16_t& c : exchanged) c = PcControlToIcu(c);
      text = exchanged;
    }
    if (!cutEscapes_) {
      Convert(text, out);
      return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!IsEscapedByte(text, i)) continue;
      Convert(text.substr(from, i - from), out);
      out.push_back(static_cast<char>(text[i] - 0xDC00));
      from = i + 1;
    }
    Convert(text.substr(from), out);
  }

 private:
  // The text's bytes, ending in the initial shift state.
  void Convert(std::u16string_view text, std::string& out) {
    if (text.empty()) return;
    const UChar* source = text.data();
    const UChar* const sourceLimit = source + text.size();
    std::size_t room = text.size() * static_cast<std::size_t>(maxCharSize_) + 16;
    for (;;) {
      const std::size_t at = out.size();
      out.resize(at + room);
      char* target = out.data() + at;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_fromUnicode(cnv_.get(), &target, out.data() + out.size(), &source, sourceLimit, nullptr, true, &status);
      out.resize(static_cast<std::size_t>(target - out.data()));
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        room *= 2;
        continue;
      }
      if (U_FAILURE(status)) {
        ucnv_resetFromUnicode(cnv_.get());
        throw ECodePageError(u_errorName(status));
      }
      break;
    }
  }

  TConverterPtr cnv_;
  TUnencodable unencodable_;
  bool exchangeControls_ = false;
  bool cutEscapes_ = false;
  std::int8_t maxCharSize_ = 1;
};

std::string ConverterOrFault(int codePage) {
  std::string name = ConverterName(codePage);
  if (name.empty()) throw ECodePageError("Code page fault");
  return name;
}

}  // namespace

std::unique_ptr<TTextDecoder> CreateTextDecoder(int codePage) {
  const int resolved = ResolveCodePage(codePage);
  if (resolved == cpUtf16LE || resolved == cpUtf16BE) return std::make_unique<TUtf16Decoder>(resolved == cpUtf16BE);
  if (resolved == cpUtf8) return std::make_unique<TUtf8Decoder>();
  return std::make_unique<TIcuDecoder>(OpenConverter(ConverterOrFault(codePage)));
}

std::unique_ptr<TTextEncoder> CreateTextEncoder(int codePage) {
  const int resolved = ResolveCodePage(codePage);
  if (resolved == cpUtf16LE || resolved == cpUtf16BE) return std::make_unique<TUtf16Encoder>(resolved == cpUtf16BE);
  if (resolved == cpUtf8) return std::make_unique<TUtf8Encoder>();
  return std::make_unique<TIcuEncoder>(OpenConverter(ConverterOrFault(codePage)));
}

std::string ToCodePage(std::u16string_view text, int codePage) {
  if (text.empty()) return {};
  if (!IsValidCodePage(codePage)) codePage = cpAnsi;
  std::string out;
  CreateTextEncoder(codePage)->Encode(text, out);
  return out;
}

std::u16string FromCodePage(std::string_view bytes, int codePage) {
  if (bytes.empty()) return {};
  if (!IsValidCodePage(codePage)) codePage = cpAnsi;
  std::vector<char16_t> units;
  CreateTextDecoder(codePage)->Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), true, units,
                                      nullptr);
  return std::u16string(units.begin(), units.end());
}

}  // namespace xr
