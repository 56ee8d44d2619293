// One input loaded by two threads: the line store's loader reads the input
// from its start while a TSplitPart reads a later part of it, from a line
// start in the middle, through a part reader (TLineReader::OpenPartReader) on
// a thread of its own.
//
// The part assumes that nothing carries over its first line from the lines
// before (no comment open there). The loader checks that when it arrives at
// that line: if its own state classifies alike, every line of the part is
// kept; if not (a comment open across the split), it reads on itself and
// keeps the part's lines from the first line at which both states classify
// alike again, and drops the part when they never do. So the lines kept are
// always the ones one thread would have read.
//
// The part collects only what the store keeps for every line (LineInfo) and
// where each line starts with the state there, so that the store can place
// its chunk starts wherever the first part's line count puts them. Records
// are not kept: the store reads a chunk again from its start when somebody
// wants its records.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "text/textLines.h"
#include "text/textParser.h"
#include "text/textRecord.h"

namespace xr {

// True when every byte after a line feed (0x0A) in the code page's bytes
// begins a line, so that a line start can be found from any byte offset:
// UTF-8 and the single-byte pages whose line feed decodes to U+000A. False
// for UTF-16, multi-byte and stateful pages.
bool LineFeedStartsLines(int codePage);

// The byte offset a position of the byte-wise decoder (TMBCSStreamParser)
// stands for; the layout of a position is in textParser.h.
std::int64_t ByteOffsetOfPosition(TParserPosition position);

class TSplitPart {
 public:
  // Starts reading reader, a part reader, on a thread of its own.
  explicit TSplitPart(std::unique_ptr<TLineReader> reader);
  // Stops the thread and ends the reader's input.
  ~TSplitPart();
  TSplitPart(const TSplitPart&) = delete;
  TSplitPart& operator=(const TSplitPart&) = delete;

  // Asks the thread to stop after the line it is reading and waits for it.
  // Everything below is for after Stop.
  void Stop();

  // Lines read.
  int Lines() const { return static_cast<int>(infos_.size()); }
  // The input ended after them (rather than the thread being stopped).
  bool Ended() const { return ended_; }
  // Reading failed; nothing of the part may be used.
  bool Failed() const { return failed_; }
  const LineInfo& Info(int j) const { return infos_[static_cast<std::size_t>(j)]; }
  // Where line j starts, and the state there, for j up to Lines() (which
  // gives where reading goes on after the part).
  std::int64_t Offset(int j) const { return offsets_[static_cast<std::size_t>(j)]; }
  TClassifyState StateAt(int j) const;
  int MaxWidth() const { return maxWidth_; }
  TLineReader& Reader() { return *reader_; }

  // Part threads running now, in the whole program.
  static int Running();

 private:
  void Run();

  std::unique_ptr<TLineReader> reader_;
  std::atomic<bool> stop_{false};
  // Written by the part's thread until it ends. In blocks, not one array, so
  // that growing never holds a copy of millions of lines twice.
  std::deque<LineInfo> infos_;
  std::deque<std::int64_t> offsets_;
  TClassifyState start_{};
  // The line starts whose state does not classify like start_, in order.
  std::vector<std::pair<int, TClassifyState>> states_;
  int maxWidth_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace xr
