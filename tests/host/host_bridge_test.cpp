// The host bridge: the host interfaces' identifiers and meta classes, and KelEWDMExt binding
// world entities to host objects per context. Host components are counted, so every test also
// checks that nothing leaks and nothing is freed while still bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelEWDMExt.h"
#include "KelIPerformingResource.h"
#include "KelIWDMBuild.h"
#include "KelIWDMBuildCustomPrd.h"
#include "KelIWDMExt.h"
#include "KelIWDMManager.h"

namespace {

// A host component that counts the live components of its test.
class HostComponent : public MoxBaseUnknown {
 public:
  // The counter is only pointed to, so it has to outlive the component.
  explicit HostComponent(int* alive) : alive_(alive) { ++*alive_; }
  ~HostComponent() override { --*alive_; }

 private:
  int* alive_;
};

// A second interface pointer of a component: an object of its own that stands for `owner`.
class HostComponentView : public HostComponent {
 public:
  HostComponentView(int* alive, MoxBaseUnknown* owner) : HostComponent(alive), owner_(owner) {}
  // Index 0 answers with the owner's implementation object, which is how the extension can tell
  // that this pointer and the owner are the same context.
  void* GetImpl(int which) override { return which == 0 ? owner_->GetImpl(0) : nullptr; }

 private:
  MoxBaseUnknown_var owner_;
};

// A component that stands for no implementation object: a null context.
class NullImplComponent : public HostComponent {
 public:
  using HostComponent::HostComponent;
  void* GetImpl(int) override { return nullptr; }
};

// The bridge extension, counted with the host components.
class CountedBridge : public KelEWDMExt {
 public:
  // Keeps a counter of its own because it does not derive from HostComponent. With it the fixture
  // starts at four live objects: the bridge and three components.
  explicit CountedBridge(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedBridge() override { --*alive_; }

 private:
  int* alive_;
};

using Entity = KelSharedHandle<KelBasicEntity>;

// Every test starts with an empty bridge, three components to serve as contexts and three
// entities. Binding a null entity to a context is how the tests unbind it.
class HostBridgeTest : public ::testing::Test {
 protected:
  // The references are dropped by hand because members are destroyed only after this body, too
  // late for the checks. With the bridge gone, each entity must be down to the fixture's own
  // handle. The loop goes over pointers, since copied handles would add to the counts.
  ~HostBridgeTest() override {
    bridge = nullptr;
    k1 = k2 = k3 = nullptr;
    EXPECT_EQ(alive, 0) << "a host component leaked";
    for (const Entity* entity : {&e1, &e2, &e3}) EXPECT_EQ((*entity)->getReferenceCount(), 1);
  }

  // The contexts and entities listed by GetWDMEntities, in its order.
  std::vector<std::pair<void*, Entity>> listed() {
    KelSharedList<KelBasicEntity> entities;
    MoxRawCollPV contexts;
    // Fills two parallel lists, the context at an index belonging to the entity at the same index.
    // An empty bridge gives one pair of nulls rather than no pair, as the tests below expect.
    bridge->GetWDMEntities(entities, contexts);
    EXPECT_EQ(static_cast<std::size_t>(contexts.Size()), entities.size());
    std::vector<std::pair<void*, Entity>> result;
    int index = 0;
    for (const Entity& entity : entities) result.emplace_back(contexts[index++], entity);
    return result;
  }

  // Declared before the objects that count in it, so it is set to zero before the first of them is
  // made and is still there when the last one goes.
  int alive = 0;
  KelIWDMExt_var bridge{new CountedBridge(&alive)};
  MoxBaseUnknown_var k1{new HostComponent(&alive)};
  MoxBaseUnknown_var k2{new HostComponent(&alive)};
  MoxBaseUnknown_var k3{new HostComponent(&alive)};
  Entity e1 = KelBasicEntity::create(L"E1");
  Entity e2 = KelBasicEntity::create(L"E2");
  Entity e3 = KelBasicEntity::create(L"E3");
};

TEST_F(HostBridgeTest, GettingABoundContextMakesItsEntityCurrent) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  // A null context asks for the current entity, here the one bound last.
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e2);
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1);
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e1);
  EXPECT_EQ(bridge->GetWDMEntity(k2.get()), e2);
  // A miss returns a null handle. The lookup before it was k2, so e2 has to be current still.
  EXPECT_TRUE(bridge->GetWDMEntity(k3.get()).isNull());
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e2) << "a miss leaves the current entity";
  EXPECT_TRUE(bridge->HasWDMEntity(nullptr));
  EXPECT_TRUE(bridge->HasWDMEntity(k1.get()));
  EXPECT_FALSE(bridge->HasWDMEntity(k3.get()));
}

