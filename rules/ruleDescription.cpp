/*
 * Parses a line-based description of rule sets into TFreeForm1Rules objects held by a
 * TRulesManager, which BuildRulesFile then saves to bytes. A "[name]" line starts a set. Lines
 * holding "=" and no double quote become settings, and "weight", "important" and "unimportant"
 * lines become items of the set's Classify list. The flush lambda completes the pending set at
 * each new header and at the end, so every line belongs to the nearest header above it.
 */
#include "rules/ruleDescription.h"

#include <charconv>
#include <memory>
#include <string>

#include "platform/xrStream.h"
#include "platform/xrUtf.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/ruleParams.h"

namespace xr {
namespace {

// Reads one line from a shared position. Only the space character counts as a blank, so a tab
// stays inside a word. Each read skips blanks first.
class TDescriptionReader {
 public:
  TDescriptionReader(std::string_view line, int number) : line_(line), number_(number) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw EXRException("rules description, line " + std::to_string(number_) + ": " + what);
  }

  void SkipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= line_.size();
  }
  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    return line_.substr(start, pos_ - start);
  }
  bool NextIsQuote() {
    SkipBlanks();
    return pos_ < line_.size() && line_[pos_] == '"';
  }
  void Expect(std::string_view word) {
    if (Word() != word) Fail("expected \"" + std::string(word) + "\"");
  }
  std::u16string Quoted() {
    SkipBlanks();
    if (pos_ >= line_.size() || line_[pos_] != '"') Fail("expected a quoted text");
    ++pos_;
    std::string text;
    while (pos_ < line_.size() && line_[pos_] != '"') {
      // A backslash escapes only a double quote or another backslash: a\"b gives a"b, and any
      // other backslash is kept as it is.
      if (line_[pos_] == '\\' && pos_ + 1 < line_.size() && (line_[pos_ + 1] == '"' || line_[pos_ + 1] == '\\')) ++pos_;
      text.push_back(line_[pos_++]);
    }
    if (pos_ >= line_.size()) Fail("unterminated quoted text");
    ++pos_;
    return Utf8ToUtf16(text);
  }

 private:
  std::string_view line_;
  int number_;
  std::size_t pos_ = 0;
};

// Succeeds only when the whole text is a number that fits: "12 ", "+5" or a value beyond 32 bits
// fails, and the caller then stores the text as a string.
bool ParseInt(std::string_view text, std::int32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void LoadRulesDescription(std::string_view text, TRulesManager& manager) {
  std::unique_ptr<TParameterList> settings;
  std::unique_ptr<TListParameter> classify;
  std::string name;
  std::string fileTypes;
  // Classify is moved into settings before loading. Resetting settings makes a second call do
  // nothing.
  const auto flush = [&] {
    if (!settings) return;
    settings->Add(std::move(classify));
    auto rules = std::make_unique<TFreeForm1Rules>();
    rules->SetName(name);
    rules->SetFileTypes(fileTypes);
    rules->LoadParameters(*settings);
    manager.Add(std::move(rules));
    settings.reset();
  };

  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    TDescriptionReader reader(line, number);
    if (line.front() == '[') {
      if (line.back() != ']') reader.Fail("a rule set name must end with \"]\"");
      flush();
      name = line.substr(1, line.size() - 2);
      fileTypes.clear();
      settings = std::make_unique<TParameterList>();
      classify = std::make_unique<TListParameter>("Classify");
      continue;
    }
    if (!settings) reader.Fail("a setting before the first rule set");

    // The quote test keeps a classifier line with a quoted "=" out of this branch. Blanks are not
    // trimmed, so "Tab = 4" stores the key "Tab " with the string " 4".
    if (const auto eq = line.find('='); eq != std::string_view::npos && line.find('"') == std::string_view::npos) {
      const std::string key(line.substr(0, eq));
      const std::string_view value = line.substr(eq + 1);
      std::int32_t number32 = 0;
      if (key == "FileTypes")
        fileTypes = value;
      else if (ParseInt(value, number32))
        settings->SetInteger(key, number32);
      else
        settings->SetString(key, value);
      continue;
    }

    const std::string_view first = reader.Word();
    if (first == "weight") {
      std::int32_t weight = 0;
      if (!ParseInt(reader.Word(), weight)) reader.Fail("expected a weight");
      auto item = std::make_unique<TListParameter>("LW");
      item->List.Add(std::make_unique<TWideStringParameter>("E", reader.Quoted()));
      item->List.SetInteger("W", weight);
      classify->List.Add(std::move(item));
    } else if (first == "important" || first == "unimportant") {
      // Built only to reuse its ToParameter encoding. That name has no importance prefix, so "+"
      // or "-" is put in front afterwards.
      TDelimiterClassification delimiter;
      delimiter.Importance = first == "important" ? imImportant : imUnimportant;
      reader.Expect("text");
      reader.Expect("from");
      delimiter.StartText = reader.Quoted();
      reader.Expect("to");
      if (reader.NextIsQuote()) {
        delimiter.EndText = reader.Quoted();
      } else {
        reader.Expect("end");
        reader.Expect("of");
        reader.Expect("line");
      }
      while (!reader.AtEnd()) {
        const std::string_view option = reader.Word();
        if (option == "multiline") {
          delimiter.MultiLine = true;
        } else if (option == "escape") {
          const std::u16string escape = reader.Quoted();
          // Counted in UTF-16 units, so a character outside the basic plane, which takes two
          // units, is refused.
          if (escape.size() != 1) reader.Fail("an escape is one character");
          delimiter.EscapeChar = escape[0];
        } else {
          reader.Fail("unknown option \"" + std::string(option) + "\"");
        }
      }
      auto item = delimiter.ToParameter();
      item->Name.insert(0, first == "important" ? "+" : "-");
      classify->List.Add(std::move(item));
    } else {
      reader.Fail("not understood");
    }
  }
  flush();
}

std::vector<std::uint8_t> BuildRulesFile(std::string_view description) {
  TRulesManager manager;
  LoadRulesDescription(description, manager);
  TMemoryStream stream;
  manager.SaveToStream(stream, kDefaultRulesTimeStamp, /*omitEmptyVersion=*/true);
  return stream.Bytes();
}

}  // namespace xr
