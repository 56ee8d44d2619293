// The viewer window's commands of the options dialog and Open With.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildOptionsCommands() {}

void TFileViewerForm::UpdateOptionsCommands() {}

}  // namespace xr
