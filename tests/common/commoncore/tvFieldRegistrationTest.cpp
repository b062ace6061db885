/*
 * Exercises field descriptors that link themselves into their owner type's list when constructed,
 * and the checks that run over that list. A field hands its operations to a value type, and may
 * carry a list of class names that is checked against the registry through field, type and
 * registry in turn. The tests build their own registry on the stack and declare types before the
 * fields that point to them, so the fields are destroyed first.
 */
#include "common/commoncore/tvFieldRegistration.h"

#include "common/commoncore/tvLibRecordValueType.h"
#include "tests/common/commoncore/tvRegistrationTestTypes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CommonCore;
using namespace tvRegistrationTest;

namespace
{
// Follows the links in list order without sorting, so the result shows the order that insertion
// kept.
std::vector<uint32_t> listedOffsets(const tvTypeRegistration& type)
{
    std::vector<uint32_t> offsets;
    for (const tvFieldRegistration* field = type.getFirstField(); field != nullptr; field = field->getNext())
        offsets.push_back(field->getOffset());
    return offsets;
}
} // namespace

TEST(tvFieldRegistration, FieldsAreListedByOffsetAndDuplicateOffsetsDropped)
{
    tvTypeRegistry registry;
    tvTypeRegistrationOf<PlainRecord> plain("tstPlain", "plain", nullptr, false, nullptr, nullptr, nullptr, &registry);
    // Built in the order 16, 0, 8, so keeping the list sorted takes an insertion at the front and
    // one in the middle.
    tvFieldRegistration c("c", &plain, &s_int32Type, nullptr, nullptr, 16, false, nullptr, nullptr, nullptr, nullptr,
                          0);
    tvFieldRegistration a("a", &plain, &s_int32Type, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr, nullptr, 0);
    tvFieldRegistration b("b", &plain, &s_int32Type, nullptr, nullptr, 8, false, nullptr, nullptr, nullptr, nullptr, 0);
    // Shares offset 8 with b. The earlier field keeps the place; this one stays off the list but
    // still knows its owner.
    tvFieldRegistration b2("b2", &plain, &s_int32Type, nullptr, nullptr, 8, false, nullptr, nullptr, nullptr, nullptr,
                           0);
    // A value that would start outside the object.
    tvFieldRegistration outside("outside", &plain, &s_int32Type, nullptr, nullptr, sizeof(PlainRecord), false, nullptr,
                                nullptr, nullptr, nullptr, 0);

    // outside starts at sizeof(PlainRecord), the first byte past the object, so it is missing here
    // just as b2 is.
    EXPECT_EQ(listedOffsets(plain), (std::vector<uint32_t>{0, 8, 16}));
    EXPECT_TRUE(b.isListed());
    EXPECT_FALSE(b2.isListed());
    EXPECT_EQ(b2.getOwner(), &plain);
    EXPECT_FALSE(outside.isListed());

    // Added later, the same ordered insertion.
    tvFieldRegistration d("d", nullptr, &s_int32Type, nullptr, nullptr, 12, false, nullptr, nullptr, nullptr, nullptr,
                          0);
    // d was built without an owner and gets it from addField; offset 12 goes between 8 and 16.
    EXPECT_TRUE(plain.addField(&d));
    EXPECT_EQ(d.getOwner(), &plain);
    EXPECT_EQ(listedOffsets(plain), (std::vector<uint32_t>{0, 8, 12, 16}));
}

TEST(tvFieldRegistration, OperationsPassTheFieldToTheValueType)
{
    ShapeRegistry shapes;
    int32_t value = -1;
    shapes.width.setDefault(&value);
    EXPECT_EQ(value, 10);
    // The value is 10 at this point, so reading 0 proves that a required field is written and not
    // skipped.
    shapes.height.setDefault(&value); // required: zero
    EXPECT_EQ(value, 0);
    int32_t source = 12;
    shapes.width.copy(&source, &value);
    EXPECT_EQ(value, 12);

    // Without a value type nothing is touched and reads fail.
    tvFieldRegistration bare("bare", nullptr, nullptr, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr, nullptr,
                             0);
    bare.setDefault(&value);
    bare.destroy(&value);
    EXPECT_EQ(value, 12);
}

