// Writes a recording as one self-contained HTML page that plays the cell in a browser, offline:
// the 3D view with an orbit camera, a time slider, the entity tree and the operations chart.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "KelTimelineRecorder.h"
#include "Mox/MoxBase.h"

/// How the page is written.
struct KelViewExportOptions {
  /// The page's title, shown above the view.
  std::wstring title = L"Cell";
  /// Names an operation for the chart; without one, operations are named "Operation 1",
  /// "Operation 2", ... in the order first met.
  std::function<std::wstring(MoxBaseUnknown*)> operationLabel;
};

/// Writes to `out` the page of `timeline`: the three.js runtime built into this library, the
/// recording as base64 binary arrays (times and locations as 64-bit floats, or as 32-bit
/// offsets from an entity's first position where those give back every position to within
/// 1e-7 m), the entity tree by full name (nested by spatial parent), the shapes, and one chart
/// row per operation recorder (KelRecordExtAdapter) bound to a tracked entity.
///
/// Drawn per entity: its KelDisplayShapeExt shape if it has one; otherwise a frame or any other
/// 3D entity as an axis triad, a tag point as a dot, a path as a polyline through its tag points,
/// a workpiece as its bounding box, any other body as a small box. Hidden entities are not drawn,
/// transparent ones at a third of their opacity; an entity's colour, when its flag is set,
/// replaces its kind's (components from 0 to 1, or to 255 when one exceeds 1), its opacity, when
/// its flag is set, is a percentage; a highlight draws it in the highlight's colour. The page
/// holds each state until the next sample (no interpolation); an entity is drawn at its first
/// sample before that sample's time.
///
/// The page (window.kelView) offers a read-only hook for tests: `times`, `setTime(t)`,
/// `positionOf(fullName)`, `screenPositionOf(fullName)`, `select(fullName)`, `selected()`,
/// `isHighlighted(fullName)` and
/// `frames()` (animation frames drawn since load).
///
/// Everything is gathered before anything is written: a mesh file that cannot be read or holds
/// no triangle fails the export with nothing written. Linear in the samples and meshes. Takes
/// each entity's read lock while its names, shape and recorders are read.
/// @throws KelERuntimeError "Cannot read the mesh file %1" naming the file.
/// @throws std::bad_alloc when memory runs out.
void KelWriteViewHtml(std::ostream& out, const KelTimeline& timeline,
                      const KelViewExportOptions& options = KelViewExportOptions());

/// Writes the page of `timeline` to the file at `path`, replacing it.
/// @throws KelERuntimeError "Cannot write the view file %1" when the file cannot be written,
///   and whatever the stream overload throws (the file is not created then).
void KelWriteViewHtml(const std::string& path, const KelTimeline& timeline,
                      const KelViewExportOptions& options = KelViewExportOptions());