TEST_F(HostBridgeTest, OneBindingAnswersOnlyForItsContext) {
  EXPECT_FALSE(bridge->HasWDMEntity(nullptr));
  EXPECT_FALSE(bridge->HasWDMEntity(k1.get()));
  EXPECT_TRUE(bridge->GetWDMEntity(nullptr).isNull());
  bridge->SetWDMEntity(e1, k1.get());
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1);
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e1);
  EXPECT_TRUE(bridge->HasWDMEntity(k1.get()));
  EXPECT_TRUE(bridge->GetWDMEntity(k2.get()).isNull());
  EXPECT_FALSE(bridge->HasWDMEntity(k2.get()));
  // With a single binding, binding its context again replaces the entity. Once two contexts are
  // bound this is different: see BindingAContextOfTheMapAgainKeepsItsEntity.
  bridge->SetWDMEntity(e3, k1.get());
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e3) << "one context bound again takes the new entity";
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{k1.get(), e3}}));
}

TEST_F(HostBridgeTest, RemovingOneOfTwoContextsGoesBackToTheSingleForm) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  // Down to one binding, the remaining entity becomes the current one, although e2 was current
  // before.
  bridge->SetWDMEntity(Entity(), k2.get());
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{k1.get(), e1}}));
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e1);
  EXPECT_TRUE(bridge->GetWDMEntity(k2.get()).isNull());
  EXPECT_FALSE(bridge->HasWDMEntity(k2.get()));
  bridge->SetWDMEntity(Entity(), k1.get());
  EXPECT_FALSE(bridge->HasWDMEntity(nullptr));
  // With nothing bound, the listing is the single pair of nulls.
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{nullptr, Entity()}}));
}

TEST_F(HostBridgeTest, RemovingAContextThatIsNotBoundKeepsTheOtherBindings) {
  bridge->SetWDMEntity(e1, k1.get());
  // With one binding, unbinding a foreign context leaves both the binding and the current entity
  // alone.
  bridge->SetWDMEntity(Entity(), k2.get());
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1);
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{k1.get(), e1}}));

  bridge->SetWDMEntity(e2, k2.get());
  // With two bindings, unbinding a foreign context still clears the current entity, while both
  // entries stay. HasWDMEntity(nullptr) therefore tells whether anything is bound, not whether an
  // entity is current.
  bridge->SetWDMEntity(Entity(), k3.get());
  EXPECT_TRUE(bridge->GetWDMEntity(nullptr).isNull()) << "unbinding empties the current entity";
  EXPECT_TRUE(bridge->HasWDMEntity(nullptr));
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1);
  EXPECT_EQ(bridge->GetWDMEntity(k2.get()), e2);
}

TEST_F(HostBridgeTest, BindingAContextOfTheMapAgainKeepsItsEntity) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  // The entry for k1 keeps e1 and only the current entity becomes e3. The next lookups make other
  // entities current, which drops the last reference the bridge had to e3.
  bridge->SetWDMEntity(e3, k1.get());
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e3) << "the entity set becomes current";
  EXPECT_EQ(bridge->GetWDMEntity(k2.get()), e2);
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1) << "the map entry stays as it was";
  EXPECT_EQ(e3->getReferenceCount(), 1) << "the entity no longer current is released";
}

