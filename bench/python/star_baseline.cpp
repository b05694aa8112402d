// The C++ half of the Python benchmark, loaded into the same process: the star the Python half
// builds, built and timed the same way in C++.
#include <pybind11/pybind11.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "kelworld.h"

namespace {

namespace py = pybind11;
using Xform = KelBasicXform3D<double>;
using Body = KelSharedHandle<KelBasicBody3D>;
using Clock = std::chrono::steady_clock;

// A floor, a root on it and `leaves` bodies on the root, leaf i at (i, 0, 0).
class Star {
 public:
  explicit Star(int leaves) : world_(KelBasicWorld::create(L"C++ star")) {
    KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
        ->addEntity(world_);
    Body floor = KelBasicBody3D::create(L"Floor");
    world_->addEntity(floor);
    root_ = KelBasicBody3D::create(L"Root");
    floor->addBody(root_, Xform(), Xform());
    for (int i = 0; i < leaves; ++i) {
      Body leaf = KelBasicBody3D::create(L"Leaf " + std::to_wstring(i));
      root_->addBody(leaf, Xform(KelBasicVector3D<double>(i, 0, 0)), Xform());
      leaves_.push_back(leaf);
    }
    floor->notifySubscribers();
    for (const Body& leaf : leaves_) leaf->notifySubscribers();
    root_->notifySubscribers();
    buffer_.resize(16 * leaves_.size());
  }
  Star(const Star&) = delete;
  Star& operator=(const Star&) = delete;
  ~Star() { KelBasicWorld::destroy(world_); }

  // Seconds per round: the root moves (one transaction), then every leaf's base location is
  // written into one buffer.
  double moveAndRead(int rounds) {
    const py::gil_scoped_release release;
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
      const Xform X_WR = kelpy::readMatrix(round % 2 == 0 ? kMoved : kHome);
      {
        const KelTransaction transaction;
        if (root_->setBaseLocation(X_WR) != KelBasicEntity::RequestAccepted) {
          throw std::runtime_error("the star's root did not move");
        }
      }
      double* out = buffer_.data();
      for (const Body& leaf : leaves_) {
        kelpy::writeMatrix(leaf->getBaseLocation(), out);
        out += 16;
      }
    }
    return seconds(start) / rounds;
  }

  // Seconds per call: one leaf's base location copied out.
  double readOne(int calls) {
    const Clock::time_point start = Clock::now();
    const Body& leaf = leaves_.back();
    for (int call = 0; call < calls; ++call) {
      kelpy::writeMatrix(leaf->getBaseLocation(), buffer_.data());
      asm volatile("" : : "r"(buffer_.data()) : "memory");
    }
    return seconds(start) / calls;
  }

 private:
  static double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  static constexpr double kMoved[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1};
  static constexpr double kHome[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  KelSharedHandle<KelBasicWorld> world_;
  Body root_;
  std::vector<Body> leaves_;
  std::vector<double> buffer_;
};

}  // namespace

PYBIND11_MODULE(_kelbench, m) {
  py::class_<Star>(m, "Star")
      .def(py::init<int>(), py::arg("leaves"))
      .def("move_and_read", &Star::moveAndRead, py::arg("rounds"))
      .def("read_one", &Star::readOne, py::arg("calls"));
}
