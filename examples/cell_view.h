// The demo's 3D view of the cell: shapes for the line's entities, a recording of the whole cell
// while the line runs, and the page written at the end.
#pragma once

#include <functional>
#include <string>

#include "KelTimelineRecorder.h"
#include "Mox/MoxBase.h"
#include "demo_support.h"

class CellView {
 public:
  // Gives the line's entities their shapes and starts recording every 3D entity of `cell`.
  explicit CellView(const World& cell);
  // Writes cell.html, and cell-view-check.json: the recorded base location of every entity at
  // five simulated times, which the browser test compares with the page's scene.
  void write(const std::function<std::wstring(MoxBaseUnknown*)>& operationLabel) const;

 private:
  KelTimelineRecorder recorder_;
};
