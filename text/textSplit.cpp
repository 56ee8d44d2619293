#include "text/textSplit.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "text/textConvert.h"

namespace xr {
namespace {

std::atomic<int> runningParts{0};

// Each byte decodes alone into one unit, and a run of bytes into the units
// of its bytes one by one: nothing joins two bytes into one character (a
// lead byte and a trail byte would, in the ascending or the descending run).
bool DecodesByteByByte(int codePage) {
  const std::unique_ptr<TTextDecoder> decoder = CreateTextDecoder(codePage);
  if (decoder->Stateful()) return false;
  std::vector<char16_t> single(256);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::vector<char16_t> units;
    decoder->Reset();
    decoder->Decode(&byte, 1, true, units, nullptr);
    if (units.size() != 1) return false;
    single[static_cast<std::size_t>(b)] = units[0];
  }
  if (single[0x0A] != u'\n') return false;
  for (const bool ascending : {true, false}) {
    std::vector<std::uint8_t> run(256);
    for (int b = 0; b < 256; ++b) run[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(ascending ? b : 255 - b);
    std::vector<char16_t> units;
    decoder->Reset();
    decoder->Decode(run.data(), run.size(), true, units, nullptr);
    if (units.size() != run.size()) return false;
    for (std::size_t k = 0; k < run.size(); ++k)
      if (units[k] != single[run[k]]) return false;
  }
  return true;
}

}  // namespace

bool LineFeedStartsLines(int codePage) {
  if (codePage == cpUtf8) return true;
  if (codePage == cpUtf16LE || codePage == cpUtf16BE || !IsValidCodePage(codePage)) return false;
  // Asked once per load; the answer for a page never changes.
  static std::mutex mutex;
  static std::map<int, bool> known;
  std::lock_guard lock(mutex);
  const auto found = known.find(codePage);
  if (found != known.end()) return found->second;
  bool answer = false;
  try {
    answer = ResolveCodePage(codePage) == cpUtf8 || DecodesByteByByte(codePage);
  } catch (const ECodePageError&) {
    answer = false;
  }
  known.emplace(codePage, answer);
  return answer;
}

std::int64_t ByteOffsetOfPosition(TParserPosition position) {
  // The buffer's offset in the low 48 bits and the index in it above; a
  // position that did not fit is their plain sum, whose high bits are 0.
  constexpr std::int64_t kOffsetMask = (std::int64_t{1} << 48) - 1;
  return (position & kOffsetMask) + ((position >> 48) & 0xFFFF);
}

// --- TSplitPart

TSplitPart::TSplitPart(std::unique_ptr<TLineReader> reader) : reader_(std::move(reader)) {
  start_ = reader_->SaveState();
  runningParts.fetch_add(1, std::memory_order_acq_rel);
  try {
    thread_ = std::thread([this] {
      Run();
      runningParts.fetch_sub(1, std::memory_order_acq_rel);
    });
  } catch (...) {
    runningParts.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
}

TSplitPart::~TSplitPart() {
  Stop();
  try {
    reader_->EndLoad();
  } catch (...) {
    // Only the input's buffers go; nothing is left to tell.
  }
}

void TSplitPart::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

int TSplitPart::Running() { return runningParts.load(std::memory_order_acquire); }

TClassifyState TSplitPart::StateAt(int j) const {
  const auto found = std::lower_bound(states_.begin(), states_.end(), j,
                                      [](const std::pair<int, TClassifyState>& s, int line) { return s.first < line; });
  return found != states_.end() && found->first == j ? found->second : start_;
}

void TSplitPart::Run() {
  try {
    // Only the facts of each line are kept: one record's room serves all.
    TScratchRecordRoom room;
    TLineRecord* record = nullptr;
    int weight = 0;
    std::uint32_t hash = 0;
    for (;;) {
      const int j = Lines();
      offsets_.push_back(reader_->InputOffset());
      const TClassifyState state = reader_->SaveState();
      if (j > 0 && !reader_->SameClassification(state, start_)) states_.emplace_back(j, state);
      if (stop_.load(std::memory_order_acquire)) break;
      if (!reader_->ReadLine(room, record, maxWidth_, weight, hash, true)) {
        ended_ = true;
        break;
      }
      infos_.push_back(LineInfoOf(*record, weight, hash));
    }
  } catch (...) {
    // The loader reads these lines itself and meets the error there, if it
    // is one of the input.
    failed_ = true;
  }
}

}  // namespace xr
