// The working state of a free-form rule set while it loads or saves a file.
// Private to the rules library.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/ruleBase.h"
#include "rules/ruleClassify.h"
#include "rules/ruleConvert.h"
#include "text/textConvert.h"
#include "text/textParser.h"

namespace xr {

class TXRFileStream;

// The 16 bytes that let a reader resume classification at a chunk start.
struct TStateBlock {
  std::uint32_t NextLine;
  std::int32_t OpenDelimiter;
  std::int32_t HeadingsToCome;
  std::uint8_t AtEnd;
  std::uint8_t Reserved[3];
};
static_assert(sizeof(TStateBlock) == sizeof(TClassifyState));

// Working state of one load or save.
class TFreeForm1Loader {
 public:
  // Loading. Bytes is Parser when it reads lines as bytes.
  std::unique_ptr<TStreamParser> Parser;
  TByteStreamParser* Bytes = nullptr;
  TRawLine Raw;
  // The parser's input when it is a file: a part reader opens it again.
  TXRFileStream* File = nullptr;
  int CodePage = 0;
  bool HadBom = false;
  // Read by the comparison model on the UI thread while the loader thread
  // may still be meeting the first line ends.
  std::atomic<int> FileLineEnd{0};
  std::atomic<bool> MixedLineEnds{false};
  int LoadErrors = 0;
  TStateBlock State{1, -1, 0, 0, {}};

  // Classifiers of this load, in list order.
  std::vector<const TDelimiterClassification*> Delimiters;
  std::u16string FirstChars;
  // Which ASCII characters begin a delimiter: most characters of a line
  // begin none, and the table says so without a search.
  std::array<bool, 128> AsciiFirst{};
  std::vector<const TColumnClassification*> Columns;
  std::vector<const TRegExpClassification*> Expressions;
  int HeadingLines = 0;

  // Buffers reused for every line.
  std::u16string Line;
  std::vector<std::uint8_t> Classes;
  // A run of important or other characters of the line.
  struct TRun {
    std::uint16_t Start;
    std::uint16_t Length;
    bool Important;
  };
  std::vector<TRun> Runs;
  std::u16string Upper;
  std::u16string Subject;

  // Saving.
  std::unique_ptr<TOutputStream> Output;
  std::unique_ptr<TTextEncoder> Encoder;
  std::string WriteBuffer;
  std::string Encoded;
};

}  // namespace xr
