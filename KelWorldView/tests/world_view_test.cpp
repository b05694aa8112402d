// The view library: display shapes, the timeline recorder and the page exporter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelDisplayShapeExt.h"
#include "KelSystem/KelException.h"
#include "KelTimelineRecorder.h"
#include "KelViewExporter.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;
using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

// A pure translation: only the position is set on a default transform.
Xform at(double x, double y, double z) {
  Xform X;
  X.setPosition(Vector(x, y, z));
  return X;
}

// A world with a floor carrying a body with a frame, and a path of two tag points.
class Cell : public ::testing::Test {
 protected:
  // Each test starts at 0 s with the body at x = 1, and the expected samples below count on both.
  // The six entities under the world are the floor, the body, its frame, the path and the two tag
  // points.
  void SetUp() override {
    world = KelBasicWorld::create(L"W");
    KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
        ->addEntity(world);
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    body = KelBasicBody3D::create(L"Body");
    floor->addBody(body, at(1, 0, 0), Xform());
    frame = KelBasicFrame3D::create(L"Tool");
    body->addFrame(frame);
    path = KelBasicPath3D::create(L"Track");
    floor->addPath(path);
    for (int i = 0; i < 2; ++i) {
      auto point = KelBasicTagPoint3D::create(L"P" + std::to_wstring(i));
      Xform X_TP = at(i, 0, 0);
      EXPECT_NE(point->setTagPointLocation(X_TP), KelBasicEntity::RequestRejected);
      path->addTagPoint(point);
    }
    floor->notifySubscribers();
    world->setSimulationTime(KelSimTime(0.0));
  }
  // Destroys whatever world holds at that moment, so a test that destroys the world itself must
  // put another one in its place.
  void TearDown() override { KelBasicWorld::destroy(world); }

  // One host step: the time, then the changes inside a transaction.
  void step(double t, const KelSharedHandle<KelBasicEntity3D>& moved, const Xform& X_WE) {
    // The time goes first so that the change is recorded at t. The transaction ends with the
    // function, so a test can read the recorded sample right after the call.
    world->setSimulationTime(KelSimTime(t));
    const KelTransaction transaction;
    EXPECT_NE(moved->setBaseLocation(X_WE), KelBasicEntity::RequestRejected);
  }

  // Gives 0 both for an entity that is not tracked and for a track without samples.
  static std::size_t samplesOf(const KelTimeline& timeline,
                               const KelSharedHandle<KelBasicEntity3D>& entity) {
    for (const KelTimeline::Track& track : timeline.tracks) {
      if (track.entity == entity) return track.samples.size();
    }
    return 0;
  }

  KelSharedHandle<KelBasicWorld> world;
  Body floor, body;
  KelSharedHandle<KelBasicFrame3D> frame;
  KelSharedHandle<KelBasicPath3D> path;
};

TEST(DisplayShape, SettersRefuseBadSizesAndKeepTheShape) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Body body = KelBasicBody3D::create(L"B");
  auto shape = KelDisplayShapeExt::of(body);
  // The state that each refused call must leave alone: a radius of 0.5 is stored as the size (1,
  // 1, 1), the edges of the box around the sphere.
  shape->setSphere(0.5);
  const struct {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      {"zero edge", [&] { shape->setBox(Vector(1, 0, 1)); }},
      {"negative edge", [&] { shape->setBox(Vector(1, 1, -1)); }},
      {"NaN edge", [&] { shape->setBox(Vector(nan, 1, 1)); }},
      {"infinite radius", [&] { shape->setCylinder(inf, 1); }},
      {"zero length", [&] { shape->setCylinder(1, 0); }},
      {"negative radius", [&] { shape->setSphere(-1); }},
      {"no mesh extension", [&] { shape->setMesh("part.step"); }},
      {"empty mesh path", [&] { shape->setMesh(""); }},
      {"zero mesh scale", [&] { shape->setMesh("part.stl", 0); }},
      {"NaN centre", [&] { shape->setCentre(Vector(0, nan, 0)); }},
  };
  // The shape is not reset between the rows, so a call that changed something before it threw
  // would show here and in the rows after it.
  for (const auto& c : refused) {
    EXPECT_THROW(c.call(), KelEInvalidArgument) << c.what;
    EXPECT_EQ(shape->getKind(), KelDisplayShapeExt::Sphere) << c.what;
    EXPECT_EQ(shape->getSize(), Vector(1, 1, 1)) << c.what;
    EXPECT_EQ(shape->getCentre(), Vector()) << c.what;
  }
  // The extension of a mesh file is accepted in upper case too, and the path is kept as it was
  // given.
  shape->setMesh("Part.OBJ", 2);
  EXPECT_EQ(shape->getKind(), KelDisplayShapeExt::Mesh);
  EXPECT_EQ(shape->getMeshPath(), "Part.OBJ");
  // The radius 0.25 gives 2 * 0.25 = 0.5 for the first two edges, and the length 2 is the third.
  // Changing to another kind also clears the mesh path.
  shape->setCylinder(0.25, 2);
  EXPECT_EQ(shape->getSize(), Vector(0.5, 0.5, 2));
  EXPECT_EQ(shape->getMeshPath(), "");
  // A second of() returns the extension the body already has, while find() gives an empty handle
  // when there is none. An empty entity gives an empty shape instead of an exception.
  EXPECT_EQ(KelDisplayShapeExt::of(body), shape);
  EXPECT_FALSE(KelDisplayShapeExt::find(KelBasicBody3D::create(L"Other")));
  EXPECT_FALSE(KelDisplayShapeExt::of(KelSharedHandle<KelBasicEntity3D>()));
  KelBasicBody3D::destroy(body);
}

