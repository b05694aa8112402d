// Symbol lookup by path and name, and IO writes by name with the changed list read back, each
// against a plain baseline in the same binary:
// - a world of 10,000 entities (1,000 devices of 10 entities each), where a device's symbol table
//   finds "arm/joint.angle" (a double, read and written back as the table does), against a hash
//   map from the full path to the value; time per lookup;
// - a device with 1,000 IOs, each written by name through KelIOExt, then both changed lists read
//   and emptied, against a hash map from name to value and a vector of changed names; time per IO.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "KelBasicEntity.h"
#include "KelBasicIO.h"
#include "KelBasicWorld.h"
#include "KelIOExt.h"
#include "KelSymbol.h"
#include "KelWDMSymbolTable.h"

namespace {

constexpr int kDevices = 1000;
constexpr int kIOs = 1000;
const std::wstring kSymbolPath = L"arm/joint.angle";

void perItem(benchmark::State& state, int itemsPerIteration, const char* counter) {
  const double items = double(state.iterations()) * itemsPerIteration;
  state.SetItemsProcessed(int64_t(items));
  state.counters[counter] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The values the symbols reach: one joint angle per device.
struct Joint {
  double angle = 0.0;
  double other = 0.0;
  void setAngle(const double& value) { angle = value; }
  double getAngle() { return angle; }
  void setOther(const double& value) { other = value; }
  double getOther() { return other; }
};

using Entity = KelSharedHandle<KelBasicEntity>;

Entity child(const Entity& parent, const std::wstring& name) {
  Entity entity = KelBasicEntity::create(name);
  parent->addLogicalChild(entity);
  return entity;
}

// A device of ten entities: base, link and cable beside the arm, whose children are shoulder,
// elbow, wrist, joint and flange; the joint carries three symbols, angle the last.
Entity buildDevice(const KelSharedHandle<KelBasicWorld>& world, int index, Joint& joint) {
  Entity device = KelBasicEntity::create(L"Device " + std::to_wstring(index));
  world->addEntity(device);
  for (const wchar_t* name : {L"base", L"link", L"cable"}) child(device, name);
  const Entity arm = child(device, L"arm");
  for (const wchar_t* name : {L"shoulder", L"elbow", L"wrist"}) child(arm, name);
  const Entity jointEntity = child(arm, L"joint");
  child(arm, L"flange");
  for (const wchar_t* name : {L"speed", L"torque"}) {
    jointEntity->addSymbol(
        new KelSymbol<double>(name, KelFunctor1<double>(&joint, &Joint::setOther),
                              KelFunctor0wRet<double>(&joint, &Joint::getOther)));
  }
  jointEntity->addSymbol(new KelSymbol<double>(L"angle",
                                               KelFunctor1<double>(&joint, &Joint::setAngle),
                                               KelFunctor0wRet<double>(&joint, &Joint::getAngle)));
  return device;
}

void BM_SymbolLookupByPath(benchmark::State& state) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Cell");
  std::vector<Joint> joints(kDevices);
  std::vector<Entity> devices;
  for (int i = 0; i < kDevices; ++i) devices.push_back(buildDevice(world, i, joints[i]));
  KelWDMSymbolTable table;
  std::size_t next = 0;
  for (auto _ : state) {
    table.setEntity(devices[next]);
    KelSymbol<double> symbol;
    table.getSymbol(symbol, kSymbolPath, L'/', L'.');
    benchmark::DoNotOptimize(symbol.getSymbolType());
    if (++next == devices.size()) next = 0;
  }
  perItem(state, 1, "per_lookup");
  KelBasicWorld::destroy(world);
}
BENCHMARK(BM_SymbolLookupByPath);

void BM_SymbolLookupBaseline(benchmark::State& state) {
  std::vector<Joint> joints(kDevices);
  std::unordered_map<std::wstring, double*> values;
  std::vector<std::wstring> paths;
  for (int i = 0; i < kDevices; ++i) {
    paths.push_back(L"Device " + std::to_wstring(i) + L"/" + kSymbolPath);
    values.emplace(paths.back(), &joints[i].angle);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    double* value = values.find(paths[next])->second;
    *value = *value;  // the read and write-back the table does
    benchmark::DoNotOptimize(value);
    if (++next == paths.size()) next = 0;
  }
  perItem(state, 1, "per_lookup");
}
BENCHMARK(BM_SymbolLookupBaseline);

std::wstring ioName(int i) {
  return L"Signal " + std::to_wstring(i);
}

void BM_IOSetValueByName(benchmark::State& state) {
  Entity device = KelBasicEntity::create(L"Device");
  KelSharedHandle<KelIOExt> ext = KelIOExt::create(device);
  std::vector<std::wstring> names;
  for (int i = 0; i < kIOs; ++i) {
    names.push_back(ioName(i));
    KelSharedHandle<KelBasicIO> io = KelBasicIO::create(names.back());
    io->setType(static_cast<KelBasicIO::IOType>(0x500000));
    ext->addIO(io, nullptr);
  }
  KelSharedList<KelBasicIO> changed;
  std::int32_t value = 0;
  for (auto _ : state) {
    ++value;
    for (const std::wstring& name : names) ext->setValue(name, &value);
    ext->getChangedIOs(changed);
    ext->resetChangedIOs();
    ext->getAlternateChangedIOs(changed, true);
    benchmark::DoNotOptimize(changed.size());
  }
  perItem(state, kIOs, "per_io");
  ext->destroyWDMIOs();
  KelBasicEntity::destroy(device);
}
BENCHMARK(BM_IOSetValueByName);

void BM_IOSetValueBaseline(benchmark::State& state) {
  std::unordered_map<std::wstring, std::int32_t> values;
  std::vector<std::wstring> names;
  for (int i = 0; i < kIOs; ++i) {
    names.push_back(ioName(i));
    values.emplace(names.back(), 0);
  }
  std::vector<const std::wstring*> changedNames;
  std::vector<const std::wstring*> alternateNames;
  std::vector<const std::wstring*> copy;
  std::int32_t value = 0;
  for (auto _ : state) {
    ++value;
    for (const std::wstring& name : names) {
      const auto found = values.find(name);
      if (found == values.end()) continue;
      found->second = value;
      changedNames.push_back(&found->first);
      alternateNames.push_back(&found->first);
    }
    copy = changedNames;
    changedNames.clear();
    copy = alternateNames;
    alternateNames.clear();
    benchmark::DoNotOptimize(copy.size());
  }
  perItem(state, kIOs, "per_io");
}
BENCHMARK(BM_IOSetValueBaseline);

}  // namespace
