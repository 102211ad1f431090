/*
 * Checks the process-wide table of message descriptors, then the enum and scalar-size helpers that
 * work on descriptors and type numbers. The registry is shared state: a reset empties it,
 * registration fills it from the linked schema units in rank order, and lookups by name or hash
 * then read it, so tests that need entries go through a fixture which does both steps first.
 * Expected results are the static descriptor pointers of the generated types, compared by address.
 * The enum and scalar tests need no registration, and they check broken preconditions by expecting
 * the process to die.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

#include "wbx/wbx.h"
#include "wbx/wbx_private.h"
#include <wylib/hash.h>

#include "wbx/math.wbx.h"
#include "wbx_test/dup_first.wbx.h"
#include "wbx_test/dup_last.wbx.h"
#include "wbx_test/types.wbx.h"

namespace
{
    class RegistryTest : public ::testing::Test
    {
    protected:
        // Runs before each TEST_F, so a test starts from the same full registry whatever an
        // earlier one in the process left behind. The reset has to come first, as registering on
        // top of old entries would hide a registration that fails to add something.
        void SetUp() override
        {
            wyWBX::InternalResetRegistry();
            wyWBX::RegisterAllTypes();
        }
    };

    // Every descriptor of the linked units, in registration order.
    std::vector<const wyWBX::Descriptor*> RegistrationOrder()
    {
        std::vector<const wyWBX::Descriptor*> order;
        // The list runs from the newest descriptor to the oldest, so each one goes in at the
        // front: after registering A, B, C the walk meets C, B, A and the vector ends as A, B, C.
        for (const wyWBX::Descriptor* d = wyWBX::GetFirstDescriptor(); d; d = d->m_Next)
            order.insert(order.begin(), d);
        return order;
    }
}

// Uses plain TEST because the fixture would fill the registry before the body runs.
TEST(Registry, EmptyBeforeRegisterAllTypes)
{
    wyWBX::InternalResetRegistry();
    EXPECT_EQ(nullptr, wyWBX::GetDescriptor("point3"));
    EXPECT_EQ(nullptr, wyWBX::GetDescriptorFromHash(wyHashString64("quat")));
    EXPECT_EQ(nullptr, wyWBX::GetDescriptorFromHash(0));
    EXPECT_EQ(nullptr, wyWBX::GetFirstDescriptor());
    EXPECT_EQ(0u, wyWBX::GetRegisteredTypeCount());
}

TEST_F(RegistryTest, LookupsByNameAndHashAgree)
{
    struct Case { const char* name; const wyWBX::Descriptor* expected; };
    const Case cases[] = {
        {"point3", wyMath::Point3::m_WBXDescriptor},
        {"vector3", wyMath::Vector3::m_WBXDescriptor},
        {"vector4", wyMath::Vector4::m_WBXDescriptor},
        {"quat", wyMath::Quat::m_WBXDescriptor},
        {"matrix4", wyMath::Matrix4::m_WBXDescriptor},
        {"all_types", wyWBXTest::AllTypes::m_WBXDescriptor},
        {"inner", wyWBXTest::Outer::Inner::m_WBXDescriptor},
        {"deep", wyWBXTest::Later::Deep::m_WBXDescriptor},
        {"gui_scene", wyWBXTest::GUIScene::m_WBXDescriptor},
        {"renamed_by_option", wyWBXTest::Renamed::m_WBXDescriptor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wyWBX::Descriptor* d = wyWBX::GetDescriptor(c.name);
        // A mismatch leaves the test here, before d is dereferenced below.
        ASSERT_EQ(c.expected, d);
        EXPECT_EQ(d, wyWBX::GetDescriptorFromHash(wyHashString64(c.name)));
        EXPECT_STREQ(c.name, d->m_Name);
        EXPECT_EQ(wyHashString64(c.name), d->m_NameHash);
        EXPECT_EQ(1, d->m_MajorVersion);
        EXPECT_EQ(0, d->m_MinorVersion);
    }
}

TEST_F(RegistryTest, UnknownNamesAndHashesGiveNull)
{
    EXPECT_EQ(nullptr, wyWBX::GetDescriptor("no_such_type"));
    EXPECT_EQ(nullptr, wyWBX::GetDescriptor(""));
    EXPECT_EQ(nullptr, wyWBX::GetDescriptor("Point3"));  // the lookup name, not the type name
    // Renamed is registered as "renamed_by_option", so a lookup name derived from its type name
    // finds nothing.
    EXPECT_EQ(nullptr, wyWBX::GetDescriptor("renamed"));
    EXPECT_EQ(nullptr, wyWBX::GetDescriptorFromHash(wyHashString64("point3") + 1));
    // m_WBXHash is no lookup key.
    EXPECT_EQ(nullptr, wyWBX::GetDescriptorFromHash(wyMath::Point3::m_WBXHash));
}

// For each entry the inner loop finds the last one of the same name, which is the one the lookup
// must return. With names item, quat, item the last indices are 2, 1, 2; only entries that are
// their own last are counted, giving 2 distinct names for a list of 3.
TEST_F(RegistryTest, EveryRegisteredDescriptorIsFoundOrShadowedByALaterOne)
{
    std::vector<const wyWBX::Descriptor*> order = RegistrationOrder();
    // With an empty list the loop would check nothing.
    ASSERT_FALSE(order.empty());
    uint32 distinct = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        SCOPED_TRACE(order[i]->m_Name);
        const wyWBX::Descriptor* found = wyWBX::GetDescriptor(order[i]->m_Name);
        size_t last = i;
        for (size_t j = i + 1; j < order.size(); ++j)
        {
            if (strcmp(order[j]->m_Name, order[i]->m_Name) == 0)
                last = j;
        }
        EXPECT_EQ(order[last], found);
        if (last == i)
            ++distinct;
    }
    EXPECT_EQ(distinct, wyWBX::GetRegisteredTypeCount());
}

TEST_F(RegistryTest, NameRegisteredTwiceFindsTheOneRegisteredLast)
{
    // Across units: dup_last ranks after dup_first, although it is linked
    // (and statically initialised) first.
    EXPECT_EQ(wyWBXDupLast::Item::m_WBXDescriptor, wyWBX::GetDescriptor("item"));
    // Within one unit: the later declaration.
    EXPECT_EQ(wyWBXDupLast::Other::Twice::m_WBXDescriptor, wyWBX::GetDescriptor("twice"));
    // The losers keep working through their own pointers.
    EXPECT_STREQ("item", wyWBXDupFirst::Item::m_WBXDescriptor->m_Name);
    // Both descriptors are named "item", so a field is read as well to show that the shadowed one
    // still has its contents.
    EXPECT_STREQ("first", wyWBXDupFirst::Item::m_WBXDescriptor->m_Fields[0].m_Name);
}

TEST_F(RegistryTest, RegisterAllTypesTwiceGivesTheSameEntries)
{
    std::vector<const wyWBX::Descriptor*> before = RegistrationOrder();
    uint32 count = wyWBX::GetRegisteredTypeCount();
    wyWBX::RegisterAllTypes();
    // The m_Next link lives in the descriptor itself, so linking one in a second time could cut
    // the list short or make it circular. Comparing the whole order catches a change that the
    // count alone would miss.
    EXPECT_EQ(before, RegistrationOrder());
    EXPECT_EQ(count, wyWBX::GetRegisteredTypeCount());
    EXPECT_EQ(wyWBXDupLast::Item::m_WBXDescriptor, wyWBX::GetDescriptor("item"));
    EXPECT_EQ(wyMath::Quat::m_WBXDescriptor, wyWBX::GetDescriptor("quat"));
}

TEST_F(RegistryTest, UnitsRegisterByRankInDeclarationOrder)
{
    std::vector<std::string> units;
    uint32 previous_rank = 0;
    for (const wyWBX::SchemaUnit* u = wyWBX::InternalGetFirstUnit(); u; u = u->m_Next)
    {
        // The first unit has no predecessor, and comparing it with the initial 0 would reject a
        // rank of 0. From then on ranks must rise strictly, so two units sharing a rank fail.
        if (!units.empty())
        {
            EXPECT_LT(previous_rank, u->m_Rank);
        }
        previous_rank = u->m_Rank;
        units.push_back(u->m_Name);
    }
    // The list is exact: linking another schema unit into this test program means adding it here
    // at its rank.
    const std::vector<std::string> expected = {"wbx/math", "wbx_test/types", "wbx_test/dup_first", "wbx_test/dup_last",
                                              "wbx_test/codec"};
    EXPECT_EQ(expected, units);

    std::vector<const wyWBX::Descriptor*> order = RegistrationOrder();
    const std::vector<const wyWBX::Descriptor*> math = {
        wyMath::Point3::m_WBXDescriptor, wyMath::Vector3::m_WBXDescriptor, wyMath::Vector4::m_WBXDescriptor,
        wyMath::Quat::m_WBXDescriptor, wyMath::Matrix4::m_WBXDescriptor};
    // Keeps begin() + 5 below within the vector.
    ASSERT_GE(order.size(), math.size());
    EXPECT_EQ(math, std::vector<const wyWBX::Descriptor*>(order.begin(), order.begin() + 5));
    // A message comes before the messages nested in it, in declaration order.
    const std::vector<const wyWBX::Descriptor*> unit = {
        wyWBXDupLast::Item::m_WBXDescriptor, wyWBXDupLast::Holder::m_WBXDescriptor,
        wyWBXDupLast::Holder::Twice::m_WBXDescriptor, wyWBXDupLast::Other::m_WBXDescriptor,
        wyWBXDupLast::Other::Twice::m_WBXDescriptor};
    auto first = std::find(order.begin(), order.end(), unit[0]);
    // If the first descriptor is not found, first equals end() and the distance is 0, so this
    // stops the test before the range is built past the end.
    ASSERT_LE(unit.size(), (size_t)(order.end() - first));
    EXPECT_EQ(unit, std::vector<const wyWBX::Descriptor*>(first, first + unit.size()));
}

TEST_F(RegistryTest, FieldlessTypesHaveSizeOne)
{
    // Holder and Other declare nested messages yet count as fieldless, since a nested declaration
    // adds no member. C++ gives an empty class size 1, and the descriptor has to agree with
    // sizeof.
    const char* names[] = {"empty", "renamed_by_option", "gui_scene", "holder", "other"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const wyWBX::Descriptor* d = wyWBX::GetDescriptor(name);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(0, d->m_FieldCount);
        EXPECT_EQ(1u, d->m_Size);
    }
    EXPECT_EQ(1u, sizeof(wyWBXTest::Empty));
}

TEST(EnumLookups, ValuesAndNames)
{
    const wyWBX::EnumDescriptor* colour = &wyWBXTest::Colour_DESCRIPTOR;
    EXPECT_STREQ("colour", colour->m_Name);
    EXPECT_EQ(1, colour->m_MajorVersion);
    EXPECT_EQ(0, colour->m_MinorVersion);
    ASSERT_EQ(3, colour->m_EnumValueCount);
    EXPECT_EQ(wyWBXTest::COLOUR_BLUE, wyWBX::GetEnumValue(colour, "COLOUR_BLUE"));
    EXPECT_EQ(0, wyWBX::GetEnumValue(colour, "COLOUR_RED"));
    EXPECT_STREQ("COLOUR_GREEN", wyWBX::GetEnumName(colour, 1));
    // 3 and -1 lie just outside the values 0 to 2; an unknown number gives null, whereas an
    // unknown name ends the process.
    EXPECT_EQ(nullptr, wyWBX::GetEnumName(colour, 3));
    EXPECT_EQ(nullptr, wyWBX::GetEnumName(colour, -1));

    const wyWBX::EnumDescriptor* aliased = &wyWBXTest::Aliased_DESCRIPTOR;
    ASSERT_EQ(4, aliased->m_EnumValueCount);
    EXPECT_STREQ("ALIASED_FIRST", wyWBX::GetEnumName(aliased, 1));  // listed twice: the first
    EXPECT_EQ(1, wyWBX::GetEnumValue(aliased, "ALIASED_AGAIN"));
    // The lowest int32 is a legal value, so a negative result cannot be read as "not found".
    EXPECT_EQ(INT32_MIN, wyWBX::GetEnumValue(aliased, "ALIASED_NEGATIVE"));
    EXPECT_STREQ("ALIASED_NEGATIVE", wyWBX::GetEnumName(aliased, INT32_MIN));
}

TEST(EnumLookupsDeathTest, UnknownNameOrMissingArgumentIsAContractViolation)
{
    const wyWBX::EnumDescriptor* colour = &wyWBXTest::Colour_DESCRIPTOR;
    // EXPECT_DEATH runs the call in a child process and matches the text against its stderr, so
    // the checks after it still run. This name differs from a real one only in case.
    EXPECT_DEATH(wyWBX::GetEnumValue(colour, "colour_blue"), "name is a value of the enumeration");
    EXPECT_DEATH(wyWBX::GetEnumValue(colour, nullptr), "name != 0");
    EXPECT_DEATH(wyWBX::GetEnumValue(nullptr, "COLOUR_BLUE"), "enum_descriptor != 0");
}

TEST(ScalarTypeSize, SizesAndContract)
{
    struct Case { uint32 type; uint32 size; };
    // These are sizes in memory, not encoded lengths: an int32 is 4 here, though -1 takes ten
    // bytes when written as a varint.
    const Case cases[] = {
        {wyWBX::TYPE_DOUBLE, 8}, {wyWBX::TYPE_FLOAT, 4}, {wyWBX::TYPE_INT64, 8}, {wyWBX::TYPE_UINT64, 8},
        {wyWBX::TYPE_INT32, 4}, {wyWBX::TYPE_FIXED64, 8}, {wyWBX::TYPE_FIXED32, 4}, {wyWBX::TYPE_BOOL, 1},
        {wyWBX::TYPE_UINT32, 4}, {wyWBX::TYPE_ENUM, 4}, {wyWBX::TYPE_SFIXED32, 4}, {wyWBX::TYPE_SFIXED64, 8},
        {wyWBX::TYPE_SINT32, 4}, {wyWBX::TYPE_SINT64, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, wyWBX::ScalarTypeSize(c.type)) << c.type;
    // None of these numbers is a scalar type, and the call must stop the process instead of
    // returning a size such as 0.
    for (uint32 type : {0u, 9u, 10u, 11u, 12u, 19u})
        EXPECT_DEATH(wyWBX::ScalarTypeSize(type), "type is a scalar type") << type;
}