TEST(TimelineRecorder, RefusesAnEmptyRootAndRecordsOneOutsideAWorld) {
  EXPECT_THROW(KelTimelineRecorder(KelSharedHandle<KelBasicEntity>()), KelEInvalidArgument);
  KelSharedHandle<KelBasicFrame3D> loose = KelBasicFrame3D::create(L"Loose");
  {
    // The inner blocks fix the order: the transaction ends before the sample is read, and the
    // recorder is gone before the frame is destroyed.
    const KelTimelineRecorder recorder(loose);
    {
      const KelTransaction move;
      EXPECT_NE(loose->setBaseLocation(at(1, 2, 3)), KelBasicEntity::RequestRejected);
    }
    KelTimelineSample sample;
    ASSERT_TRUE(recorder.getSample(loose, KelSimTime(-1.0), sample));  // no world: -1 s
    EXPECT_EQ(sample.X_WE.getPosition(), Vector(1, 2, 3));
    // The sample taken at the start and the one from the move both lie at -1 s, so the later one
    // replaces the first and the count stays 1.
    EXPECT_EQ(recorder.getSampleCount(), 1u);
  }
  KelBasicFrame3D::destroy(loose);
}

TEST_F(Cell, TracksEveryThreeDEntityOfTheSubtreeParentsFirst) {
  const KelTimelineRecorder recorder(world);
  const KelTimeline timeline = recorder.getTimeline();
  ASSERT_EQ(timeline.tracks.size(), 6u);  // floor, body, tool, track, two tag points
  for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
    const KelSharedHandle<KelBasicEntity3D> parent = timeline.tracks[i].entity->getSpatialParent();
    // Looks for the parent from position i onward, where it must not appear. A parent that is not
    // tracked, like the world, passes, and an entity without one skips the loop.
    for (std::size_t j = i; parent && j < timeline.tracks.size(); ++j) {
      EXPECT_NE(timeline.tracks[j].entity, parent) << "a child before its parent";
    }
    // Nothing has moved yet: creating the recorder alone takes one sample of each entity.
    EXPECT_EQ(timeline.tracks[i].samples.size(), 1u);
  }
  // A recorder can start at any entity of the tree; here it takes the body itself and its frame.
  const KelTimelineRecorder ofBody(body);
  EXPECT_EQ(ofBody.getEntityCount(), 2u);
}

// The body goes from x = 1 to 2 at 1 s, stays there at 2 s, and ends at 4 after two changes at 3
// s. That leaves three samples for four changes.
TEST_F(Cell, KeepsOnlyChangesOneSamplePerTime) {
  const KelTimelineRecorder recorder(world);
  step(1, body, at(2, 0, 0));
  step(2, body, at(2, 0, 0));  // the same place: nothing new
  step(3, body, at(3, 0, 0));
  {
    const KelTransaction again;  // a second change at 3 s replaces the first
    EXPECT_NE(body->setBaseLocation(at(4, 0, 0)), KelBasicEntity::RequestRejected);
  }
  const KelTimeline timeline = recorder.getTimeline();
  EXPECT_EQ(samplesOf(timeline, body), 3u);   // 0 s, 1 s, 3 s
  EXPECT_EQ(samplesOf(timeline, frame), 3u);  // carried along
  EXPECT_EQ(samplesOf(timeline, path), 1u);   // never moved
  // A sample holds until the next one: 1.5 s and 2 s both give the value of 1 s, and 99 s gives
  // the last. Before the first sample, at -0.5 s, nothing is found. At 3 s the x is 4, from the
  // second change, not 3 from the first.
  const struct {
    double time;
    bool found;
    double x;
  } cases[] = {{-0.5, false, 0}, {0, true, 1}, {1.5, true, 2},
               {2, true, 2},     {3, true, 4}, {99, true, 4}};
  for (const auto& c : cases) {
    KelTimelineSample sample;
    ASSERT_EQ(recorder.getSample(body, KelSimTime(c.time), sample), c.found) << c.time;
    if (c.found) {
      EXPECT_EQ(sample.X_WE.getPosition()[0], c.x) << c.time;
    }
  }
  KelTimelineSample sample;
  // An entity the recorder does not track gives false, even at a time for which other entities
  // have samples.
  EXPECT_FALSE(recorder.getSample(KelBasicBody3D::create(L"Stranger"), KelSimTime(1), sample));
}