TEST_F(HostBridgeTest, ANullContextChangesNothing) {
  MoxBaseUnknown_var noImpl(new NullImplComponent(&alive));
  // Runs once with a null pointer and once with a component whose GetImpl gives null; both must
  // behave alike. The cast gives the braced list a single element type. Each round tries no
  // binding, one and two, then unbinds everything so that the next round starts empty.
  for (MoxBaseUnknown* context : {static_cast<MoxBaseUnknown*>(nullptr), noImpl.get()}) {
    bridge->SetWDMEntity(e3, context);
    EXPECT_FALSE(bridge->HasWDMEntity(nullptr));
    bridge->SetWDMEntity(e1, k1.get());
    bridge->SetWDMEntity(e3, context);
    bridge->SetWDMEntity(Entity(), context);
    EXPECT_EQ(bridge->GetWDMEntity(nullptr), e1);
    bridge->SetWDMEntity(e2, k2.get());
    bridge->SetWDMEntity(e3, context);
    // Unlike a foreign context, a null one does not even clear the current entity, so e2 is still
    // current below.
    bridge->SetWDMEntity(Entity(), context);
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(bridge->GetWDMEntity(context), e2) << "a null context asks for the current entity";
    bridge->SetWDMEntity(Entity(), k1.get());
    bridge->SetWDMEntity(Entity(), k2.get());
  }
  // e3 was only ever offered with a null context, so the bridge may not have kept a reference to
  // it.
  EXPECT_EQ(e3->getReferenceCount(), 1);
}

TEST_F(HostBridgeTest, TwoInterfacePointersOfOneComponentAreOneContext) {
  MoxBaseUnknown_var view(new HostComponentView(&alive, k1.get()));
  bridge->SetWDMEntity(e1, k1.get());
  // The view is found through its owner's implementation object, here with a single binding and
  // below with two.
  EXPECT_EQ(bridge->GetWDMEntity(view.get()), e1);
  bridge->SetWDMEntity(e2, k2.get());
  EXPECT_EQ(bridge->GetWDMEntity(view.get()), e1);
  // Unbinding through the view removes the binding made through k1.
  bridge->SetWDMEntity(Entity(), view.get());
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{k2.get(), e2}}));
}

TEST_F(HostBridgeTest, ListsBindingsInTheOrderOfTheirImplementationObjects) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  bridge->SetWDMEntity(e3, k3.get());
  std::vector<std::pair<void*, Entity>> expected{{k1.get(), e1}, {k2.get(), e2}, {k3.get(), e3}};
  // The order is that of the addresses, which need not follow the order of creation. std::less
  // gives a total order even for pointers to unrelated objects, which the built-in comparison does
  // not promise.
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return std::less<void*>()(a.first, b.first); });
  EXPECT_EQ(listed(), expected);

  // Both lists start with one element, so they stay parallel and end at 1 + 3 = 4.
  KelSharedList<KelBasicEntity> entities{e3};
  MoxRawCollPV contexts;
  contexts.Append(nullptr);
  bridge->GetWDMEntities(entities, contexts);
  EXPECT_EQ(entities.size(), 4u) << "listing appends";
  EXPECT_EQ(contexts.Size(), 4);
}

TEST_F(HostBridgeTest, AContextMayGoBeforeItsBinding) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  bridge->SetWDMEntity(e3, k3.get());
  // Kept only to compare addresses; the component behind it is gone after the next line.
  void* gone = k2.get();
  k2 = nullptr;
  // The bridge, k1 and k3 are left: a binding does not keep its context alive. From here on the
  // bridge may only compare the stored pointer of k2 and never call through it, in lookups, in
  // listings and when bindings are removed or added.
  ASSERT_EQ(alive, 3);
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1);
  EXPECT_EQ(listed().size(), 3u);
  bridge->SetWDMEntity(Entity(), k3.get());
  bridge->SetWDMEntity(Entity(), k1.get());
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{gone, e2}}));
  EXPECT_EQ(bridge->GetWDMEntity(nullptr), e2);
  // Goes from one binding to two while the one already there belongs to the freed component.
  bridge->SetWDMEntity(e1, k1.get());
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(HostBridgeTest, BoundEntitiesAreCountedUntilUnbound) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  // One reference is the fixture's handle and one the bridge's.
  EXPECT_EQ(e1->getReferenceCount(), 2);
  EXPECT_EQ(e2->getReferenceCount(), 3) << "held by its entry and as the current entity";
  // Drops both of the bridge's references to e2, the entry's and the current one.
  bridge->SetWDMEntity(Entity(), k2.get());
  EXPECT_EQ(e2->getReferenceCount(), 1);
  EXPECT_EQ(e1->getReferenceCount(), 2);

  Entity orphaned = KelBasicEntity::create(L"Orphaned");
  bridge->SetWDMEntity(orphaned, k2.get());
  // Destroying orphans the entity, but the bridge's references keep the object itself.
  KelBasicEntity::destroy(orphaned);
  const Entity kept = bridge->GetWDMEntity(k2.get());
  ASSERT_FALSE(kept.isNull()) << "a bound entity outlives its orphaning";
  EXPECT_TRUE(kept->isOrphaned());
}

