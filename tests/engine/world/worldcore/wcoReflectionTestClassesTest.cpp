/*
 * Checks the reflection test classes: the defaults their factories give, how an object reports its
 * run-time class, a codec that accepts everything, and a factory for scene-graph objects. Tests
 * that need a registry fill it through a builder in an inner scope, look types up once that scope
 * has ended, and free the types with tvDestroyReflectedTypes. The last test also needs element
 * tables and pools shared by the whole process, which its fixture sets up before the suite and
 * takes down after it.
 */
#include "engine/world/worldcore/wcoReflectionTestClasses.h"

#include "common/commoncore/tvFactoryContext.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

using namespace Tarvel;
using namespace CommonCore;

namespace
{
namespace MV = ManualVersionConversionClasses;
namespace BT = BaseTestClasses;

// A factory's instance, destroyed by the factory when the test ends.
template <typename T>
struct Made
{
    // The cast is unchecked, so T has to be the class that the factory makes. The object is made
    // without a context and may be null, which the tests check first.
    explicit Made(const tvReflectedFactory& factory, const tvReflectedClassType& type)
        : m_factory(factory), m_object(static_cast<T*>(factory.create(type, nullptr)))
    {
    }
    // Runs as well when an ASSERT leaves the test early, and then m_object can be null.
    ~Made() { m_factory.destroy(m_object); }
    // Held by reference, so the factory must outlive this object; the tests pass static or global
    // ones.
    const tvReflectedFactory& m_factory;
    T* m_object;
};

TEST(wcoReflectionTestClassesTest, FactoriesGiveTheKnownDefaults)
{
    // One class type serves all the factories here, because the factory's own template argument
    // decides what is made.
    const tvReflectedClassType anyType(1, "any", nullptr, nullptr, nullptr);
    static const tvReflectedFactoryOf<MV::ChildClassNeedsConversion_Child_v1> childV1;
    static const tvReflectedFactoryOf<MV::ChildClassNeedsConversion_Child_v2> childV2;
    static const tvReflectedFactoryOf<MV::BaseClassNeedsConversion_Child_v1_bis> textChild;

    Made<MV::ChildClassNeedsConversion_Child_v1> v1(childV1, anyType);
    ASSERT_NE(nullptr, v1.m_object);
    EXPECT_EQ(555, v1.m_object->i);
    EXPECT_EQ(666.0f, v1.m_object->f);
    Made<MV::ChildClassNeedsConversion_Child_v2> v2(childV2, anyType);
    ASSERT_NE(nullptr, v2.m_object);
    EXPECT_EQ(555, v2.m_object->i);
    // Twice the 666 of version 1, so this field tells the two versions apart, while i is 555 in
    // both.
    EXPECT_EQ(1332.0f, v2.m_object->f);
    Made<MV::BaseClassNeedsConversion_Child_v1_bis> text(textChild, anyType);
    ASSERT_NE(nullptr, text.m_object);
    EXPECT_STREQ("ctor", text.m_object->s.c_str());
    EXPECT_EQ(666.0f, text.m_object->f);

    // Called directly and not through Made, since this factory gives no object and there is
    // nothing to destroy.
    EXPECT_EQ(nullptr, FactoryTestClasses::g_abstractTestStructFactory.create(anyType, nullptr));
    Made<FactoryTestClasses::ConcreteTestStruct> concrete(FactoryTestClasses::g_concreteTestStructFactory, anyType);
    EXPECT_NE(nullptr, concrete.m_object);
}

TEST(wcoReflectionTestClassesTest, TwoVersionsShareTheirHashButNotTheirTypeInfo)
{
    MV::ChildClassNeedsConversion_Base_v1 first;
    MV::ChildClassNeedsConversion_Base_v1_bis second;
    EXPECT_EQ(MV::c_childConversionBaseHash, first.getTypeNameHash());
    EXPECT_EQ(MV::c_childConversionBaseHash, second.getTypeNameHash());
    // With equal hashes, only the address of the type information tells the two versions apart.
    EXPECT_NE(first.getTypeInfo(), second.getTypeInfo());

    // An instance names its most-derived class through its base.
    MV::ChildClassNeedsConversion_Child_v2 child;
    // The reference has the base's static type, yet the checks below get the child's hash and type
    // information, so the answer comes from the object.
    const MV::ChildClassNeedsConversion_Base_v1_bis& asBase = child;
    EXPECT_EQ(MV::c_childConversionChildHash, asBase.getTypeNameHash());
    EXPECT_EQ(&MV::ChildClassNeedsConversion_Child_v2::s_typeInfo,
              MV::ChildClassNeedsConversion_Base_v1_bis::s_typeInfo.typeInfo(&asBase));
    EXPECT_EQ(nullptr, MV::ChildClassNeedsConversion_Base_v1_bis::s_typeInfo.typeInfo(nullptr));
}

TEST(wcoReflectionTestClassesTest, DynamicTypeNeedsTheDerivedClassInTheRegistry)
{
    for (bool withDerived : {true, false})
    {
        // A new registry for each run, so the derived class of the first run cannot be found in
        // the second.
        tvReflectedTypeRegistry registry;
        {
            tvReflectedTypeBuilder builder(registry);
            registerCoreTypes(builder);
            builder.beginClass(BT::c_baseStructWithRttiHash, "BaseStructWithRtti", 0, nullptr,
                               &BT::BaseStructWithRtti::s_typeInfo);
            if (withDerived)
                builder.beginClass(BT::c_derivedStructWithRttiHash, "DerivedStructWithRtti",
                                   BT::c_baseStructWithRttiHash, nullptr, &BT::DerivedStructWithRtti::s_typeInfo);
        }
        const tvReflectedClassType* base = findType(registry, BT::c_baseStructWithRttiHash)->asClass();
        ASSERT_NE(nullptr, base);
        BT::DerivedStructWithRtti derived;
        // The object is passed as its base part, because that is the class which base describes.
        const tvReflectedClassType* dynamic = base->dynamicType(static_cast<BT::BaseStructWithRtti*>(&derived));
        // When the derived class is not registered the answer is null; it does not fall back to
        // the base class.
        if (withDerived)
        {
            ASSERT_NE(nullptr, dynamic);
            EXPECT_STREQ("DerivedStructWithRtti", dynamic->getName());
        }
        else
            EXPECT_EQ(nullptr, dynamic);
        tvDestroyReflectedTypes(registry);
    }
}

TEST(wcoReflectionTestClassesTest, AcceptAllCodecRegistersATypeOnce)
{
    tvReflectedTypeRegistry registry;
    {
        tvReflectedTypeBuilder builder(registry);
        // Begins the same hash twice. The second call still returns a step that accepts a codec,
        // but the registry keeps one entry.
        for (int i = 0; i < 2; ++i)
            builder.beginFundamental(wcoHashInt, "int").setCodec(&wcoAcceptAllValueCodec::s_instance);
    }
    ASSERT_EQ(1u, registry.size());
    EXPECT_STREQ("int", registry[0].second->getName());

    // An arbitrary start value, which shows that copy leaves the count alone.
    uint32_t byteCount = 77;
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    tvQualifiedReflectedType type;
    EXPECT_TRUE(wcoAcceptAllValueCodec::s_instance.copy(stream, stream, type, byteCount));
    EXPECT_EQ(77u, byteCount);
    tvDestroyReflectedTypes(registry);
}

// Holds the scene-graph state for the suite. The element set is changed first and
// initialiseRegistry run after it, both on the way in and on the way out.
class wcoReflectionSceneGraphFactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::registerBuiltInElementTypes());
        FactoryTestClasses::PSceneGraphObject::registerElementType();
        initialiseRegistry();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabase::initialise());
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PObject::initialiseUserDataPool());
    }
    static void TearDownTestSuite()
    {
        // Takes the test's element out again, so that later suites in this process do not meet it.
        PSSG::PElementRegistry::s_get().unregisterElement(FactoryTestClasses::PSceneGraphObject::s_element);
        initialiseRegistry();
        // The pools and the database end in the reverse of the order they were started in.
        PSSG::PObject::terminateUserDataPool();
        PSSG::PDatabase::terminateSentinelPool();
        PSSG::PDatabase::terminate();
    }
    // The ASSERT macros return from the function they stand in, so a failed step skips the rest of
    // this helper but does not stop its caller.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialisePrimes());
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialiseListableTypes());
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialiseAttributeIndexTable());
    }
};

