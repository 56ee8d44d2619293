// The viewer window's commands of navigation, find and go to line.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildSearchCommands() {}

void TFileViewerForm::UpdateSearchCommands() {}

}  // namespace xr
