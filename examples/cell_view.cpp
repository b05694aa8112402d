// The demo's view of the cell: the line's stations get shapes of their size, the recorder follows
// the whole cell while the line runs, and the page goes to cell.html.
#include "cell_view.h"

#include <fstream>
#include <map>

#include "KelDisplayShapeExt.h"
#include "KelViewExporter.h"

namespace {

struct ShapeOf {
  const wchar_t* name;
  KelDisplayShapeExt::Kind kind;
  Vector size;    // edge lengths; a cylinder's diameter and length
  Vector centre;  // in the entity's frame
};

// Shapes by own name: what the line's entities look like, each centred where it sits on its
// entity's frame (the picker's column stands on its origin, the arm reaches out along x).
const ShapeOf kShapes[] = {
    {L"Carrier", KelDisplayShapeExt::Box, Vector(1.4, 0.6, 0.08), Vector(0.0, 0.0, 0.0)},
    {L"Pallet 1", KelDisplayShapeExt::Box, Vector(0.5, 0.5, 0.04), Vector(0.0, 0.0, 0.0)},
    {L"Pallet 2", KelDisplayShapeExt::Box, Vector(0.5, 0.5, 0.04), Vector(0.0, 0.0, 0.0)},
    {L"Housing 1", KelDisplayShapeExt::Box, Vector(0.3, 0.3, 0.16), Vector(0.0, 0.0, 0.0)},
    {L"Housing 2", KelDisplayShapeExt::Box, Vector(0.3, 0.3, 0.16), Vector(0.0, 0.0, 0.0)},
    {L"Picker", KelDisplayShapeExt::Cylinder, Vector(0.4, 0.4, 1.0), Vector(0.0, 0.0, 0.5)},
    {L"Arm", KelDisplayShapeExt::Box, Vector(1.3, 0.16, 0.16), Vector(0.6, 0.0, 0.0)},
    {L"Gripper", KelDisplayShapeExt::Cylinder, Vector(0.12, 0.12, 0.3), Vector(0.0, 0.0, 0.15)},
    {L"Arm Camera", KelDisplayShapeExt::Sphere, Vector(0.14, 0.14, 0.14), Vector(0.0, 0.0, 0.0)},
    {L"Fixture", KelDisplayShapeExt::Box, Vector(1.4, 0.5, 0.06), Vector(0.4, 0.0, -0.05)},
    {L"Clamp 1", KelDisplayShapeExt::Box, Vector(0.1, 0.4, 0.12), Vector(0.0, 0.0, 0.0)},
    {L"Clamp 2", KelDisplayShapeExt::Box, Vector(0.1, 0.4, 0.12), Vector(0.0, 0.0, 0.0)},
};

void giveShapes(const KelTimeline& timeline) {
  std::map<std::wstring, const ShapeOf*> byName;
  for (const ShapeOf& shape : kShapes) byName.emplace(shape.name, &shape);
  for (const KelTimeline::Track& track : timeline.tracks) {
    const Entity3D entity(track.entity, KelWriteLock);
    const auto found = byName.find(entity->getEntityName());
    if (found == byName.end()) continue;
    const ShapeOf& shape = *found->second;
    const auto ext = KelDisplayShapeExt::of(entity);
    if (shape.kind == KelDisplayShapeExt::Box) ext->setBox(shape.size);
    if (shape.kind == KelDisplayShapeExt::Cylinder)
      ext->setCylinder(shape.size[0] / 2, shape.size[2]);
    if (shape.kind == KelDisplayShapeExt::Sphere) ext->setSphere(shape.size[0] / 2);
    ext->setCentre(shape.centre);
  }
}

}  // namespace

CellView::CellView(const World& cell) : recorder_(cell) {
  giveShapes(recorder_.getTimeline());
}

void CellView::write(const std::function<std::wstring(MoxBaseUnknown*)>& operationLabel) const {
  heading("The cell in 3D, over simulated time");
  const KelTimeline timeline = recorder_.getTimeline();
  KelViewExportOptions options;
  options.title = L"The cell";
  options.operationLabel = operationLabel;
  KelWriteViewHtml("cell.html", timeline, options);
  std::printf("  recorded %zu entities, %zu samples; wrote cell.html (open it in a browser)\n",
              recorder_.getEntityCount(), recorder_.getSampleCount());

  // Five times spread over the recording, each at a recorded time.
  const std::vector<KelSimTime> times = timeline.times();
  std::ofstream check("cell-view-check.json");
  check.precision(17);
  check << "{\"times\":[";
  for (int k = 0; k < 5; ++k) {
    const KelSimTime t = times[(times.size() - 1) * std::size_t(k) / 4];
    check << (k ? "," : "") << "{\"time\":" << t.seconds() << ",\"positions\":[";
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
      KelTimelineSample sample;
      recorder_.getSample(timeline.tracks[i].entity, t, sample);
      const Vector p = sample.X_WE.getPosition();
      check << (i ? "," : "") << "[" << p[0] << "," << p[1] << "," << p[2] << "]";
    }
    check << "]}";
  }
  check << "]}\n";
}
