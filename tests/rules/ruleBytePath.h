// Reads the same bytes through a rule set twice, once classifying lines
// straight from the bytes and once decoding every line to UTF-16 first, and
// tells the first difference. Shared by the rules tests and the byte-path
// fuzz target.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/xrStream.h"
#include "rules/ruleClassify.h"
#include "rules/ruleFreeForm.h"

namespace xr::test {

// Free-form rules that read given bytes instead of the entry's file (no
// conversion is tried).
class TBytesRules : public TFreeForm1Rules {
 public:
  std::string Input;
  std::unique_ptr<TStream> OpenInput(TEntry& /*entry*/) override {
    return std::make_unique<TMemoryStream>(Input.data(), Input.size());
  }
};

// Gives rules every other kind of classifier: an expression, columns, page
// headings and a weight rule, with Ctrl+Z, case kept, white space by
// default unimportant and tabs of width 0.
inline void AddEveryKindOfClassifier(TFreeForm1Rules& rules) {
  auto expression = std::make_unique<TRegExpClassification>();
  expression->SetExpression(u"[0-9]+|\\s$");
  expression->Importance = imUnimportant;
  rules.Classifiers.push_back(std::move(expression));
  auto columns = std::make_unique<TColumnClassification>();
  columns->StartColumn = 3;
  columns->StopColumn = 5;
  columns->Importance = imImportant;
  rules.Classifiers.push_back(std::move(columns));
  auto headings = std::make_unique<TPageHeadingClassification>();
  headings->LineCount = 2;
  headings->Importance = imUnimportant;
  rules.Classifiers.push_back(std::move(headings));
  auto weight = std::make_unique<TWeightClassification>();
  weight->SetExpression(u"^\\s*[a-z]");
  weight->Weight = 700;
  rules.Weights.push_back(std::move(weight));
  rules.CtrlZ = true;
  rules.IgnoreCase = false;
  rules.DefaultIgnore = true;
  rules.TabWidth = 0;
}

// One line as the reader gave it, with what the reader keeps after it.
struct TReadRecord {
  std::string Record;  // header, important text and layout
  std::uint32_t Hash = 0;
  int Weight = 0;
  int MaxWidth = 0;
  std::string State;  // the classification state after the line
};

struct TReadResult {
  std::vector<TReadRecord> Lines;
  int CodePage = 0;
  int LoadErrors = 0;
  bool Mixed = false;
  int LineEndKind = 0;
  bool ReadBytes = false;
};

inline std::string StateBytes(const TFreeForm1Rules& rules) {
  const TClassifyState state = rules.SaveState();
  return std::string(reinterpret_cast<const char*>(state.Bytes), sizeof state.Bytes);
}

inline bool ReadOne(TFreeForm1Rules& rules, TReadRecord& out, bool allocate) {
  TLineRecordPtr record;
  if (!rules.ReadLine(record, out.MaxWidth, out.Weight, out.Hash, allocate)) return false;
  out.Record.assign(reinterpret_cast<const char*>(record.get()), record->ByteSize());
  out.State = StateBytes(rules);
  return true;
}

// A whole uninterrupted read.
inline TReadResult ReadWhole(TBytesRules& rules, TEntry& entry, bool fromBytes) {
  rules.ReadFromBytes = fromBytes;
  TReadResult result;
  result.CodePage = rules.BeginLoad(entry, false);
  result.ReadBytes = rules.ReadsBytes();
  TReadRecord line;
  while (ReadOne(rules, line, true)) result.Lines.push_back(line);
  result.LoadErrors = rules.GetLoadErrors();
  result.Mixed = rules.MixedLineEnds();
  result.LineEndKind = rules.GetLineEndKind();
  rules.EndLoad();
  return result;
}

inline std::string Describe(const std::string& where, const std::string& what) { return where + ": " + what; }

inline std::string CompareRecords(const TReadRecord& a, const TReadRecord& b, const std::string& where, bool all) {
  if (a.Record.size() < sizeof(TLineRecord) || b.Record.size() < sizeof(TLineRecord))
    return Describe(where, "record too short");
  TLineRecord ha, hb;
  std::memcpy(&ha, a.Record.data(), sizeof ha);
  std::memcpy(&hb, b.Record.data(), sizeof hb);
  if (ha.LineNumber != hb.LineNumber) return Describe(where, "line number");
  if (ha.LineEnd != hb.LineEnd) return Describe(where, "line end");
  if (ha.Flags != hb.Flags) return Describe(where, "flags");
  if (ha.ImportantLength != hb.ImportantLength) return Describe(where, "length of the important text");
  if (ha.LayoutLength != hb.LayoutLength) return Describe(where, "length of the layout");
  if (a.Record != b.Record) return Describe(where, "important text or layout");
  if (a.State != b.State) return Describe(where, "classification state after the line");
  if (!all) return {};
  if (a.Hash != b.Hash) return Describe(where, "hash");
  if (a.Weight != b.Weight) return Describe(where, "weight");
  if (a.MaxWidth != b.MaxWidth) return Describe(where, "width");
  return {};
}

// Reads in chunks of chunk lines, saving position and state at each chunk
// start as the line store does, then reads every chunk again from its start
// (last first, then the others in order) without allocation. Returns every
// record in the order read, each with a description of where it was read.
inline std::vector<std::pair<std::string, TReadRecord>> ReadChunks(TBytesRules& rules, TEntry& entry, bool fromBytes,
                                                                   std::size_t chunk) {
  std::vector<std::pair<std::string, TReadRecord>> records;
  rules.ReadFromBytes = fromBytes;
  rules.BeginLoad(entry, false);
  struct TStart {
    std::int64_t Position;
    TClassifyState State;
  };
  std::vector<TStart> starts;
  for (std::size_t line = 0;; ++line) {
    if (line % chunk == 0) {
      starts.push_back({rules.GetPosition(), rules.SaveState()});
      rules.SetPosition(starts.back().Position);
      rules.RestoreState(starts.back().State);
    }
    TReadRecord record;
    if (!ReadOne(rules, record, true)) break;
    records.emplace_back("chunked read, line " + std::to_string(line + 1), record);
  }
  std::vector<std::size_t> order;
  if (!starts.empty()) order.push_back(starts.size() - 1);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) order.push_back(k);
  for (const std::size_t k : order) {
    rules.SetPosition(starts[k].Position);
    rules.RestoreState(starts[k].State);
    for (std::size_t i = 0; i < chunk; ++i) {
      TReadRecord record;
      if (!ReadOne(rules, record, false)) break;
      records.emplace_back("chunk " + std::to_string(k) + " read again, line " + std::to_string(i + 1), record);
    }
  }
  rules.EndLoad();
  return records;
}