TEST_F(wcoReflectionSceneGraphFactoryTest, ObjectsAreMadeInTheContextsDatabaseOnly)
{
    using FactoryTestClasses::PSceneGraphObject;
    tvReflectedTypeRegistry registry;
    {
        tvReflectedTypeBuilder builder(registry);
        registerCoreTypes(builder);
        FactoryTestClasses::registerFactoryTestTypes(builder);
    }
    const tvReflectedClassType* type = findType(registry, FactoryTestClasses::c_sceneGraphObjectHash)->asClass();
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("PSceneGraphObject", type->getName());
    EXPECT_EQ(nullptr, type->getResolver());
    ASSERT_EQ(&FactoryTestClasses::getSceneGraphObjectFactory(), type->getFactory());
    const tvReflectedField* field = type->findField("int", false);
    ASSERT_NE(nullptr, field);

    const tvReflectedFactory& factory = *type->getFactory();
    tvFactoryContext empty;
    // Neither a missing context nor one without a database gives an object, as there is no
    // database to make it in.
    EXPECT_EQ(nullptr, factory.create(*type, nullptr));
    EXPECT_EQ(nullptr, factory.create(*type, &empty));

    PSSG::PDatabase database("db", "db.pssg");
    tvFactoryContext context{&database};
    PSceneGraphObject* object = static_cast<PSceneGraphObject*>(factory.create(*type, &context));
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(&database, object->getDatabase());
    EXPECT_TRUE(object->isTypeOf(&PSSG::PObject::s_element));
    EXPECT_STREQ("SCENEGRAPHOBJECT", object->getElement()->getName());
    *static_cast<int32_t*>(field->addressIn(object)) = 31;
    EXPECT_EQ(31, object->m_int);
    // Destroyed while the database it was made in is still alive. The null on the next line must
    // be accepted too.
    factory.destroy(object);
    factory.destroy(nullptr);
    tvDestroyReflectedTypes(registry);
}

} // namespace