// Counting, indexing and finding cover just the fields with a class-name list, so "count" is
// passed over and index 0 is "shapes". A list is valid if each name is registered and derived from
// the field's element class.
TEST(tvFieldRegistration, ClassNameListsAndListedFields)
{
    ShapeRegistry shapes;
    // The second name differs in case from the registered one and must still be found.
    static const char* const s_good[] = {"tstCircle", "TSTSQUARE"};
    static const char* const s_bad[] = {"tstCircle", "tstUnknown"};
    static const char* const s_notDerived[] = {"tstShape"};
    const tvFieldClassNameList good{s_good, 2};
    const tvFieldClassNameList bad{s_bad, 2};
    const tvFieldClassNameList notDerived{s_notDerived, 1};

    tvTypeRegistrationOf<PlainRecord> holder("tstHolder", "holder", nullptr, false, nullptr, nullptr, nullptr,
                                             &shapes.registry);
    tvFieldRegistration plainField("count", &holder, &s_int32Type, nullptr, nullptr, 0, false, nullptr, nullptr,
                                   nullptr, nullptr, 0);
    tvFieldRegistration first("shapes", &holder, nullptr, &shapes.shape, nullptr, 8, false, nullptr, nullptr, nullptr,
                              &good, 0);
    tvFieldRegistration second("circles", &holder, nullptr, &shapes.circle, nullptr, 16, false, nullptr, nullptr,
                               nullptr, &notDerived, 0);

    EXPECT_EQ(holder.countListedFields(), 2u);
    EXPECT_EQ(holder.listedField(0), &first);
    EXPECT_EQ(holder.listedField(1), &second);
    EXPECT_EQ(holder.listedField(2), nullptr);
    EXPECT_EQ(holder.findField("shapes"), &first);
    EXPECT_EQ(holder.findField("count"), nullptr); // no class-name list

    EXPECT_TRUE(first.listedClassesValid());
    EXPECT_FALSE(second.listedClassesValid()); // the base is not derived from the circle
    // A field without a list has nothing to get wrong and counts as valid.
    EXPECT_TRUE(plainField.listedClassesValid());
    // One invalid field, second, is enough to fail its type, and through it the whole registry.
    EXPECT_FALSE(holder.listedClassesValid());
    EXPECT_FALSE(shapes.registry.listedClassesValid());

    // Here the name itself is not registered. The field is built after the registry check, so the
    // failure above is due to second alone.
    tvFieldRegistration unknown("unknown", &shapes.square, nullptr, &shapes.shape, nullptr, 32, false, nullptr, nullptr,
                                nullptr, &bad, 0);
    EXPECT_FALSE(unknown.listedClassesValid());
}

// A record or an array holds its elements in place and so has to construct them, which an abstract
// class does not allow. A pointer can stay without an object, so the same class is fine there.
TEST(tvFieldRegistration, RecordsOfAnAbstractClassCannotBeHeldByValue)
{
    ShapeRegistry shapes;
    tvTypeRegistration abstractShape("tstAbstract", "abstract", 16, 8, nullptr, nullptr, nullptr, true, nullptr,
                                     nullptr, nullptr, &shapes.registry);
    tvTypeRegistrationOf<PlainRecord> holder("tstHolder", "holder", nullptr, false, nullptr, nullptr, nullptr,
                                             &shapes.registry);
    struct Case
    {
        const tvLibValueType* valueType;
        tvTypeRegistration* elementClass;
        bool constructible;
    };
    const Case cases[] = {
        {&tvLibRecordType::s_instance, &abstractShape, false},
        {&tvLibArrayType::s_instance, &abstractShape, false},
        {&tvLibRecordPtrType::s_instance, &abstractShape, true},
        {&tvLibRecordType::s_instance, &shapes.circle, true},
        {&s_int32Type, nullptr, true},
    };
    // The field lives for one pass, and the holder's answer must follow it. The third row expects
    // a constructible holder after two that were not, at the same offset 4, so a destroyed field
    // has to leave the list.
    for (const Case& test : cases)
    {
        tvFieldRegistration field("records", &holder, test.valueType, test.elementClass, nullptr, 4, false, nullptr,
                                  nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(field.isConstructible(), test.constructible);
        EXPECT_EQ(holder.isConstructible(), test.constructible);
    }
}