// Turns and moves, back to an earlier rotation, and a turn replaced at the same time: every
// recorded location is exactly the one the entity and its frame ended each time with.
TEST_F(Cell, RecordsTurnsExactly) {
  const KelTimelineRecorder recorder(world);
  using Qtn = KelBasicQtn3D<double>;
  const Vector z(0, 0, 1);
  // The steps change rotation and position separately and together, so that a recorder that stored
  // only one of them, or missed the return to no rotation, would fail.
  const Xform steps[] = {Xform(Qtn(z, 0.5), Vector(1, 0, 0)),  // turns where it stands
                         Xform(Qtn(z, 0.5), Vector(2, 1, 0)),  // moves, keeping the turn
                         Xform(Vector(3, 1, 0)),               // back to no rotation
                         Xform(Qtn(Vector(1, 0, 0), 1.0), Vector(3, 1, 0))};
  // Read back from the entities instead of taken from steps, as the comparison is exact and the
  // frame's location is derived from the body's.
  std::vector<std::pair<Xform, Xform>> ended;  // the body's and the frame's, per time
  for (int i = 0; i < 4; ++i) {
    step(i + 1, body, steps[i]);
    ended.emplace_back(body->getBaseLocation(), frame->getBaseLocation());
  }
  {
    const KelTransaction again;  // a second turn at 4 s replaces the first
    EXPECT_NE(body->setBaseLocation(Xform(Qtn(z, -1.0), Vector(3, 1, 0))),
              KelBasicEntity::RequestRejected);
  }
  // The pair noted for 4 s is out of date after the second turn, and the recorder must hold the
  // new one.
  ended.back() = {body->getBaseLocation(), frame->getBaseLocation()};
  for (int i = 0; i < 4; ++i) {
    KelTimelineSample ofBody, ofFrame;
    ASSERT_TRUE(recorder.getSample(body, KelSimTime(i + 1.0), ofBody));
    ASSERT_TRUE(recorder.getSample(frame, KelSimTime(i + 1.0), ofFrame));
    EXPECT_EQ(ofBody.X_WE, ended[i].first) << i + 1 << " s";
    EXPECT_EQ(ofFrame.X_WE, ended[i].second) << i + 1 << " s";
  }
  const KelTimeline timeline = recorder.getTimeline();
  for (const KelTimeline::Track& track : timeline.tracks) {
    if (track.entity != body) continue;
    ASSERT_EQ(track.samples.size(), 5u);  // 0 s and the four steps
    // Shifted by one because samples[0] is the start at 0 s.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(track.samples[i + 1].X_WE, ended[i].first);
  }
}

TEST_F(Cell, RecordsTheGraphicState) {
  const KelTimelineRecorder recorder(world);
  // The time is set directly instead of through step(), so that no location changes and only the
  // graphic state can cause a sample.
  world->setSimulationTime(KelSimTime(1.0));
  {
    const KelTransaction change;
    body->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  }
  world->setSimulationTime(KelSimTime(2.0));
  {
    const KelTransaction change;
    frame->setHighlight(Vector(1, 0, 0), 1);
  }
  KelTimelineSample sample;
  ASSERT_TRUE(recorder.getSample(body, KelSimTime(1.0), sample));
  EXPECT_EQ(sample.graphic.visibility, KelBasicEntity3D::Hidden);
  // The highlight is set at 2 s, so 1.5 s must still show the state from before it, and 2 s the
  // new one.
  ASSERT_TRUE(recorder.getSample(frame, KelSimTime(1.5), sample));
  EXPECT_EQ(sample.graphic.isHighlight, 0);
  ASSERT_TRUE(recorder.getSample(frame, KelSimTime(2.0), sample));
  EXPECT_EQ(sample.graphic.isHighlight, 1);
  EXPECT_EQ(sample.graphic.highlight, Vector(1, 0, 0));
}