TEST_F(HostBridgeTest, DeletingTheHostComponentDropsEveryBinding) {
  bridge->SetWDMEntity(e1, k1.get());
  // Only DeletedState clears the bindings; any other value, such as 1 here, is accepted and leaves
  // them.
  EXPECT_EQ(bridge->ChangeComponentState(1), MOX_S_OK);
  EXPECT_EQ(bridge->GetWDMEntity(k1.get()), e1) << "another state keeps the bindings";
  bridge->SetWDMEntity(e2, k2.get());
  EXPECT_EQ(bridge->ChangeComponentState(KelEWDMExt::DeletedState), MOX_S_OK);
  EXPECT_EQ(bridge->GetComponentState(), KelEWDMExt::DeletedState);
  for (MoxBaseUnknown* context : {static_cast<MoxBaseUnknown*>(nullptr), k1.get(), k2.get()}) {
    EXPECT_TRUE(bridge->GetWDMEntity(context).isNull());
    EXPECT_FALSE(bridge->HasWDMEntity(context));
  }
  EXPECT_EQ(listed(), (std::vector<std::pair<void*, Entity>>{{nullptr, Entity()}}));
  EXPECT_EQ(e1->getReferenceCount(), 1);
  EXPECT_EQ(e2->getReferenceCount(), 1);
}

TEST_F(HostBridgeTest, TheLastReleaseOfTheExtensionReleasesItsEntities) {
  bridge->SetWDMEntity(e1, k1.get());
  bridge->SetWDMEntity(e2, k2.get());
  bridge = nullptr;
  // The three components are left, so the extension itself was freed and let go of the entities it
  // held.
  EXPECT_EQ(alive, 3);
  EXPECT_EQ(e1->getReferenceCount(), 1);
  EXPECT_EQ(e2->getReferenceCount(), 1);
}

