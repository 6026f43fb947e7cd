#pragma once

#include "imaging/Image.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

class QFileInfo;

namespace pravelo {

// The part of a whole-desktop picture that shows one monitor. `layout` holds the monitors' logical
// geometries; the picture covers their bounding rectangle at a scale of its own (sway gives the whole layout
// at the largest output scale). Empty when the picture cannot hold the layout.
QRect monitorArea(const std::vector<QRect> &layout, std::size_t index, QSize picture);

// The monitor cut out of the desktop picture at the monitor's own size in pixels. Where the picture holds it
// at a whole multiple n of that size (a scale 1 output in a picture at scale 2), each n x n block, counted
// from the area's top-left corner, becomes one pixel, the block's mean: exact when the compositor drew each
// pixel of the output as such a block. Any other ratio is scaled smoothly and cannot be exact.
void cutMonitor(const QImage &desktop, const QRect &area, QSize ownSize, Image &into);

// Whether the file a screenshot service returned is its own scratch file for this request, which we may
// remove: a regular file of ours, directly in a temporary folder, written since the request began. Pictures
// the service saved where the user keeps files are left alone.
bool isServiceScratchFile(const QFileInfo &file, const QStringList &temporaryFolders,
                          const QDateTime &requestStart);

} // namespace pravelo
