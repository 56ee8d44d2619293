// The viewer window's commands of editing, saving and merge output.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildEditCommands() {}

void TFileViewerForm::UpdateEditCommands() {}

}  // namespace xr