TEST_F(Cell, RescanTracksEntitiesAddedLater) {
  KelTimelineRecorder recorder(world);
  Body late = KelBasicBody3D::create(L"Late");
  floor->addBody(late, at(0, 1, 0), Xform());
  floor->notifySubscribers();
  // The recorder does not pick up the new body by itself: the count stays 6 until rescan() is
  // called.
  EXPECT_EQ(recorder.getEntityCount(), 6u);
  recorder.rescan();
  recorder.rescan();  // a second rescan finds nothing new
  EXPECT_EQ(recorder.getEntityCount(), 7u);
  // Being counted is not enough: a change made after the rescan must reach the new track as well.
  step(1, late, at(0, 2, 0));
  KelTimelineSample sample;
  ASSERT_TRUE(recorder.getSample(late, KelSimTime(1), sample));
  EXPECT_EQ(sample.X_WE.getPosition()[1], 2);
}

TEST_F(Cell, OutlivesItsWorld) {
  KelTimelineRecorder recorder(world);
  step(1, body, at(5, 0, 0));
  // Destroys the world while the recorder is still attached to it. The recorder must keep its
  // tracks and, at the end of the test, be destroyed without its world.
  KelBasicWorld::destroy(world);
  EXPECT_EQ(recorder.getEntityCount(), 6u);
  world = KelBasicWorld::create(L"W2");  // for TearDown
}

TEST_F(Cell, ExportWritesOnePageWithTheTitleEscaped) {
  const KelTimelineRecorder recorder(world);
  step(1, body, at(2, 0, 0));
  KelViewExportOptions options;
  options.title = L"Cell <A&B>";
  std::ostringstream page;
  KelWriteViewHtml(page, recorder.getTimeline(), options);
  const std::string html = page.str();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // page begins with the doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<title>Cell &lt;A&amp;B&gt;</title>"), std::string::npos);
  // The raw title may not occur anywhere in the page. The payload's header does hold it unescaped,
  // but deflated and in base64.
  EXPECT_EQ(html.find("Cell <A&B>"), std::string::npos);
  EXPECT_NE(html.find("REVISION"), std::string::npos);  // three.js is in the page
  EXPECT_NE(html.find("id=\"kel-data\""), std::string::npos);
  // The folder does not exist, so the file cannot be opened, and the overload that takes a path
  // must report this as an exception.
  EXPECT_THROW(KelWriteViewHtml("/nonexistent-dir/cell.html", recorder.getTimeline()),
               KelERuntimeError);
}

// Mesh files: good ones export; a missing, truncated or malformed one fails the export before
// anything is written.
TEST_F(Cell, ExportReadsMeshFilesAndRefusesBadOnes) {
  // One folder per process: the lazy run of this program may run at the same time.
  const std::string dir = ::testing::TempDir() + "view-" + std::to_string(getpid()) + "-";
  // The temporary stream is closed at the end of its statement, so the file is complete before its
  // path is returned.
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    return dir + name;
  };
  // A binary STL with one triangle: 80 bytes of header, a 4-byte count and a 50-byte record, 134
  // bytes in all. Cut to 100 bytes below, it still announces one triangle but holds only 16 bytes
  // of it.
  std::string binary(80, ' ');
  const std::uint32_t one = 1;
  binary.append(reinterpret_cast<const char*>(&one), 4);
  binary.append(50, '\0');
  // The quad has a face of four corners and mixes index/texture pairs with -1, which counts back
  // from the last vertex. The bad index names vertex 3 where only two exist, and a file without
  // faces counts as unreadable too.
  const struct {
    std::string path;
    bool readable;
  } cases[] = {
      {file("text.stl",
            "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
            "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n"),
       true},
      {file("binary.stl", binary), true},
      {file("truncated.stl", binary.substr(0, 100)), false},
      {file("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1/1 2/2 3/3 -1\n"), true},
      {file("bad-index.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n"), false},
      {file("no-faces.obj", "v 0 0 0\n"), false},
      {dir + "missing.stl", false},
  };
  const KelTimelineRecorder recorder(world);
  for (const auto& c : cases) {
    // setMesh takes the path of a missing or malformed file without complaint, since it is the
    // export that reads it. Each row replaces the mesh of the row before on the same body.
    KelDisplayShapeExt::of(body)->setMesh(c.path);
    std::ostringstream page;
    if (c.readable) {
      EXPECT_NO_THROW(KelWriteViewHtml(page, recorder.getTimeline())) << c.path;
    } else {
      EXPECT_THROW(KelWriteViewHtml(page, recorder.getTimeline()), KelERuntimeError) << c.path;
      // The exception alone is not enough: no part of the page may have reached the stream.
      EXPECT_TRUE(page.str().empty()) << c.path;
    }
  }
}

}  // namespace
