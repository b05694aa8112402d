// The scene graphs a host would pick instead, moved and read like our trees in the same binary:
// Ogre's scene nodes (world transforms cached on each node and brought up to date by the root's
// update) and OpenSceneGraph's transforms (world matrices worked out by a visitor). Each peer is
// built only when its development package was found.
#include <malloc.h>

#include <cstddef>
#include <vector>

#include "spatial_shapes.h"

#ifdef KEL_BENCH_OGRE
#include <OgreLogManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#endif
#ifdef KEL_BENCH_OSG
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>
#endif

namespace {

using namespace spatial_bench;

#ifdef KEL_BENCH_OGRE
// One scene manager for the process, without a render system and without a log file; it lives
// until the process ends.
Ogre::SceneManager& ogreScene() {
  static Ogre::SceneManager* const scene = [] {
    auto* logs = new Ogre::LogManager();
    logs->createLog("bench", true, false, true)->setLogDetail(Ogre::LL_LOW);
    auto* root = new Ogre::Root("", "", "");
    return root->createSceneManager();
  }();
  return *scene;
}

void setOgreLocation(Ogre::SceneNode& node, const Xform& X_PE) {
  const auto q = X_PE.getQtn();
  const auto p = X_PE.getPosition();
  node.setOrientation(
      Ogre::Quaternion(Ogre::Real(q.w()), Ogre::Real(q.x()), Ogre::Real(q.y()), Ogre::Real(q.z())));
  node.setPosition(Ogre::Vector3(Ogre::Real(p[0]), Ogre::Real(p[1]), Ogre::Real(p[2])));
}

// Ogre's nodes: move the root, update it (which updates every node below that has moved) and
// read every node's derived position.
void ogreMoveAndRead(benchmark::State& state, Shape shape) {
  Ogre::SceneManager& scene = ogreScene();
  const std::vector<int> parents = parentsOf(shape);
  std::vector<Ogre::SceneNode*> nodes;
  nodes.reserve(parents.size());
  const std::size_t before = mallinfo2().uordblks;
  for (std::size_t i = 0; i < parents.size(); ++i) {
    Ogre::SceneNode* parent = parents[i] >= 0 ? nodes[parents[i]] : scene.getRootSceneNode();
    Ogre::SceneNode* node = parent->createChildSceneNode();
    setOgreLocation(*node, relativeOf(int(i)));
    nodes.push_back(node);
  }
  const std::size_t bytes = (mallinfo2().uordblks - before) / nodes.size();
  nodes.front()->_update(true, false);
  double angle = 0;
  for (auto _ : state) {
    setOgreLocation(*nodes.front(), nextRootLocation(angle));
    nodes.front()->_update(true, false);
    double sum = 0;
    for (const Ogre::SceneNode* node : nodes) sum += node->_getDerivedPosition().x;
    benchmark::DoNotOptimize(sum);
  }
  perNode(state, nodes.size());
  state.counters["bytes_per_entity"] = double(bytes);
  scene.getRootSceneNode()->removeAndDestroyAllChildren();
}

BENCHMARK_CAPTURE(ogreMoveAndRead, chain_1000, Chain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ogreMoveAndRead, star_100k, Star)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ogreMoveAndRead, balanced4_100k, Balanced)->Unit(benchmark::kMillisecond);
#endif

#ifdef KEL_BENCH_OSG
osg::Matrixd osgMatrixOf(const Xform& X_PE) {
  const auto q = X_PE.getQtn();
  const auto p = X_PE.getPosition();
  osg::Matrixd matrix;
  matrix.makeRotate(osg::Quat(q.x(), q.y(), q.z(), q.w()));
  matrix.setTrans(p[0], p[1], p[2]);
  return matrix;
}

// Works out every transform's world matrix, in visiting order.
class WorldMatrixVisitor : public osg::NodeVisitor {
 public:
  WorldMatrixVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  using osg::NodeVisitor::apply;
  void apply(osg::Transform& transform) override {
    const osg::Matrixd outer = current_;
    transform.computeLocalToWorldMatrix(current_, this);
    worlds.push_back(current_);
    traverse(transform);
    current_ = outer;
  }
  std::vector<osg::Matrixd> worlds;

 private:
  osg::Matrixd current_;
};

// OpenSceneGraph keeps no world matrices: move the root, run the visitor and read its output.
void osgMoveAndRead(benchmark::State& state, Shape shape) {
  const std::vector<int> parents = parentsOf(shape);
  std::vector<osg::MatrixTransform*> nodes;
  nodes.reserve(parents.size());
  const std::size_t before = mallinfo2().uordblks;
  osg::ref_ptr<osg::MatrixTransform> root;
  for (std::size_t i = 0; i < parents.size(); ++i) {
    osg::ref_ptr<osg::MatrixTransform> node =
        new osg::MatrixTransform(osgMatrixOf(relativeOf(int(i))));
    if (parents[i] >= 0) {
      nodes[parents[i]]->addChild(node);
    } else {
      root = node;
    }
    nodes.push_back(node.get());
  }
  const std::size_t bytes = (mallinfo2().uordblks - before) / nodes.size();
  WorldMatrixVisitor visitor;
  visitor.worlds.reserve(nodes.size());
  double angle = 0;
  for (auto _ : state) {
    root->setMatrix(osgMatrixOf(nextRootLocation(angle)));
    visitor.worlds.clear();
    root->accept(visitor);
    double sum = 0;
    for (const osg::Matrixd& world : visitor.worlds) sum += world.getTrans().x();
    benchmark::DoNotOptimize(sum);
  }
  perNode(state, nodes.size());
  state.counters["bytes_per_entity"] = double(bytes);
}

BENCHMARK_CAPTURE(osgMoveAndRead, chain_1000, Chain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(osgMoveAndRead, star_100k, Star)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(osgMoveAndRead, balanced4_100k, Balanced)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
