// The host's value collections: appending, reading by index, references held per entry.
#include <gtest/gtest.h>

#include "Mox/MoxCollections.h"

TEST(MoxValueCollectionTest, AppendsInOrderAndRefusesIndexesOutside) {
  MoxRawColldouble values;
  EXPECT_EQ(values.Size(), 0);
  values.Append(1.5);
  values.Append(-2.0);
  ASSERT_EQ(values.Size(), 2);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], -2.0);
  // With two entries the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside on
  // either side.
  for (int index : {-1, 2}) EXPECT_THROW(values[index], KelEInvalidArgument);
  values.RemoveAll();
  EXPECT_EQ(values.Size(), 0);
}

TEST(MoxValueCollectionTest, EachReferenceEntryHoldsOneReferenceUntilRemoved) {
  MoxBaseUnknown_var component(new MoxBaseUnknown());
  MoxListValMoxBaseUnknown_var list;
  list.Append(component);
  list.Append(component);
  ASSERT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], component);
  // The handle holds one reference and the two entries one each, so this extra one makes four; the
  // Release below gives it back before the list is emptied.
  EXPECT_EQ(component->AddRef(), 4u);
  component->Release();
  list.RemoveAll();
  EXPECT_EQ(component->AddRef(), 2u);
  component->Release();
}
