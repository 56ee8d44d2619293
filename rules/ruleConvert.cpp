#include "rules/ruleConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "entries/entBase.h"
#include "entries/entFileOps.h"
#include "entries/entStreams.h"
#include "platform/xrProcess.h"
#include "platform/xrUi.h"
#include "rules/ruleDfm.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleRtf.h"

namespace xr {
namespace {

constexpr std::size_t kCopyBlock = 65536;

// A temporary file that is removed when the guard goes, unless released.
class TTempFile {
 public:
  TTempFile() : name_(GetTempFileName()) {
    if (name_.empty()) {
      const int error = errno;
      throw EFCreateError("Cannot create a temporary file in \"" + TempFolder() + "\". " + SystemErrorText(error),
                          error);
    }
  }
  ~TTempFile() {
    if (!name_.empty()) unlink(name_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::string& Name() const { return name_; }
  // The guard gives up the file; its new owner removes it.
  std::string Release() { return std::exchange(name_, {}); }
  // Opens the file for reading as a stream that deletes it when closed.
  std::unique_ptr<TStream> OpenDeleting() {
    auto stream = std::make_unique<TXRDeleteFileStream>(name_, fmOpenRead);
    Release();
    return stream;
  }

 private:
  std::string name_;
};

// A private folder in the temporary folder, removed with everything in it
// when the guard goes. A program's output file is named inside it: whether
// the program wrote the file at all can then be seen, and nobody else can
// put a file or a link at that name first.
class TTempFolder {
 public:
  TTempFolder() {
    const std::string parent = TempFolder();
    std::string pattern = (parent == "/" ? "" : parent) + "/XR2XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      throw EFCreateError("Cannot create a temporary file in \"" + parent + "\". " + SystemErrorText(error), error);
    }
    path_ = std::move(pattern);
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The name the program writes its result to; not created here.
  std::string Output() const { return path_ + "/output"; }

 private:
  std::string path_;
};

// Runs a conversion program. It must end with exit status 0 and leave the
// file it was to write (output, when not empty): a program that failed has
// written nothing that may replace a file's contents.
void RunConversion(const std::vector<std::string>& arguments, const std::string& output) {
  RunProgramToSuccess(arguments);
  struct stat status {};
  if (!output.empty() && (stat(output.c_str(), &status) != 0 || !S_ISREG(status.st_mode)))
    throw EProcessError("\"" + arguments.front() + "\" ended without writing its output file", ENOENT);
}

// Opens the output a program wrote for reading. The stream reads on after
// the file's folder is removed.
std::unique_ptr<TStream> OpenOutput(const TTempFolder& folder) {
  return std::make_unique<TXRFileStream>(folder.Output(), fmOpenRead);
}

void CopyAll(TStream& source, TStream& target) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const std::size_t n = source.Read(block.data(), block.size());
    if (n == 0) break;
    target.WriteBuffer(block.data(), n);
  }
}

void WriteFile(const std::string& name, TStream& source) {
  TXRFileStream file(name, fmCreate);
  CopyAll(source, file);
}

// Cuts the target to nothing where the stream can be cut; the streams an
// entry opens for writing start empty anyway.
void EmptyTarget(TStream& target) {
  if (auto* file = dynamic_cast<TXRFileStream*>(&target)) {
    if (!file->SetSize(0))
      throw EStreamError("Cannot empty \"" + file->FileName() + "\". " + SystemErrorText(file->LastError()));
  } else if (auto* memory = dynamic_cast<TMemoryStream*>(&target)) {
    memory->Clear();
  }
  target.SetPosition(0);
}

bool OnLocalDisk(TEntry& entry) {
  TContainer* container = entry.Container();
  return container != nullptr && (container->GetCapabilities() & ccLocalDisk) != 0;
}

std::string ReadAll(const std::string& fileName) {
  TXRFileStream file(fileName, fmOpenRead);
  std::string text;
  std::vector<char> block(kCopyBlock);
  for (std::size_t n; (n = file.Read(block.data(), block.size())) != 0;) text.append(block.data(), n);
  return text;
}

}  // namespace

// --- placeholders

std::string NameExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

std::string ExpandPlaceholders(std::string_view argument, const TCommandValues& values) {
  std::string result;
  result.reserve(argument.size());
  // A name that would begin the argument with "-" is written "./-name", so
  // that the program reads it as a file and not as one of its options.
  const auto insert = [&result](std::string_view value) {
    if (result.empty() && value.starts_with('-')) result += "./";
    result += value;
  };
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '%' || i + 1 == argument.size()) {
      result += argument[i];
      continue;
    }
    const char c = argument[++i];
    switch (c) {
      case '1':
      case 'S':
      case 's': insert(values.Source); break;
      case '2':
      case 'T':
      case 't': insert(values.Target); break;
      case 'N':
      case 'n': insert(values.Name); break;
      case 'X':
      case 'x': insert(NameExtension(values.Name)); break;
      default: result += c; break;
    }
  }
  return result;
}

std::vector<std::string> BuildCommand(std::string_view command, const TCommandValues& values) {
  std::vector<std::string> arguments = SplitCommandLine(command);
  for (std::string& argument : arguments) argument = ExpandPlaceholders(argument, values);
  return arguments;
}

std::vector<std::string> FormConverterCommand(std::string_view converter, bool toText, const std::string& file) {
  if (converter.size() >= 2 && converter.front() == '"' && converter.back() == '"')
    converter = converter.substr(1, converter.size() - 2);
  return {std::string(converter), "-i", toText ? "-t" : "-b", file};
}

