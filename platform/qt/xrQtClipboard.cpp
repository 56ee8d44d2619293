/*
 * Reads and writes the system clipboard by running each QClipboard access on the GUI thread
 * through the dispatcher and waiting for it. When the user interface has gone, the readers give an
 * empty optional and the writers give false.
 */
#include "platform/qt/xrQtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

#include "platform/xrExceptions.h"

namespace xr {
namespace {

QString FromUtf16(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string ToUtf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// Runs fn on the GUI thread; false when the user interface closed first.
bool RunThere(TGuiDispatcher& dispatcher, const std::function<void()>& fn) {
  // Only the closing error becomes false; any other exception from fn reaches the caller through
  // Run.
  try {
    dispatcher.Run(fn);
    return true;
  } catch (const EXRException&) {
    return false;
  }
}

}  // namespace

std::optional<std::u16string> TQtClipboard::Text() {
  std::optional<std::u16string> result;
  // Run returns only once the lambda has run or been dropped, so the write through the reference
  // ends before result is read; if the lambda is dropped, result stays empty.
  RunThere(dispatcher_, [&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasText()) result = ToUtf16(data->text());
  });
  return result;
}

std::optional<std::string> TQtClipboard::Html() {
  std::optional<std::string> result;
  RunThere(dispatcher_, [&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasHtml()) result = data->html().toStdString();
  });
  return result;
}

bool TQtClipboard::SetText(const std::u16string& text) {
  return RunThere(dispatcher_, [&] {
    // A fresh object each time: the clipboard takes ownership of it.
    auto data = std::make_unique<QMimeData>();
    data->setText(FromUtf16(text));
    QGuiApplication::clipboard()->setMimeData(data.release());
  });
}

bool TQtClipboard::SetHtml(const std::string& html, const std::u16string& text) {
  return RunThere(dispatcher_, [&] {
    auto data = std::make_unique<QMimeData>();
    // Both forms go on one object, so a target that does not take HTML still pastes the plain
    // text.
    data->setHtml(QString::fromStdString(html));
    data->setText(FromUtf16(text));
    QGuiApplication::clipboard()->setMimeData(data.release());
  });
}

void TQtClipboard::Clear() {
  RunThere(dispatcher_, [] { QGuiApplication::clipboard()->clear(); });
}

}  // namespace xr
