// The Gantt chart writer: rows read from recorders, laid out on a time axis and written as SVG.
#include "gantt_svg.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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

// The advance of one character of the 12-unit sans-serif labels, on the wide side, so that a
// label judged to fit does.
constexpr double kCharWidth = 7.0;
// The room a label keeps from the edges of its bar.
constexpr double kLabelPadding = 3.0;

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

// The width of `text` when drawn, estimated from its characters (not its UTF-8 bytes).
double textWidth(const std::wstring& text) {
  return static_cast<double>(text.size()) * kCharWidth;
}

// A time as the chart writes it: "0 s", "2.5 s", "12 s".
std::string seconds(double time) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << time << " s";
  return text.str();
}

// The step between ticks: the round time (1, 2 or 5 times a power of ten) nearest above an even
// split of `span` into `ticks`.
double tickStep(double span, int ticks) {
  const double even = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(even)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= even * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

// Where a bar's label goes: inside the bar (white) where it fits; otherwise dark, after the bar
// where that clears the next bar, else before it where that clears what the row drew before,
// else after it all the same.
struct LabelPlace {
  double x;
  const char* anchor;
  const char* fill;
};

LabelPlace placeLabel(double left, double right, double width, double drawnUpTo, double nextBar) {
  if (width + 2 * kLabelPadding <= right - left) return {left + kLabelPadding, "start", "white"};
  if (right + kLabelPadding + width <= nextBar - kLabelPadding ||
      left - width - 2 * kLabelPadding < drawnUpTo) {
    return {right + kLabelPadding, "start", "#333333"};
  }
  return {left - kLabelPadding, "end", "#333333"};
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
  svg.imbue(std::locale::classic());
  const double span = spanOf(rows);
  const double scale = layout.chartWidth / span;
  const double width = layout.left + layout.chartWidth + 40;
  const double axisY = layout.top + static_cast<double>(rows.size()) * layout.rowHeight;
  const double height = axisY + 56;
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
    // The right end of what the row has drawn so far (bars and labels), for the labels placed
    // before their bar. The bars come in the order they start, as ganttRowOf gives them.
    double drawnUpTo = layout.left;
    for (std::size_t b = 0; b < row.bars.size(); ++b) {
      const GanttBar& bar = row.bars[b];
      if (!drawable(bar)) continue;
      const double x = layout.left + bar.start * scale;
      const double barWidth = std::max(bar.duration, 0.0) * scale;
      double nextBar = std::numeric_limits<double>::infinity();
      for (std::size_t n = b + 1; n < row.bars.size(); ++n) {
        if (drawable(row.bars[n])) {
          nextBar = layout.left + row.bars[n].start * scale;
          break;
        }
      }
      svg << "<rect class=\"bar\" x=\"" << x << "\" y=\"" << rowY + inset << "\" width=\""
          << barWidth << "\" height=\"" << layout.barHeight << "\" fill=\"" << colours.of(bar.label)
          << "\"><title>" << escaped(bar.label) << ": starts at " << seconds(bar.start)
          << ", lasts " << seconds(std::max(bar.duration, 0.0)) << "</title></rect>\n";
      const double labelWidth = textWidth(bar.label);
      const LabelPlace place = placeLabel(x, x + barWidth, labelWidth, drawnUpTo, nextBar);
      svg << "<text class=\"label\" x=\"" << place.x << "\" y=\"" << rowY + layout.rowHeight / 2 + 4
          << "\" text-anchor=\"" << place.anchor << "\" fill=\"" << place.fill << "\">"
          << escaped(bar.label) << "</text>\n";
      drawnUpTo = std::max(x + barWidth, place.x + (place.anchor[0] == 's' ? labelWidth : 0));
    }
  }
  svg << "<line class=\"axis\" x1=\"" << layout.left << "\" y1=\"" << axisY << "\" x2=\""
      << layout.left + layout.chartWidth << "\" y2=\"" << axisY << "\" stroke=\"black\"/>\n";
  // Ticks at round times up to the span; just 0 s when no ticks are asked for.
  const double step = layout.ticks > 0 ? tickStep(span, layout.ticks) : span;
  const int count = layout.ticks > 0 ? static_cast<int>(std::floor(span / step + 1e-9)) : 0;
  for (int tick = 0; tick <= count; ++tick) {
    const double time = tick * step;
    svg << "<text class=\"tick\" x=\"" << layout.left + time * scale << "\" y=\"" << axisY + 16
        << "\" text-anchor=\"middle\">" << seconds(time) << "</text>\n";
  }
  svg << "<text class=\"axis-title\" x=\"" << layout.left + layout.chartWidth / 2 << "\" y=\""
      << axisY + 36 << "\" text-anchor=\"middle\">Simulated time (s)</text>\n";
  svg << "</svg>\n";
  out << svg.str();
}
