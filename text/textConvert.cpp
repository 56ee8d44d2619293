#include "text/textConvert.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstring>

#include "platform/xrUtf.h"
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
      const auto put = [&](char16_t unit) {
        units[o] = unit;
        if (offsets) (*offsets)[o] = -1;
        ++o;
      };
      if (step.Length < 0) {
        put(0xFFFD);
        malformed_ = true;
      } else if (step.CodePoint >= 0x10000) {
        put(static_cast<char16_t>(0xD800 + ((step.CodePoint - 0x10000) >> 10)));
        put(static_cast<char16_t>(0xDC00 + ((step.CodePoint - 0x10000) & 0x3FF)));
      } else {
        put(static_cast<char16_t>(step.CodePoint));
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
  void Encode(std::u16string_view text, std::string& out) override { out += Utf16ToUtf8(text); }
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

// Undecodable input becomes one U+FFFD per bad sequence, and is noted. ICU's
// own substitute for single-byte pages would be U+001A.
void OnUndecodable(const void* context, UConverterToUnicodeArgs* args, const char*, std::int32_t,
                   UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *status = U_ZERO_ERROR;
  static const UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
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
        if (pieceStart > 0) {
          for (std::size_t k = at; k < at + produced; ++k) {
            std::int32_t& o = (*offsets)[k];
            o = o >= 0 ? o + pieceStart : (heldStart >= 0 ? heldStart : -1);
          }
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

class TIcuEncoder final : public TTextEncoder {
 public:
  explicit TIcuEncoder(TConverterPtr cnv) : cnv_(std::move(cnv)) {
    exchangeControls_ = ExchangesPcControls(cnv_.get());
    // "?" where the page has one; a page without it keeps ICU's substitute.
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstString(cnv_.get(), u"?", 1, &status);
    maxCharSize_ = ucnv_getMaxCharSize(cnv_.get());
  }

  void Encode(std::u16string_view text, std::string& out) override {
    std::u16string exchanged;
    if (exchangeControls_) {
      exchanged.assign(text);
      for (char16_t& c : exchanged) c = PcControlToIcu(c);
      text = exchanged;
    }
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

 private:
  TConverterPtr cnv_;
  bool exchangeControls_ = false;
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
