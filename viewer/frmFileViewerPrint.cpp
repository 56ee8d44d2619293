// The viewer window's commands of printing, print preview and the file differences report.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildPrintCommands() {}

void TFileViewerForm::UpdatePrintCommands() {}

}  // namespace xr