// Everything the two reads of rules.Input give, compared; empty when they
// agree. With chunk > 0, chunked reads of both paths are compared too.
// readBytes tells whether the byte path was taken.
inline std::string CompareBytePath(TBytesRules& rules, TEntry& entry, std::size_t chunk = 0,
                                   bool* readBytes = nullptr) {
  const TReadResult decoded = ReadWhole(rules, entry, false);
  const TReadResult fromBytes = ReadWhole(rules, entry, true);
  if (readBytes != nullptr) *readBytes = fromBytes.ReadBytes;
  if (decoded.ReadBytes) return "the decoding read went through the bytes";
  const std::size_t n = std::min(decoded.Lines.size(), fromBytes.Lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::string d = CompareRecords(fromBytes.Lines[i], decoded.Lines[i], "line " + std::to_string(i + 1), true);
        !d.empty())
      return d;
  }
  if (decoded.Lines.size() != fromBytes.Lines.size())
    return "line count: " + std::to_string(fromBytes.Lines.size()) + " from the bytes, " +
           std::to_string(decoded.Lines.size()) + " decoded";
  if (decoded.CodePage != fromBytes.CodePage) return "code page";
  if (decoded.LoadErrors != fromBytes.LoadErrors) return "load errors";
  if (decoded.Mixed != fromBytes.Mixed) return "mixed line ends";
  if (decoded.LineEndKind != fromBytes.LineEndKind) return "the file's line end";
  if (chunk > 0) {
    // Each path against the other: a chunk read again need not give the
    // lines of the whole read (a chunk may start between the halves of a
    // pair cut at a maximum of 1), but both paths must give the same.
    const auto decodedChunks = ReadChunks(rules, entry, false, chunk);
    const auto bytesChunks = ReadChunks(rules, entry, true, chunk);
    for (std::size_t i = 0; i < std::min(decodedChunks.size(), bytesChunks.size()); ++i) {
      if (decodedChunks[i].first != bytesChunks[i].first)
        return bytesChunks[i].first + ": read from the bytes, " + decodedChunks[i].first + " decoded";
      if (std::string d = CompareRecords(bytesChunks[i].second, decodedChunks[i].second, bytesChunks[i].first, true);
          !d.empty())
        return d;
    }
    if (decodedChunks.size() != bytesChunks.size()) return "records read in chunks: not as many";
  }
  return {};
}

}  // namespace xr::test
