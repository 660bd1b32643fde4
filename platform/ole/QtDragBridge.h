// Qt's side of the drag-and-drop bridge, for tests: a seam that stands in
// for the desktop's drag loop.
#pragma once

#include <QtCore/qnamespace.h>

#include <functional>

class QMimeData;

namespace ole {

// When set, DoDragDrop hands the offered data to the loop instead of
// running Qt's drag; the loop answers the action the drop took
// (Qt::IgnoreAction for a cancelled drag). The data lives while it runs.
using DragLoop = std::function<Qt::DropAction(QMimeData& data, Qt::DropActions allowed)>;
void SetDragLoop(DragLoop loop);

}  // namespace ole