// --- converter streams

TConvertWriterStream::TConvertWriterStream(TStream& target) : target_(target) {
  TTempFile temp;
  file_ = std::make_unique<TXRFileStream>(temp.Name(), fmOpenReadWrite);
  // From here the destructor removes the file.
  tempName_ = temp.Release();
}

TConvertWriterStream::~TConvertWriterStream() {
  file_.reset();
  if (!tempName_.empty()) unlink(tempName_.c_str());
}

std::size_t TConvertWriterStream::Read(void* buffer, std::size_t count) {
  return file_ ? file_->Read(buffer, count) : 0;
}

std::size_t TConvertWriterStream::Write(const void* buffer, std::size_t count) {
  return file_ ? file_->Write(buffer, count) : 0;
}

std::int64_t TConvertWriterStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return file_ ? file_->Seek(offset, origin) : 0;
}

void TConvertWriterStream::Finish() {
  if (!file_) return;
  file_.reset();
  std::unique_ptr<TStream> result = Convert();
  EmptyTarget(target_);
  result->SetPosition(0);
  CopyAll(*result, target_);
}

std::unique_ptr<TStream> TDFMWriterStream::Convert() {
  std::string text = ReadAll(TempFileName());
  try {
    return std::make_unique<TMemoryStream>(FormTextToBinary(text, utf8Strings_));
  } catch (const EFormError&) {
    Ui().Beep();
    if (Ui().MessageDlg("Failure saving DFM in binary.  Save as text instead?", mtWarning, mbYes | mbNo) == mrYes)
      return std::make_unique<TMemoryStream>(text.data(), text.size());
    FileOpState().Cancel = true;
    throw EConversionError("Failed to write DFM.  Save canceled.");
  }
}

std::unique_ptr<TStream> TExternalDFMWriterStream::Convert() {
  RunConversion(FormConverterCommand(converter_, false, TempFileName()), TempFileName());
  return std::make_unique<TXRFileStream>(TempFileName(), fmOpenRead);
}

std::unique_ptr<TStream> TUConvertWriterStream::Convert() {
  const TTempFolder folder;
  RunConversion(BuildCommand(command_, {TempFileName(), folder.Output(), {}}), folder.Output());
  return OpenOutput(folder);
}

// --- the rule set's two conversion operations

std::unique_ptr<TStream> TFreeForm1Rules::OpenInput(TEntry& entry) {
  conversion_ = {};
  std::unique_ptr<TStream> stream = entry.OpenRead();
  stream->SetPosition(0);
  switch (Conversion) {
    case cvDetect: {
      std::uint8_t start[2] = {};
      const std::size_t n = stream->Read(start, sizeof start);
      stream->SetPosition(0);
      if (!IsBinaryFormStart(start, n)) return stream;
      if (!DFMConverter.empty()) {
        TTempFile temp;
        WriteFile(temp.Name(), *stream);
        stream.reset();
        RunConversion(FormConverterCommand(DFMConverter, true, temp.Name()), temp.Name());
        auto converted = temp.OpenDeleting();
        conversion_.Converted = true;
        conversion_.ConvertedExternally = true;
        return converted;
      }
      bool utf8 = false;
      std::string text;
      try {
        text = BinaryFormToText(*stream, utf8);
      } catch (const EXRException&) {
        // Not a form after all, or a damaged one: shown as it is.
        stream->SetPosition(0);
        return stream;
      }
      conversion_.Converted = true;
      conversion_.Utf8StringsSeen = utf8;
      return std::make_unique<TMemoryStream>(text.data(), text.size());
    }
    case cvRichText: {
      std::uint8_t start[5] = {};
      const std::size_t n = stream->Read(start, sizeof start);
      stream->SetPosition(0);
      if (!IsRichTextStart(start, n)) return stream;
      TTempFile temp;
      {
        TXRFileStream plain(temp.Name(), fmCreate);
        StripRichText(*stream, plain, MaxLineLength);
      }
      return temp.OpenDeleting();
    }
    case cvExternal: {
      if (LoadCommand.empty()) return stream;
      // A file on the local disk is read where it is; anything else is
      // copied out first.
      std::unique_ptr<TTempFile> copy;
      std::string source;
      if (OnLocalDisk(entry)) {
        source = entry.GetFullName();
      } else {
        copy = std::make_unique<TTempFile>();
        WriteFile(copy->Name(), *stream);
        source = copy->Name();
      }
      stream.reset();
      const TTempFolder folder;
      RunConversion(BuildCommand(LoadCommand, {source, folder.Output(), entry.Name()}), folder.Output());
      return OpenOutput(folder);
    }
    default: return stream;
  }
}

std::unique_ptr<TOutputStream> TFreeForm1Rules::WrapOutput(TStream& target) {
  if (conversion_.Converted) {
    if (conversion_.ConvertedExternally) return std::make_unique<TExternalDFMWriterStream>(target, DFMConverter);
    return std::make_unique<TDFMWriterStream>(target, conversion_.Utf8StringsSeen);
  }
  if (Conversion == cvExternal && !SaveCommand.empty() && !ConvertedReadOnly)
    return std::make_unique<TUConvertWriterStream>(target, SaveCommand);
  return std::make_unique<TPassThroughOutput>(target);
}

}  // namespace xr
