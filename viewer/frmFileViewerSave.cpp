// The viewer window's commands of saving, the save prompt and merge output.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildSaveCommands() {}

void TFileViewerForm::UpdateSaveCommands() {}

}  // namespace xr
