// The Gantt chart writer: runs recorded on a few resources come out as one bar per run, in the
// resource's row, at the run's start and as wide as its duration, labelled with the operation;
// texts are escaped and bars that cannot be drawn are left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../examples/gantt_svg.h"
#include "KelSystem/KelText.h"
#include "record_fixture.h"

namespace {

// One element of the writer's output: its name, attributes and, for a text, its content.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string content;

  // A missing attribute makes at() throw and a value without a leading number makes stod throw, so
  // a malformed element fails the test instead of reading as zero.
  double number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }
};

// Works from left to right and steps past each entity it replaces, so its own output is not
// decoded again: &amp;lt; gives &lt; and not a bare less-than sign. An ampersand that starts none
// of the five entities is copied as it stands.
std::string unescaped(const std::string& text) {
  static const std::pair<const char*, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : entities) {
      if (text.compare(i, std::strlen(entity), entity) == 0) {
        out += c;
        i += std::strlen(entity);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The rect and text elements of `svg`, in document order. Attributes are name="value" pairs;
// a text's content runs to its closing tag.
std::vector<Element> parse(const std::string& svg) {
  std::vector<Element> elements;
  // A closing tag yields an empty name, because its slash follows the bracket directly, and is
  // skipped like other elements. The search resumes one character after the bracket, so elements
  // nested in a skipped one are still found.
  for (std::size_t open = svg.find('<'); open != std::string::npos;
       open = svg.find('<', open + 1)) {
    const std::size_t nameEnd = svg.find_first_of(" />", open + 1);
    Element element{svg.substr(open + 1, nameEnd - open - 1), {}, {}};
    if (element.name != "rect" && element.name != "text") continue;
    const std::size_t close = svg.find('>', open);
    const std::string tag = svg.substr(nameEnd, close - nameEnd);
    // The tag text keeps the space after the element's name, so even the first attribute has a
    // space before it, and its name lies between that space and the equals sign.
    for (std::size_t eq = tag.find("=\""); eq != std::string::npos; eq = tag.find("=\"", eq + 1)) {
      const std::size_t nameStart = tag.rfind(' ', eq) + 1;
      const std::size_t valueEnd = tag.find('"', eq + 2);
      element.attributes[tag.substr(nameStart, eq - nameStart)] =
          unescaped(tag.substr(eq + 2, valueEnd - eq - 2));
      // Resume from the closing quote: a value ending in an equals sign would otherwise match here
      // as the start of another attribute.
      eq = valueEnd;
    }
    if (element.name == "text") {
      const std::size_t end = svg.find("</text>", close);
      element.content = unescaped(svg.substr(close + 1, end - close - 1));
    }
    elements.push_back(element);
  }
  return elements;
}

// Matches the whole class attribute. The count comes first because at() throws on an element that
// has no class.
std::vector<Element> ofClass(const std::vector<Element>& elements, const std::string& name) {
  std::vector<Element> found;
  for (const Element& element : elements) {
    if (element.attributes.count("class") != 0 && element.attributes.at("class") == name) {
      found.push_back(element);
    }
  }
  return found;
}

// Handed to ganttRowOf to turn a recorded operation into its label. The cast is unchecked, so the
// operations recorded in these tests have to be TestOperation objects.
std::wstring nameOf(MoxBaseUnknown* operation) {
  return static_cast<TestOperation*>(operation)->name;
}

// A bar in the chart's own terms, a row index and seconds, so that expectations do not depend on
// the layout's sizes.
struct DrawnRun {
  std::size_t row;
  double start;
  double duration;
  std::string label;
};

class GanttTest : public RecordingScene {
 protected:
  std::string write(const std::vector<GanttRow>& rows) const {
    std::ostringstream out;
    writeGanttSvg(out, rows, L"Cell operations", layout);
    return out.str();
  }
  // The bars of `svg` read back through the layout, with the label that follows each.
  std::vector<DrawnRun> barsOf(const std::string& svg, double span) const {
    const std::vector<Element> elements = parse(svg);
    // Drawing units per second. `span` has to be the time the writer fitted into the chart width,
    // or every start and duration comes out wrong by the same factor. If 600 units stood for 12 s,
    // one second would be 50 units and a bar 200 wide would last 4 s.
    const double scale = layout.chartWidth / span;
    const double inset = (layout.rowHeight - layout.barHeight) / 2;
    std::vector<DrawnRun> runs;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const Element& rect = elements[i];
      // Texts are turned away by the first test; a rect without a class would make at() throw.
      if (rect.name != "rect" || rect.attributes.at("class") != "bar") continue;
      // Undoes y = top + row * rowHeight + inset, where the inset centres the bar in its row. A
      // result that is not a whole number means the bar sits off its row.
      const double row = (rect.number("y") - inset - layout.top) / layout.rowHeight;
      EXPECT_EQ(row, std::round(row));
      EXPECT_EQ(rect.number("height"), layout.barHeight);
      // The label has to be the next rect or text after its bar. A tooltip between them does not
      // count, since parse() drops title elements; a bar that comes last makes at() throw.
      EXPECT_EQ(elements.at(i + 1).attributes.at("class"), "label");
      runs.push_back(DrawnRun{static_cast<std::size_t>(row),
                              (rect.number("x") - layout.left) / scale,
                              rect.number("width") / scale, elements.at(i + 1).content});
    }
    return runs;
  }

  // Used both to write the chart and to read it back, so a test that changes it has to do so
  // before calling write().
  GanttLayout layout;
};

TEST_F(GanttTest, EachRecordedRunIsABarInItsResourcesRow) {
  const MoxBaseUnknown_var load = makeOperation(L"Load");
  const MoxBaseUnknown_var weld = makeOperation(L"Weld");
  const MoxBaseUnknown_var convey = makeOperation(L"Convey");
  const MoxBaseUnknown_var park = makeOperation(L"Park");
  const MoxBaseUnknown_var drive = makeOperation(L"Drive");
  const EntityHandle robot = resource(L"Robot");
  const EntityHandle conveyor = resource(L"Conveyor");
  const EntityHandle cart = resource(L"Cart");
  std::vector<RecorderHandle> recorders{recorderOn(robot), recorderOn(conveyor), recorderOn(cart)};
  // The steps run recorder by recorder, so the time goes back from 10 s to 1 s between robot and
  // conveyor; within one recorder it only rises. Park gets a start and no end.
  const struct Step {
    std::size_t recorder;
    bool start;
    double time;
    const MoxBaseUnknown_var& operation;
  } steps[] = {
      {0, true, 0, load}, {0, false, 4, load},  {0, true, 4, weld},    {0, false, 6, weld},
      {0, true, 7, load}, {0, false, 10, load}, {1, true, 1, convey},  {1, false, 9, convey},
      {2, true, 2, park}, {2, true, 5, drive},  {2, false, 12, drive},
  };
  for (const Step& step : steps) {
    TestRecorder& recorder = *recorders[step.recorder];
    if (step.start)
      recorder.setOperationStart(at(step.time), step.operation);
    else
      recorder.setOperationEnd(at(step.time), step.operation);
  }
  std::vector<GanttRow> rows;
  const wchar_t* names[] = {L"Robot", L"Conveyor", L"Cart"};
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    rows.push_back(ganttRowOf(names[i], *recorders[i], nameOf));
  }

  const std::string svg = write(rows);
  // Listed by row and then by start, the order in which the bars are compared. The robot's idle
  // second from 6 to 7 s gives no bar, and Park and Drive overlap in one row. Park's duration is
  // 12 - 2 = 10.
  const std::vector<DrawnRun> expected = {
      {0, 0, 4, "Load"},   {0, 4, 2, "Weld"},  {0, 7, 3, "Load"},
      {1, 1, 8, "Convey"}, {2, 2, 10, "Park"},  // still running at the latest time, 12 s
      {2, 5, 7, "Drive"},
  };
  // The latest recorded time, Drive's end at 12 s, is what fills the chart width.
  const std::vector<DrawnRun> bars = barsOf(svg, 12);
  ASSERT_EQ(bars.size(), expected.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(expected[i].label + " at " + std::to_string(expected[i].start));
    EXPECT_EQ(bars[i].row, expected[i].row);
    // Start and duration have been through decimal text and a division by the scale, so they are
    // compared with a tolerance.
    EXPECT_NEAR(bars[i].start, expected[i].start, 1e-6);
    EXPECT_NEAR(bars[i].duration, expected[i].duration, 1e-6);
    EXPECT_EQ(bars[i].label, expected[i].label);
  }

  const std::vector<Element> resources = ofClass(parse(svg), "resource");
  ASSERT_EQ(resources.size(), 3u);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    EXPECT_EQ(resources[i].content, KelToUtf8(names[i]));
  }
  const std::vector<Element> barElements = ofClass(parse(svg), "bar");
  // The fill goes with the operation: bars 0 and 2 are the robot's two Load runs and bar 1 is
  // Weld.
  EXPECT_EQ(barElements[0].attributes.at("fill"),
            barElements[2].attributes.at("fill"));  // both Load
  EXPECT_NE(barElements[0].attributes.at("fill"), barElements[1].attributes.at("fill"));
  for (RecorderHandle& recorder : recorders) TestRecorder::destroy(recorder);
}

