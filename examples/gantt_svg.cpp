// The Gantt chart writer: rows read from recorders, laid out on a time axis and written as SVG.
#include "gantt_svg.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <locale>
#include <map>
#include <sstream>

#include "KelSystem/KelText.h"

namespace {

// Turns recorded operation runs into a bar chart. A recorder's sequence is first flattened into a
// row of bars, and the writer then takes finished rows, so the drawing never touches a recorder.
// The writer finds the time span over all rows before it places anything, because each x position
// depends on that one scale. The span and the drawing loop use the same test for which bars count,
// so a skipped bar cannot stretch the axis.
const char* const kPalette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};

std::string escaped(const std::wstring& text) {
  std::string out;
  // Working on UTF-8 bytes is fine here: every byte of a multi-byte character is 0x80 or above, so
  // none can match these ASCII cases.
  for (const char c : KelToUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool drawable(const GanttBar& bar) {
  return std::isfinite(bar.start) && std::isfinite(bar.duration);
}

// The latest end of any drawable bar, at least a positive span so the scale is finite.
double spanOf(const std::vector<GanttRow>& rows) {
  double span = 0;
  for (const GanttRow& row : rows) {
    for (const GanttBar& bar : row.bars) {
      // A negative duration counts as zero, the same clamp the drawing applies to the bar's width.
      if (drawable(bar)) span = std::max(span, bar.start + std::max(bar.duration, 0.0));
    }
  }
  // With no bar ending after 0 s the span falls back to 1, since the writer divides by it.
  return span > 0 ? span : 1;
}

// One colour per label, in the order labels first appear.
class Colours {
 public:
  const char* of(const std::wstring& label) {
    // For a known label emplace changes nothing and returns the existing entry, so its index stays
    // fixed. A new label gets the current size: the first gets 0, and the ninth gets 8, which
    // wraps to colour 0 again.
    const auto found = byLabel_.emplace(label, byLabel_.size()).first;
    return kPalette[found->second % std::size(kPalette)];
  }

 private:
  std::map<std::wstring, std::size_t> byLabel_;
};

}  // namespace

GanttRow ganttRowOf(const std::wstring& resource, const KelRecordExtAdapter& recorder,
                    const std::function<std::wstring(MoxBaseUnknown*)>& labelOf) {
  GanttRow row{resource, {}};
  MoxListValMoxBaseUnknown_var sequence;
  recorder.getOperations(sequence);
  // Counts the runs seen so far per operation: a sequence A, B, A asks the recorder for A run 0, B
  // run 0, A run 1.
  std::map<MoxBaseUnknown*, int> runs;
  for (int i = 0; i < sequence.Size(); ++i) {
    MoxBaseUnknown* operation = sequence[i].get();
    const int run = runs[operation]++;
    KelSimTime start;
    KelSimTime duration;
    recorder.getOperationStart(operation, start, run);
    recorder.getOperationDuration(operation, duration, run);
    row.bars.push_back(GanttBar{start.seconds(), duration.seconds(), labelOf(operation)});
  }
  return row;
}

void writeGanttSvg(std::ostream& out, const std::vector<GanttRow>& rows, const std::wstring& title,
                   const GanttLayout& layout) {
  std::ostringstream svg;
  // The classic locale keeps "." as the decimal point and adds no digit grouping, whatever global
  // locale the host has set.
  svg.imbue(std::locale::classic());
  const double span = spanOf(rows);
  // User units per second: a span of 16 s on the default width of 720 gives 45, so a bar starting
  // at 9 s sits at 160 + 405 = 565.
  const double scale = layout.chartWidth / span;
  const double width = layout.left + layout.chartWidth + 40;
  const double axisY = layout.top + static_cast<double>(rows.size()) * layout.rowHeight;
  const double height = axisY + 40;
  const double inset = (layout.rowHeight - layout.barHeight) / 2;

  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<text class=\"title\" x=\"" << layout.left << "\" y=\"" << layout.top / 2
      << "\" font-size=\"16\">" << escaped(title) << "</text>\n";
  Colours colours;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GanttRow& row = rows[i];
    const double rowY = layout.top + static_cast<double>(i) * layout.rowHeight;
    svg << "<text class=\"resource\" x=\"" << layout.left - 8 << "\" y=\""
        << rowY + layout.rowHeight / 2 + 4 << "\" text-anchor=\"end\">" << escaped(row.resource)
        << "</text>\n";
    for (const GanttBar& bar : row.bars) {
      // Skipped before its colour is looked up, so a label seen only on such bars takes no palette
      // entry.
      if (!drawable(bar)) continue;
      const double x = layout.left + bar.start * scale;
      svg << "<rect class=\"bar\" x=\"" << x << "\" y=\"" << rowY + inset << "\" width=\""
          << std::max(bar.duration, 0.0) * scale << "\" height=\"" << layout.barHeight
          << "\" fill=\"" << colours.of(bar.label) << "\"/>\n";
      svg << "<text class=\"label\" x=\"" << x + 3 << "\" y=\"" << rowY + layout.rowHeight / 2 + 4
          << "\" fill=\"white\">" << escaped(bar.label) << "</text>\n";
    }
  }
  svg << "<line class=\"axis\" x1=\"" << layout.left << "\" y1=\"" << axisY << "\" x2=\""
      << layout.left + layout.chartWidth << "\" y2=\"" << axisY << "\" stroke=\"black\"/>\n";
  for (int tick = 0; tick <= layout.ticks; ++tick) {
    // With zero ticks the loop still runs once, for 0 s, and the guard avoids dividing zero by
    // zero.
    const double time = layout.ticks > 0 ? span * tick / layout.ticks : 0;
    svg << "<text class=\"tick\" x=\"" << layout.left + time * scale << "\" y=\"" << axisY + 16
        << "\" text-anchor=\"middle\">" << time << " s</text>\n";
  }
  svg << "</svg>\n";
  out << svg.str();
}
