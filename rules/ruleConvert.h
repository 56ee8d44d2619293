// Conversions before loading and after saving: binary forms turned into text
// and back, rich text stripped to plain text, and outside programs that turn
// a file into text and the saved text back into a file.
//
// Outside programs are started without a shell (platform/xrProcess.h): a
// configured command is split into arguments first, and the placeholders are
// filled in inside single arguments with the raw values. A file name is
// therefore never quoted, and never becomes a second argument, whatever
// blanks, quotes or shell characters it holds.
//
// A conversion program succeeds only when it ends with exit status 0 and has
// written its output file (%2, or the form converter's file in place). Any
// other outcome, or a program that cannot start, throws EProcessError naming
// the program and how it ended; nothing it wrote is used, so a save keeps
// the target's contents and a load reads nothing. Output files are named in
// a private folder of the temporary folder, removed afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"
#include "platform/xrStream.h"

namespace xr {

class TXRFileStream;

// What a load converted, so that saving can convert back the same way.
struct TConversionState {
  bool Converted = false;            // a binary form was turned into text
  bool ConvertedExternally = false;  // ... by the outside form converter
  bool Utf8StringsSeen = false;      // the form held strings stored as UTF-8
};

// A conversion back into the saved file's own format failed and the save
// was called off.
class EConversionError : public EXRException {
 public:
  using EXRException::EXRException;
};

// The stream that saved text is written into. Finish completes the save
// (running a conversion back into the real target where there is one) and
// may throw; a stream destroyed without Finish leaves the target untouched
// and removes any temporary file.
class TOutputStream : public TStream {
 public:
  virtual void Finish() {}
};

// Writes straight into a target stream it does not own.
class TPassThroughOutput : public TOutputStream {
 public:
  explicit TPassThroughOutput(TStream& target) : target_(target) {}
  std::size_t Read(void* buffer, std::size_t count) override { return target_.Read(buffer, count); }
  std::size_t Write(const void* buffer, std::size_t count) override { return target_.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }

 private:
  TStream& target_;
};

// The values of the placeholders of a conversion command.
struct TCommandValues {
  std::string Source;  // %1, %S
  std::string Target;  // %2, %T
  std::string Name;    // %N; %X is its extension
};

// The extension of a name with its dot: from the last "." on, unless that
// is the name's first character; empty when there is none.
std::string NameExtension(std::string_view name);
// Fills in the placeholders of one argument, in any letter case: %1 and %S
// the source, %2 and %T the target, %N the name, %X its extension; "%"
// followed by any other character gives that character, and a "%" at the
// very end stays. A value that would begin the argument with "-" is written
// "./" and the value, so that no program takes a file for an option.
std::string ExpandPlaceholders(std::string_view argument, const TCommandValues& values);
// Splits command into arguments (SplitCommandLine) and then fills in the
// placeholders of each. Throws EProcessError on an unmatched quote.
std::vector<std::string> BuildCommand(std::string_view command, const TCommandValues& values);
// The argument vector of the outside form converter: the configured path
// (one argument, blanks and all; surrounding double quotes are removed),
// then "-i", "-t" (to text) or "-b" (to binary), and the file.
std::vector<std::string> FormConverterCommand(std::string_view converter, bool toText, const std::string& file);

// Collects the saved text in a temporary file and, on Finish, converts it
// and replaces the target's contents with the result. The temporary file is
// deleted when the stream is destroyed, whether or not the conversion ran or
// succeeded; the conversion never runs from the destructor.
class TConvertWriterStream : public TOutputStream {
 public:
  // Creates the temporary file; throws EFCreateError with the system's text.
  explicit TConvertWriterStream(TStream& target);
  ~TConvertWriterStream() override;
  TConvertWriterStream(const TConvertWriterStream&) = delete;
  TConvertWriterStream& operator=(const TConvertWriterStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

  // Closes the temporary file, converts it, empties the target and copies
  // the result into it from its start.
  void Finish() override;

  const std::string& TempFileName() const { return tempName_; }

 protected:
  // The converted result, readable from its start. Called once, after the
  // temporary file is closed.
  virtual std::unique_ptr<TStream> Convert() = 0;

 private:
  TStream& target_;
  std::string tempName_;
  std::unique_ptr<TXRFileStream> file_;
};

// Turns the saved form text back into a binary form in memory. When that
// fails the user is asked whether to save the text as it is; No cancels the
// save with EConversionError "Failed to write DFM.  Save canceled." and sets
// the operation's cancel flag.
class TDFMWriterStream : public TConvertWriterStream {
 public:
  TDFMWriterStream(TStream& target, bool utf8Strings) : TConvertWriterStream(target), utf8Strings_(utf8Strings) {}

 protected:
  std::unique_ptr<TStream> Convert() override;

 private:
  bool utf8Strings_;
};

// Runs the outside form converter with "-i -b" on the temporary file, which
// it rewrites as a binary form in place.
class TExternalDFMWriterStream : public TConvertWriterStream {
 public:
  TExternalDFMWriterStream(TStream& target, std::string converter)
      : TConvertWriterStream(target), converter_(std::move(converter)) {}

 protected:
  std::unique_ptr<TStream> Convert() override;

 private:
  std::string converter_;
};

// Runs the rule set's save command: %1 is the temporary file with the saved
// text, %2 the name of a file, not yet there, for the result; %N and %X are
// empty.
class TUConvertWriterStream : public TConvertWriterStream {
 public:
  TUConvertWriterStream(TStream& target, std::string command)
      : TConvertWriterStream(target), command_(std::move(command)) {}

 protected:
  std::unique_ptr<TStream> Convert() override;

 private:
  std::string command_;
};

}  // namespace xr
