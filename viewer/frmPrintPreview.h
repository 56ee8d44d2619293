// The "Print Preview" window of a printed report: one page at a time at a
// zoom of 20 to 200 %, paged with the toolbar, the keys and the mouse wheel.
// Pages are drawn with the report's RenderPage, measured as the printer
// measures, so the preview breaks where the printout does.
//
// "Last Page" while the page count is unknown lays the whole document out on
// a worker thread under a cancellable progress window; the preview keeps
// painting meanwhile and touches the report only after the worker ended.
#pragma once

#include <QDialog>
#include <QImage>
#include <atomic>

class QAction;
class QLabel;
class QScrollArea;
class QToolBar;

namespace xr {

class TXXReport;
class TPreviewPaper;

class TPreviewFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TPreviewFrm(TXXReport& report, QWidget* parent = nullptr);
  ~TPreviewFrm() override;

  // Closed with "&Print" (the caller then prints).
  bool PrintAsked() const { return printAsked_; }

  int Page() const { return page_; }
  int Zoom() const { return zoom_; }
  QLabel* ZoomLabel() const { return zoomLabel_; }
  QLabel* PageLabel() const { return pageLabel_; }
  QAction* Action(const QString& text) const;
  QScrollArea* Canvas() const { return scroll_; }
  const QImage& PageImage() const { return image_; }
  // The cancellable job of "Last Page" runs (tests cancel it).
  bool Counting() const { return counting_; }
  void CancelCounting() { cancel_ = true; }

  void ShowPage(int page);
  void SetZoom(int zoom);
  void FirstPage();
  void PriorPage();
  void NextPage();
  void LastPage();
  void Setup();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;

 private:
  // "PreviewPos" under "\Reports".
  void RestorePosition();
  void SavePosition();
  void TakeGeometry();
  void LayOut();
  void Render();
  void UpdateButtons();
  void ScrollBy(int dx, int dy);
  bool HandleKey(QKeyEvent* event);
  bool HandleWheel(QWheelEvent* event);
  // Lays the whole document out on a worker; false when cancelled.
  bool CountAllPages();

  TXXReport& report_;
  QToolBar* toolbar_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  TPreviewPaper* paper_ = nullptr;
  QAction* first_ = nullptr;
  QAction* prior_ = nullptr;
  QAction* next_ = nullptr;
  QAction* last_ = nullptr;
  QImage image_;
  int page_ = 1;
  int zoom_ = 100;
  double scaleX_ = 1;
  double scaleY_ = 1;
  int pageWidth_ = 816;  // the page in device units
  int pageHeight_ = 1056;
  int offsetX_ = 0;
  int offsetY_ = 0;
  bool printAsked_ = false;
  bool counting_ = false;
  std::atomic<bool> cancel_{false};
};

// Runs the preview modally; true when it closed asking to print.
bool RunPrintPreview(TXXReport& report, QWidget* parent);

}  // namespace xr
