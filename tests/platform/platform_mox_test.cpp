// The host object modeller's meta classes, dictionary, creation functions, module record entries
// and raw pointer collection.
#include <gtest/gtest.h>

#include "Mox/MoxBase.h"
#include "Mox/MoxMetaClass.h"
#include "Mox/MoxModule.h"
#include "Mox/MoxRawCollPV.h"

namespace {

constexpr KelUUID kInterfaceId{"00000000-0000-0000-0000-00000000a001"};
constexpr KelUUID kDerivedId{"00000000-0000-0000-0000-00000000a002"};
constexpr KelUUID kExtensionId{"00000000-0000-0000-0000-00000000a003"};

struct MetaChain {
  // The members are built in this order, and derivedMeta takes the address of interfaceMeta, so
  // the interface must stay declared first.
  MoxMetaClass interfaceMeta{"TestInterface", kInterfaceId, &MoxBaseUnknown::MetaObject()};
  MoxMetaClass derivedMeta{"TestDerived", kDerivedId, &interfaceMeta};
  MoxMetaClass extensionMeta{"TestExtension", kExtensionId, &MoxBaseUnknown::MetaObject(),
                             MoxMetaKind::DataExtension};
  // The extension's own base is MoxBaseUnknown. TestDerived, and TestInterface behind it, are
  // reached only through this added interface.
  MetaChain() { extensionMeta.AddImplementedInterface(derivedMeta); }
};

TEST(MoxMetaClassTest, KindOfFollowsBasesAndImplementedInterfaces) {
  MetaChain chain;
  const MoxMetaClass& ext = chain.extensionMeta;
  for (const char* name : {"TestExtension", "TestDerived", "TestInterface", "MoxBaseUnknown"}) {
    EXPECT_TRUE(ext.IsAKindOf(name)) << name;
  }
  EXPECT_FALSE(ext.IsAKindOf("Other"));
  EXPECT_FALSE(ext.IsAKindOf(nullptr));
  // The relation runs from derived to base only: an interface does not answer for a class built on
  // it.
  EXPECT_FALSE(chain.interfaceMeta.IsAKindOf("TestDerived"));
  EXPECT_TRUE(ext.Implements(kInterfaceId));
  EXPECT_TRUE(ext.Implements(IID_MoxBaseUnknown));
  EXPECT_FALSE(chain.interfaceMeta.Implements(kDerivedId));
  EXPECT_EQ(ext.GetKind(), MoxMetaKind::DataExtension);
  EXPECT_EQ(chain.derivedMeta.GetBaseMetaObject(), &chain.interfaceMeta);
  EXPECT_EQ(MoxBaseUnknown::MetaObject().GetBaseMetaObject(), nullptr);
}

TEST(MoxMetaClassTest, FrameworkAndExtendedTypesAreKeptOnceInOrder) {
  // A null name is accepted and reads back as an empty string, and so does a framework that has
  // not been set yet.
  MoxMetaClass meta(nullptr, kExtensionId, nullptr, MoxMetaKind::DataExtension);
  EXPECT_STREQ(meta.GetName(), "");
  EXPECT_STREQ(meta.GetFramework(), "");
  meta.SetFramework("TestFramework");
  EXPECT_STREQ(meta.GetFramework(), "TestFramework");
  // The second TypeB adds nothing and leaves the first in its place, so the list is TypeB, TypeA
  // in order of declaration and not sorted. The null type below is dropped as well.
  for (const char* type : {"TypeB", "TypeA", "TypeB"}) meta.DeclareExtensionOf(type);
  meta.DeclareExtensionOf(nullptr);
  EXPECT_EQ(meta.GetExtendedTypes(), (std::vector<std::string>{"TypeB", "TypeA"}));
  EXPECT_TRUE(meta.IsExtensionOf("TypeA"));
  EXPECT_FALSE(meta.IsExtensionOf("TypeC"));
  EXPECT_FALSE(meta.IsExtensionOf(nullptr));
}

TEST(MoxDictionaryTest, FindsReplacesAndIgnoresNullInput) {
  MetaChain chain;
  // Asking before anything is added shows that the entry found later comes from this test's own
  // call.
  EXPECT_EQ(MoxDictionaryFind("DictionaryTestClass"), nullptr);
  MoxDictionaryAdd("DictionaryTestClass", MoxMetaObjectEntryName, &chain.interfaceMeta);
  EXPECT_EQ(MoxDictionaryFind("DictionaryTestClass"), &chain.interfaceMeta);
  MoxDictionaryAdd("DictionaryTestClass", "MetaObject", &chain.derivedMeta);
  EXPECT_EQ(MoxDictionaryFind("DictionaryTestClass", "MetaObject"), &chain.derivedMeta);
  EXPECT_EQ(MoxDictionaryFind("DictionaryTestClass", "OtherEntry"), nullptr);

  // Each of these calls has one null argument. The last two use a class name of their own, so its
  // absence below shows that neither left an entry behind.
  MoxDictionaryAdd(nullptr, "MetaObject", &chain.interfaceMeta);
  MoxDictionaryAdd("DictionaryNullClass", nullptr, &chain.interfaceMeta);
  MoxDictionaryAdd("DictionaryNullClass", "MetaObject", nullptr);
  EXPECT_EQ(MoxDictionaryFind("DictionaryNullClass"), nullptr);
  EXPECT_EQ(MoxDictionaryFind(nullptr), nullptr);
  EXPECT_EQ(MoxDictionaryFind("DictionaryTestClass", nullptr), nullptr);
}

class CountedComponent : public MoxBaseUnknown {
 public:
  // Returns the component with one reference already counted, which belongs to the caller.
  static MoxBaseUnknown* Create() {
    auto* component = new CountedComponent;
    component->AddRef();
    return component;
  }
};

TEST(MoxDictionaryTest, CreateFunctionsAreBoundToClassAndInterface) {
  EXPECT_EQ(MoxFindCreateFunction("CreateTestClass", kInterfaceId), nullptr);
  MoxRegisterCreateFunction("CreateTestClass", kInterfaceId, &CountedComponent::Create);
  MoxRegisterCreateFunction(nullptr, kInterfaceId, &CountedComponent::Create);
  MoxRegisterCreateFunction("CreateTestNull", kInterfaceId, nullptr);
  const MoxCreateFunction create = MoxFindCreateFunction("CreateTestClass", kInterfaceId);
  ASSERT_NE(create, nullptr);
  // Class name and interface identifier must both match: the same class under another interface
  // gives no function.
  EXPECT_EQ(MoxFindCreateFunction("CreateTestClass", kDerivedId), nullptr);
  EXPECT_EQ(MoxFindCreateFunction("CreateTestNull", kInterfaceId), nullptr);
  EXPECT_EQ(MoxFindCreateFunction(nullptr, kInterfaceId), nullptr);

  MoxBaseUnknown_var made;
  // Attach takes over the reference that Create counted instead of adding one. The probe below
  // therefore gives 2; a handle that added its own would make it 3.
  made.Attach(create());
  ASSERT_FALSE(made.IsNull());
  EXPECT_EQ(made->AddRef(), 2u);
  EXPECT_EQ(made->Release(), 1u);
}

TEST(MoxBaseTest, TheBaseComponentAnswersForItsOwnMetaObject) {
  // CountedComponent declares no meta object, so it answers with the name and the meta object of
  // its base.
  MoxBaseUnknown_var component(new CountedComponent);
  EXPECT_STREQ(component->IsA(), "MoxBaseUnknown");
  EXPECT_EQ(&component->GetMetaObject(), &MoxBaseUnknown::MetaObject());
  EXPECT_TRUE(component->IsAKindOf("MoxBaseUnknown"));
  EXPECT_FALSE(component->IsAKindOf("KelIWDMExt"));
  EXPECT_FALSE(component->IsAKindOf(nullptr));
}

TEST(MoxModuleTest, EntriesKeepTheirMetaObjectFunction) {
  // The second entry leaves its function out, and must read back as null so that a caller can test
  // for it before calling.
  MoxRegisterModule({"MetaModuleTest",
                     {{"MoxBaseUnknown", "id", &MoxBaseUnknown::MetaObject}, {"NoMeta", "id"}}});
  const MoxModuleRecord* record = MoxFindModule("MetaModuleTest");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->metaObjects.size(), 2u);
  ASSERT_NE(record->metaObjects[0].metaObject, nullptr);
  // Calls the stored function and compares addresses: it must give the very same meta object, not
  // an equal one.
  EXPECT_EQ(&record->metaObjects[0].metaObject(), &MoxBaseUnknown::MetaObject());
  EXPECT_EQ(record->metaObjects[1].metaObject, nullptr);
}

TEST(MoxRawCollPVTest, KeepsPointersInOrderAndGuardsTheIndex) {
  int a = 0;
  int b = 0;
  MoxRawCollPV collection;
  collection.Append(&a);
  collection.Append(nullptr);
  collection.Append(&b);
  ASSERT_EQ(collection.Size(), 3);
  EXPECT_EQ(collection[0], &a);
  EXPECT_EQ(collection[1], nullptr);
  EXPECT_EQ(collection[2], &b);
  // Here an index outside gives null where the value collections throw. The stored null at index 1
  // looks the same, so only Size() tells the two apart.
  EXPECT_EQ(collection[-1], nullptr);
  EXPECT_EQ(collection[3], nullptr);
  collection.RemoveAll();
  EXPECT_EQ(collection.Size(), 0);
}

}  // namespace