TEST_F(GanttTest, TextsAreEscapedAndBarsThatCannotBeDrawnAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<GanttRow> rows = {
      {L"Robot <1> & \"co\"", {{0, 2, L"Pick & place"}, {nan, 1, L"lost"}, {1, inf, L"lost"}}},
      {L"Pr\u00fcfstand", {{2, -1, L"Sch\u00e4tzen"}}},
  };
  const std::string svg = write(rows);
  const std::vector<Element> elements = parse(svg);
  EXPECT_EQ(ofClass(elements, "resource")[0].content, "Robot <1> & \"co\"");
  EXPECT_EQ(ofClass(elements, "resource")[1].content, KelToUtf8(L"Pr\u00fcfstand"));
  // The longest drawable run ends at 2 s. The infinite duration must not stretch the axis, or the
  // bars would not read back at this span.
  const std::vector<DrawnRun> bars = barsOf(svg, 2);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].label, "Pick & place");
  EXPECT_EQ(bars[1].duration, 0);  // a negative duration draws an empty bar
  // Searches the whole output, so neither a label nor a tooltip of a dropped bar may remain.
  EXPECT_EQ(svg.find("lost"), std::string::npos);
}

TEST_F(GanttTest, TicksFallAtRoundTimesUnderTheAxisTitle) {
  struct Case {
    double span;
    std::vector<std::string> ticks;
  };
  // The expected steps are 5, 0.2, 0.1 and 50 s, each 1, 2 or 5 times a power of ten. A tick falls
  // on the end of the axis only when the span is a multiple of the step: 1 s has one, while 16 s
  // stops at 15.
  const std::vector<Case> cases = {
      {16, {"0 s", "5 s", "10 s", "15 s"}},
      {1, {"0 s", "0.2 s", "0.4 s", "0.6 s", "0.8 s", "1 s"}},
      {0.37, {"0 s", "0.1 s", "0.2 s", "0.3 s"}},
      {120, {"0 s", "50 s", "100 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    // A single run from 0 makes the axis exactly as long as the case's span.
    const std::vector<Element> elements = parse(write({{L"Robot", {{0, c.span, L"Run"}}}}));
    std::vector<std::string> ticks;
    for (const Element& tick : ofClass(elements, "tick")) ticks.push_back(tick.content);
    EXPECT_EQ(ticks, c.ticks);
    ASSERT_EQ(ofClass(elements, "axis-title").size(), 1u);
    EXPECT_EQ(ofClass(elements, "axis-title")[0].content, "Simulated time (s)");
  }
}

// A label goes inside its bar, in white, only where it fits; otherwise after the bar, or before it
// where the next bar leaves no room after. Each bar's tooltip gives its start and duration.
TEST_F(GanttTest, LabelsGoInsideOnlyWhereTheyFitAndTooltipsGiveTheTimes) {
  enum Place { Inside, After, Before };
  // The chart spans 6.25 + 3.75 = 10 s. Inspect is too short for its text but has free room from
  // 2.25 to 6 s, so its label goes after. Measure is as short, but Go starts right at its end, so
  // its label goes before.
  const std::string svg = write(
      {{L"Robot",
        {{0, 2, L"Weld"}, {2, 0.25, L"Inspect"}, {6, 0.25, L"Measure"}, {6.25, 3.75, L"Go"}}}});
  const std::vector<Element> elements = parse(svg);
  const std::vector<Element> bars = ofClass(elements, "bar");
  const std::vector<Element> labels = ofClass(elements, "label");
  ASSERT_EQ(bars.size(), 4u);
  ASSERT_EQ(labels.size(), 4u);
  const std::vector<Place> places = {Inside, After, Before, Inside};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(labels[i].content);
    const double left = bars[i].number("x");
    const double right = left + bars[i].number("width");
    const double x = labels[i].number("x");
    // With the anchor "start" the text runs to the right from x, with "end" it stops at x;
    // position and anchor together tell on which side of the bar the text lies.
    const std::string& anchor = labels[i].attributes.at("text-anchor");
    switch (places[i]) {
      case Inside:
        EXPECT_TRUE(x > left && x < right && anchor == "start");
        break;
      case After:
        EXPECT_TRUE(x > right && anchor == "start");
        break;
      case Before:
        EXPECT_TRUE(x < left && anchor == "end");
        break;
    }
    // Compares two truth values, so white outside a bar fails just as another colour inside does.
    EXPECT_EQ(labels[i].attributes.at("fill") == "white", places[i] == Inside);
  }
  // Looked up in the raw output because parse() keeps only rect and text elements.
  EXPECT_NE(svg.find("<title>Weld: starts at 0 s, lasts 2 s</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>Measure: starts at 6 s, lasts 0.25 s</title>"), std::string::npos);
}

TEST_F(GanttTest, WithoutRowsTheChartIsAnEmptyAxis) {
  const std::string svg = write({});
  EXPECT_TRUE(ofClass(parse(svg), "bar").empty());
  // With no run to set a time span, the axis still has layout.ticks intervals, and so one tick
  // more than that.
  EXPECT_EQ(ofClass(parse(svg), "tick").size(), std::size_t(layout.ticks + 1));
  // The closing tag and its newline are seven characters.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
