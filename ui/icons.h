// The pictures the application draws itself, so that no icon theme is
// needed: the node icons and tick boxes of the file tree (16 x 16, on a
// transparent ground) and the application's icon.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace quillgate {

// ClassIml, indexed by ClassIcon: a document page, a closed yellow folder,
// an open yellow folder.
QList<QPixmap> MakeClassIml();

// StateIml, indexed by CheckState: an empty tick box (0, never drawn, and
// Unchecked), a black tick (Checked), a grey tick on a grey dotted ground
// (PartlyChecked). Each box shows only its sunken top and left edges.
QList<QPixmap> MakeStateIml();

// Two lines of lettering, black above and red italic below, on a
// transparent ground; size x size pixels, laid out for 32 x 32.
QImage MakeApplicationImage(int size = 32);
QIcon MakeApplicationIcon();

}  // namespace quillgate
