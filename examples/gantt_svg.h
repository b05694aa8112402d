// A Gantt chart of recorded operations as SVG: one row per resource, one bar per run of an
// operation over simulated time, labelled with the operation's name.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KelRecordExtAdapter.h"

// One run: its start and duration in simulated seconds, and the operation's name.
struct GanttBar {
  double start = 0;
  double duration = 0;
  std::wstring label;
};

// One resource and its runs.
struct GanttRow {
  std::wstring resource;
  std::vector<GanttBar> bars;
};

// Where the chart goes on the page, in SVG user units. The time axis runs from 0 s at `left`
// to the latest end of any bar at `left + chartWidth`; row i spans from `top + i * rowHeight`
// and its bars sit centred in it.
struct GanttLayout {
  double left = 160;
  double top = 48;
  double chartWidth = 720;
  double rowHeight = 32;
  double barHeight = 22;
  int ticks = 5;
};

// The runs `recorder` recorded, in the order they started, as a row for `resource`: run k of
// an operation is its k-th entry in the operation sequence, with the start and duration the
// recorder reports for that run (a run still going lasts until the latest time recorded).
// `labelOf` names each operation.
GanttRow ganttRowOf(const std::wstring& resource, const KelRecordExtAdapter& recorder,
                    const std::function<std::wstring(MoxBaseUnknown*)>& labelOf);

// Writes `rows` as an SVG document to `out`: a title; the time axis, titled, with ticks at round
// times (1, 2 or 5 times a power of ten seconds apart, about `layout.ticks` of them beyond 0 s);
// and per row the resource's name and a <rect class="bar"> per run, whose <title> (the tooltip)
// gives the run's start and duration, followed by its <text class="label">: white inside the bar
// where it fits, dark beside it otherwise (after the bar, or before it when the next bar of the
// row leaves no room after; the bars of a row in the order they start). Bars of one label share a
// colour. A bar whose start or duration is not finite is left out; a negative duration draws an
// empty bar. Texts are escaped for XML.
void writeGanttSvg(std::ostream& out, const std::vector<GanttRow>& rows, const std::wstring& title,
                   const GanttLayout& layout = GanttLayout());
