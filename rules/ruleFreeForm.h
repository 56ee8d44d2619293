// The free-form rule set: the one concrete kind of rule set. Its settings say
// how a file is decoded, split into lines, classified, aligned and written
// back; they are stored under short keys in the rules file.
//
// Threads: a rule set in the manager is used on the UI thread only; loading
// and saving work on private clones, one thread each.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rules/ruleBase.h"
#include "rules/ruleClassify.h"
#include "rules/ruleConvert.h"

namespace xr {

class TFreeForm1Loader;

enum TConversion : std::uint8_t { cvNone = 0, cvDetect = 1, cvRichText = 2, cvExternal = 3 };

class TFreeForm1Rules : public TTextRules {
 public:
  // Shows the rules editor for a rule set; installed by the viewer. Without
  // one, Edit confirms nothing.
  using TEditorHook = std::function<bool(TFreeForm1Rules&)>;
  static void SetEditorHook(TEditorHook hook);

  TFreeForm1Rules();
  ~TFreeForm1Rules() override;

  // --- TRules
  std::unique_ptr<TRules> Create() const override;
  bool Edit() override;
  void AssignTo(TRules& target) const override;
  void LoadParameters(const TParameterList& list) override;
  void SaveParameters(TParameterList& list) const override;
  std::unique_ptr<TRules> Clone() const override;
  std::string ClassName() const override { return "TFreeForm1Rules"; }

  // --- TTextRules, answered from the settings
  int GetSkew() const override { return Skew; }
  bool GetNoCloseness() const override { return !Closeness; }
  bool GetBlankLinesUnimportant() const override { return BlankLines; }
  bool GetIgnoreCase() const override { return IgnoreCase; }
  int GetTabWidth() const override { return TabWidth; }
  bool IsReadOnly() const override {
    return Conversion == cvRichText || (Conversion == cvExternal && ConvertedReadOnly);
  }
  bool GetCompareLineEnds() const override { return CompareLineEnds; }
  bool GetLineEndsUnimportant() const override { return LineEndsUnimportant; }

  // --- TTextRules, loading and saving text
  int GetLineEndKind() const override;
  std::int64_t GetPosition() override;
  void SetPosition(std::int64_t position) override;
  TClassifyState SaveState() const override;
  void RestoreState(const TClassifyState& state) override;
  int GetLoadErrors() const override;
  bool IsClosed() const override;
  int BeginLoad(TEntry& entry, bool interactive) override;
  using TLineReader::ReadLine;
  bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                bool allocate) override;
  void EndLoad() override;
  bool NextLineBuffered() const override;
  // Reading one file on two threads (ruleFreeFormSplit.cpp): a plain file
  // in UTF-8 or a single-byte code page, not converted.
  std::int64_t SplitSize() override;
  std::int64_t InputOffset() override;
  std::unique_ptr<TLineReader> OpenPartReader(std::int64_t offset) override;
  bool SameClassification(const TClassifyState& a, const TClassifyState& b) const override;
  void JoinPart(TLineReader& part) override;
  void BeginSave(TStream& stream) override;
  void WriteLine(std::u16string_view text, int lineEnd) override;
  void EndSave() override;

  // After loading: whether the file's line ends were not all alike, and the
  // code page the text was read with.
  bool MixedLineEnds() const;
  int LoadedCodePage() const;
  // After loading: whether the file began with a byte-order mark (skipped).
  bool HadByteOrderMark() const;
  // The code page the next BeginSave writes in; until set, the one the file
  // was read with (or the configured one for text never loaded).
  void SetSaveCodePage(int codePage);

  // --- conversions
  // The readable stream that loading decodes, positioned at 0; the entry's
  // own stream, or its text after the conversion the settings ask for.
  virtual std::unique_ptr<TStream> OpenInput(TEntry& entry);
  // The stream that saving writes into: target itself, or a stream that
  // converts the text back into target when finished.
  virtual std::unique_ptr<TOutputStream> WrapOutput(TStream& target);
  const TConversionState& ConversionState() const { return conversion_; }

  // Settings.
  int TabWidth = 8;
  bool CtrlZ = false;
  int CodePage = 0;
  bool DefaultIgnore = false;
  bool LeadingWS = false;
  bool TrailingWS = false;
  bool EmbeddedWS = false;
  bool BlankLines = true;
  bool LineEndsUnimportant = false;
  bool CompareLineEnds = false;
  bool IgnoreCase = true;
  std::uint8_t LineAlign = 0;
  std::uint8_t CharAlign = 0;
  int Skew = 2000;
  bool Closeness = true;
  bool NoAlignMismatches = false;
  int MaxLineLength = 4096;
  std::uint8_t Conversion = cvDetect;
  std::string DFMConverter;
  std::string LoadCommand;
  std::string SaveCommand;
  bool ConvertedReadOnly = false;
  TClassificationList Classifiers;
  TWeightList Weights;

  // Not a setting: UTF-8 and single-byte files are classified straight from
  // their bytes where a line's bytes are its characters. False decodes every
  // line first; the records are the same either way (the tests compare the
  // two).
  bool ReadFromBytes = true;
  // After BeginLoad: whether the lines are read as bytes.
  bool ReadsBytes() const;

 private:
  // The classification of a line read; TChar is char16_t for decoded text,
  // std::uint8_t for a line whose bytes are its units.
  template <class TChar>
  bool ClassifyLine(std::span<const TChar> line, TLineEnd lineEnd, TRecordRoom& room, TLineRecord*& record,
                    int& maxWidth, int& weight, std::uint32_t& hash, bool allocate);
  template <class TChar>
  void ClassifyDelimiters(std::span<const TChar> line, std::vector<std::uint8_t>& classes);
  template <class TChar>
  void ClassifyWhitespace(std::span<const TChar> line, std::vector<std::uint8_t>& classes) const;
  template <class TChar>
  void ClassifyExpressions(std::span<const TChar> line, std::vector<std::uint8_t>& classes);
  template <class TChar>
  void ClassifyColumns(std::span<const TChar> line, std::vector<std::uint8_t>& classes) const;

  // Working state of one load or save; exists between BeginLoad and EndLoad
  // (or BeginSave and EndSave).
  std::unique_ptr<TFreeForm1Loader> io_;
  TConversionState conversion_;
};

}  // namespace xr
