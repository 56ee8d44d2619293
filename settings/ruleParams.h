// Parameter lists: ordered, nestable lists of named values (integers, byte
// strings, UTF-16 strings and nested lists), and their compact binary form.
// The rules file, the built-in rules and every rule set's settings are stored
// in this form; the preferences use the in-memory list as a name/value bag.
//
// Byte form of a list (little-endian): a signed 16-bit count, then per item a
// name (length byte + bytes), a tag byte (bits 0-3 kind, bits 4-6 width of
// the size field, bit 7 "payload follows"), the size field and the payload.
// A nested list follows its tag directly. Unknown kinds are kept by name and
// written back as valueless items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class TStream;
class TParameterList;

// Raised for every malformed or truncated parameter stream, and for a name
// that does not fit the format.
class EParameterSyntaxError : public EXRException {
 public:
  EParameterSyntaxError() : EXRException("Syntax Error") {}
};

enum TParameterKind : std::uint8_t {
  pkNone = 0,
  pkInteger = 1,
  pkString = 2,
  pkList = 3,
  pkWideString = 4,
};

class TParameter {
 public:
  explicit TParameter(std::string name = {}) : Name(std::move(name)) {}
  virtual ~TParameter() = default;
  TParameter(const TParameter&) = delete;
  TParameter& operator=(const TParameter&) = delete;

  virtual TParameterKind Kind() const { return pkNone; }
  // Writes the tag byte and the payload; the name is written by the list.
  virtual void WriteValue(TStream& stream) const;
  // A deep copy with the same name, kind and value.
  virtual std::unique_ptr<TParameter> Clone() const;

  std::string Name;
};

class TValueParameter : public TParameter {
 public:
  explicit TValueParameter(std::string name = {}, std::int32_t value = 0) : TParameter(std::move(name)), Value(value) {}
  TParameterKind Kind() const override { return pkInteger; }
  void WriteValue(TStream& stream) const override;
  std::unique_ptr<TParameter> Clone() const override;

  std::int32_t Value;
};

class TStringParameter : public TParameter {
 public:
  explicit TStringParameter(std::string name = {}, std::string text = {})
      : TParameter(std::move(name)), Text(std::move(text)) {}
  TParameterKind Kind() const override { return pkString; }
  void WriteValue(TStream& stream) const override;
  std::unique_ptr<TParameter> Clone() const override;

  std::string Text;  // bytes, not necessarily UTF-8
};

class TWideStringParameter : public TParameter {
 public:
  explicit TWideStringParameter(std::string name = {}, std::u16string text = {})
      : TParameter(std::move(name)), Text(std::move(text)) {}
  TParameterKind Kind() const override { return pkWideString; }
  void WriteValue(TStream& stream) const override;
  std::unique_ptr<TParameter> Clone() const override;

  std::u16string Text;
};

class TParameterList {
 public:
  TParameterList() = default;
  TParameterList(const TParameterList&) = delete;
  TParameterList& operator=(const TParameterList&) = delete;
  TParameterList(TParameterList&&) noexcept = default;
  TParameterList& operator=(TParameterList&&) noexcept = default;
  ~TParameterList();

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws EListError when index is out of range.
  TParameter& Items(int index) const;
  int Add(std::unique_ptr<TParameter> item);
  void Delete(int index);
  void Clear();
  // Replaces this list's items by deep copies of other's.
  void Assign(const TParameterList& other);

  // First item whose name equals name, ignoring the case of ASCII letters.
  int IndexOf(std::string_view name) const;

  std::int32_t GetInteger(std::string_view name) const;
  void SetInteger(std::string_view name, std::int32_t value);
  std::string GetString(std::string_view name) const;
  void SetString(std::string_view name, std::string_view text);
  std::u16string GetWideString(std::string_view name) const;
  // The nested list stays owned by its item; nullptr when absent or not a list.
  TParameterList* GetList(std::string_view name) const;

  // Appends the items of one stored list. Throws EParameterSyntaxError on any
  // short read; items read before the failure stay appended.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 private:
  // Finds name; when it exists with another kind, destroys it and reports -1.
  int PrepareSet(std::string_view name, TParameterKind kind);

  std::vector<std::unique_ptr<TParameter>> items_;
};

class TListParameter : public TParameter {
 public:
  explicit TListParameter(std::string name = {}) : TParameter(std::move(name)) {}
  TParameterKind Kind() const override { return pkList; }
  void WriteValue(TStream& stream) const override;
  std::unique_ptr<TParameter> Clone() const override;

  TParameterList List;
};

// Case-insensitive over ASCII letters only; other bytes compare exactly.
bool SameParameterName(std::string_view a, std::string_view b);

}  // namespace xr
