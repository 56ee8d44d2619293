// The viewer window's commands of editing: lines, sections, indents, alignment, undo and redo.
#include "viewer/frmFileViewer.h"

namespace xr {

void TFileViewerForm::BuildEditCommands() {}

void TFileViewerForm::UpdateEditCommands() {}

}  // namespace xr