TEST(HostBridgeCreation, TheHostCreatesTheExtensionThroughItsCreationFunction) {
  const MoxMetaClass& meta = KelEWDMExt::MetaObject();
  ASSERT_EQ(MoxFindCreateFunction("KelEWDMExt", IID_KelIWDMExt), &CreateBOAKelIWDMExtKelEWDMExt);
  MoxBaseUnknown_var made;
  // Attach takes over the reference that the creation function returns without adding another; the
  // count at the end of the test depends on it.
  made.Attach(CreateBOAKelIWDMExtKelEWDMExt());
  ASSERT_FALSE(made.IsNull());
  EXPECT_STREQ(made->IsA(), "KelEWDMExt");
  EXPECT_EQ(&made->GetMetaObject(), &meta);
  EXPECT_TRUE(made->IsAKindOf("KelIWDMExt"));
  EXPECT_TRUE(made->IsAKindOf("MoxBaseUnknown"));
  EXPECT_FALSE(made->IsAKindOf("KelIWDMManager"));

  // Starts out non-null, so that the failed query can be seen to reset it.
  void* out = &made;
  EXPECT_EQ(made->QueryInterface(IID_KelIWDMManager, &out), MOX_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(made->QueryInterface(IID_KelIWDMExt, nullptr), MOX_E_FAIL);
  ASSERT_EQ(made->QueryInterface(IID_KelIWDMExt, &out), MOX_S_OK);
  KelIWDMExt_var asBridge;
  asBridge.Attach(static_cast<KelIWDMExt*>(out));
  // Both interface pointers lead to one implementation object, so as contexts they would be the
  // same.
  EXPECT_EQ(asBridge->GetImpl(0), made->GetImpl(0));
  ASSERT_EQ(made->QueryInterface(IID_MoxBaseUnknown, &out), MOX_S_OK);
  MoxBaseUnknown_var asBase;
  asBase.Attach(static_cast<MoxBaseUnknown*>(out));
  made = nullptr;
  asBase = nullptr;
  // Creation and the two successful queries each gave one reference. Clearing made and asBase
  // leaves one, and this call drops it and frees the object.
  EXPECT_EQ(asBridge->Release(), 0u) << "one reference per query, and none left over";
  // The reference is already gone, so the handle has to forget the pointer or its destructor would
  // release it a second time.
  asBridge.Detach();
}

// The expected name and identifier beside the interface's static functions, taken as pointers so
// that one loop can check all the interfaces.
struct InterfaceCase {
  const char* name;
  const char* idText;
  const KelUUID& (*classId)();
  const char* (*className)();
  const MoxMetaClass& (*metaObject)();
};

TEST(HostInterfaces, EachHasItsIdentifierNameAndMetaClass) {
  const InterfaceCase cases[] = {
      {"KelIWDMExt", "12c434f6-9708-0000-0288-030a2f000000", &KelIWDMExt::ClassId,
       &KelIWDMExt::ClassName, &KelIWDMExt::MetaObject},
      {"KelIWDMManager", "84a04eaa-1931-4ae8-8223-ab490d867f72", &KelIWDMManager::ClassId,
       &KelIWDMManager::ClassName, &KelIWDMManager::MetaObject},
      {"KelIWDMBuild", "14c29ab3-59cd-46a2-9fd4-03be71756122", &KelIWDMBuild::ClassId,
       &KelIWDMBuild::ClassName, &KelIWDMBuild::MetaObject},
      {"KelIWDMBuildCustomPrd", "5b697ecb-ccda-4727-aed3-b75a9ca7754c",
       &KelIWDMBuildCustomPrd::ClassId, &KelIWDMBuildCustomPrd::ClassName,
       &KelIWDMBuildCustomPrd::MetaObject},
      {"KelIPerformingResource", "601f447a-8c10-43ae-b990-e76586d8922b",
       &KelIPerformingResource::ClassId, &KelIPerformingResource::ClassName,
       &KelIPerformingResource::MetaObject},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.classId(), KelUUID(c.idText));
    EXPECT_STREQ(c.className(), c.name);
    const MoxMetaClass& meta = c.metaObject();
    // A second call has to return the same object, since meta classes are compared by address
    // here.
    EXPECT_EQ(&c.metaObject(), &meta) << "made once";
    EXPECT_STREQ(meta.GetName(), c.name);
    EXPECT_EQ(meta.GetUUID(), c.classId());
    EXPECT_EQ(meta.GetBaseMetaObject(), &MoxBaseUnknown::MetaObject());
    EXPECT_EQ(meta.GetKind(), MoxMetaKind::Interface);
    EXPECT_STREQ(meta.GetFramework(), "KelWorldModel");
    // The host can also reach the meta class by name, and has to get the very same object.
    EXPECT_EQ(MoxDictionaryFind(c.name, "MetaObject"), &meta);
  }
}

TEST(HostInterfaces, TheExtensionIsADataExtensionOfSixteenHostTypes) {
  const MoxMetaClass& meta = KelEWDMExt::MetaObject();
  EXPECT_STREQ(meta.GetName(), "KelEWDMExt");
  EXPECT_EQ(meta.GetKind(), MoxMetaKind::DataExtension);
  EXPECT_STREQ(meta.GetFramework(), "KelWorldModel");
  EXPECT_TRUE(meta.Implements(IID_KelIWDMExt));
  EXPECT_FALSE(meta.Implements(IID_KelIWDMBuild));
  EXPECT_EQ(MoxDictionaryFind("KelEWDMExt", "MetaObject"), &meta);
  // Stops the test on a wrong count, so front() is not called on an empty list.
  ASSERT_EQ(meta.GetExtendedTypes().size(), 16u);
  EXPECT_EQ(meta.GetExtendedTypes().front(), "ProductOccurrence");
  EXPECT_TRUE(meta.IsExtensionOf("CableLoomSphere"));
  EXPECT_STREQ(KelEWDMExt::ClassName(), "KelEWDMExt");
}

}  // namespace
