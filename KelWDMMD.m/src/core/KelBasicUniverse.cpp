// The single universe above all worlds, and the walk of a stored full name down from it.
#include "KelBasicUniverse.h"

#include <mutex>

KEL_DEFINE_CLASS(KelBasicUniverse, KelBasicEntity, "e62741c2-0708-11d3-9dbc-0800690a1e92");

namespace {
std::once_flag universeCreated;
}  // namespace

KelBasicUniverse::KelBasicUniverse() = default;

KelBasicUniverse::KelBasicUniverse(const KelBasicUniverse& other, CopyMode mode)
    : KelBasicEntity(other, mode) {}

KelBasicUniverse::~KelBasicUniverse() = default;

KelSharedHandle<KelBasicUniverse> KelBasicUniverse::getUniverse() {
  // Threads calling first at once wait for the one that makes it.
  std::call_once(universeCreated, [] { hSingleUniverse = create(L"Universe"); });
  return hSingleUniverse;
}

void KelBasicUniverse::addEntity(const KelSharedHandle<KelBasicEntity>& entity) {
  addLogicalChild(entity);
}

KelSharedHandle<KelBasicEntity> KelBasicUniverse::findEntity(const std::wstring& fullName) {
  const std::size_t first = fullName.find(NameSeparator);
  KelSharedHandle<KelBasicEntity> current;
  if (fullName.substr(0, first) != getEntityName(BaseName)) return current;
  current = KelSharedHandle<KelBasicEntity>(this);
  for (std::size_t begin = first; begin != std::wstring::npos;) {
    const std::size_t end = fullName.find(NameSeparator, begin + 1);
    const std::wstring component = fullName.substr(begin + 1, end - begin - 1);
    const KelSharedHandle<KelBasicEntity> locked(current, KelWriteLock);
    current =
        component.empty() ? KelSharedHandle<KelBasicEntity>() : locked->getLogicalChild(component);
    if (!current) return current;
    begin = end;
  }
  return current;
}
