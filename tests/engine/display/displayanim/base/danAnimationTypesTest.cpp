// The animation-type tables and slot queries over animation libraries made
// here in memory (none, 3, 19 and 20 slots), as the engine and the gameplay
// library's interface see them; tree descriptions by id across a reload;
// and the element types that realise descriptions and effectors.
#include "engine/display/displayanim/base/danBase.h"
#include "engine/display/displayanim/base/danElementBindings.h"

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danAnimationTypeTables.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"

#include "tests/engine/world/worldcore/wcoReportCapture.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;
using CommonCore::tvEnumDesc;

namespace
{
using TypeTable = tvEnumDesc<uint32_t>[c_danAnimationTypeTableSize];

// A library of our own, made current while it lives; the previous current
// library and both tables come back afterwards, so that later tests see the
// tables as start-up left them.
class TestLibrary
{
public:
    // Remembers the current library and copies both tables before anything changes, but does not
    // make the new library current; a test fills it first and then calls makeCurrent. Two of these
    // may be nested, because the inner one saves the outer one's library and is destroyed before
    // it.
    TestLibrary()
        : m_previous(danAnimLibrary::s_type().getLoadedData()),
          m_library(static_cast<danAnimLibrary*>(danAnimLibrary::s_type().createInstance(__FILE__, __LINE__)))
    {
        std::memcpy(m_enumDict, s_danEAnimationTypeEnumDict, sizeof(TypeTable));
        std::memcpy(m_companion, s_danEAnimationTypeCompanionDict, sizeof(TypeTable));
    }
    // The previous library becomes current again before this one is destroyed, so the current
    // pointer never refers to a destroyed record. The tables are put back too, since a rebuild
    // leaves them pointing at id texts owned by this library.
    ~TestLibrary()
    {
        danAnimLibrary::s_type().setLoadedData(m_previous);
        danAnimLibrary::s_type().destroyInstance(m_library, __FILE__, __LINE__);
        std::memcpy(s_danEAnimationTypeEnumDict, m_enumDict, sizeof(TypeTable));
        std::memcpy(s_danEAnimationTypeCompanionDict, m_companion, sizeof(TypeTable));
    }

    // Changes what the slot and tree queries see, but not the two tables; those need
    // rebuildAnimationTypeDictionaries afterwards.
    void makeCurrent() { danAnimLibrary::s_type().setLoadedData(m_library); }
    bool addSlot(const std::string& id)
    {
        return CommonCore::tvLibKeyedArrayType::s_add(m_library->m_slots, dliSlotDesc::s_type(),
                                                      &danLibraryFields::idOf<dliSlotDesc>, id.c_str()) != nullptr;
    }
    // Ids count from 0, so the number in a slot's name equals its index. A failed assertion leaves
    // this helper only, and the calling test goes on.
    void addSlots(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(addSlot("slot" + std::to_string(i)));
    }
    // The registration decides which kind of description is made, while the caller gets it as the
    // common base. Null means that the record could not be created or that the library refused it
    // under this id.
    const dliAnimTreeDesc* addTree(CommonCore::tvTypeRegistration& type, const char* id)
    {
        void* record = type.createInstance(__FILE__, __LINE__);
        if (record == nullptr)
            return nullptr;
        if (!CommonCore::tvLibKeyedPtrArrayType::s_add(m_library->m_animTrees, &danLibraryFields::idOf<dliAnimTreeDesc>,
                                                       id, record))
        {
            // A refused record has no owner in the library, so it is destroyed here instead of
            // being leaked.
            type.destroyInstance(record, __FILE__, __LINE__);
            return nullptr;
        }
        // The record arrives as an untyped pointer, so this cast holds only for types whose
        // dliAnimTreeDesc part begins at the record's address.
        return static_cast<const dliAnimTreeDesc*>(record);
    }
    danAnimLibrary* get() const { return m_library; }

private:
    void* m_previous;
    danAnimLibrary* m_library;
    // Copies of the entries, not of the texts: the names in them still belong to whatever library
    // the tables were built from.
    TypeTable m_enumDict;
    TypeTable m_companion;
};

// Both halves are checked, because an entry with a null name but a usable value would not end the
// table properly. The value is the same one findAnimationSlot gives for an id it does not find.
bool isTerminator(const tvEnumDesc<uint32_t>& entry) { return entry.m_name == nullptr && entry.m_value == 0xFFFFFFFFu; }

class danAnimationTypesTest : public wcoTest::ReportCapture
{
protected:
    // The base set-up comes first so that reports are captured from the start. Registration runs
    // before each test, so it has to answer true again when the types are registered already.
    void SetUp() override
    {
        ReportCapture::SetUp();
        ASSERT_TRUE(danRegisterLibraryTypes());
    }
};
} // namespace

TEST_F(danAnimationTypesTest, WithoutLibraryEverythingIsEmpty)
{
    TestLibrary keep; // restores the tables
    danAnimLibrary::s_type().setLoadedData(nullptr);
    rebuildAnimationTypeDictionaries();
    // The whole table is checked and not just its first entry, so leftovers of a larger library
    // behind the first terminator would be noticed.
    for (uint32_t i = 0; i < c_danAnimationTypeTableSize; ++i)
    {
        EXPECT_TRUE(isTerminator(s_danEAnimationTypeEnumDict[i])) << i;
        EXPECT_TRUE(isTerminator(s_danEAnimationTypeCompanionDict[i])) << i;
    }
    EXPECT_EQ(0u, getAnimationSlotCount());
    EXPECT_EQ(nullptr, getAnimationSlotName(0));
    EXPECT_EQ(0xFFFFFFFFu, findAnimationSlot("slot0"));
    EXPECT_EQ(nullptr, findAnimTreeDesc("tree"));
    EXPECT_EQ(nullptr, findAnimTreeDescElementType("tree"));
}

// The queries follow the current library at once; the tables only when they
// are rebuilt, and then borrow the library's own texts.
TEST_F(danAnimationTypesTest, TablesFollowTheLibraryWhenRebuilt)
{
    TestLibrary library;
    for (const char* id : {"IDLE", "MOVE", "FACE"})
        ASSERT_TRUE(library.addSlot(id));
    library.makeCurrent();
    TypeTable before;
    // A snapshot taken after the library became current but before the rebuild. Comparing it after
    // the queries shows that they read the library directly and leave the table alone.
    std::memcpy(before, s_danEAnimationTypeEnumDict, sizeof(TypeTable));

    EXPECT_EQ(3u, getAnimationSlotCount());
    EXPECT_STREQ("FACE", getAnimationSlotName(2));
    EXPECT_EQ(nullptr, getAnimationSlotName(3));
    EXPECT_EQ(1u, findAnimationSlot("MOVE"));
    // Ids are compared with their case, so "move" does not find "MOVE"; a null id gives the same
    // not-found value.
    EXPECT_EQ(0xFFFFFFFFu, findAnimationSlot("move"));
    EXPECT_EQ(0xFFFFFFFFu, findAnimationSlot(nullptr));
    EXPECT_EQ(0, std::memcmp(before, s_danEAnimationTypeEnumDict, sizeof(TypeTable)));

    rebuildAnimationTypeDictionaries();
    for (uint32_t i = 0; i < 3; ++i)
    {
        // This compares addresses and not characters: the table entry must point at the slot's own
        // text. A table therefore has to be rebuilt or restored before its library goes away.
        EXPECT_EQ(library.get()->getSlot(i).m_id.c_str(), s_danEAnimationTypeEnumDict[i].m_name) << i;
        EXPECT_EQ(i, s_danEAnimationTypeEnumDict[i].m_value);
        EXPECT_EQ(library.get()->getSlot(i).m_id.c_str(), s_danEAnimationTypeCompanionDict[i].m_name) << i;
        EXPECT_EQ(i, s_danEAnimationTypeCompanionDict[i].m_value);
    }
    EXPECT_TRUE(isTerminator(s_danEAnimationTypeEnumDict[3]));
    EXPECT_TRUE(isTerminator(s_danEAnimationTypeCompanionDict[3]));

    // The gameplay library's view.
    appTarvelInterface engine(nullptr);
    appAnimationInterface* animation = engine.getAnimationInterface();
    // The interface hands out the companion table itself, not a copy and not the other table of
    // equal content.
    EXPECT_EQ(s_danEAnimationTypeCompanionDict, animation->getAnimationTypeTable());
    EXPECT_STREQ("MOVE", animation->getAnimationSlotName(1));
    EXPECT_EQ(nullptr, animation->getAnimationSlotName(3));
    EXPECT_EQ(2u, animation->findAnimationSlot("FACE"));
    EXPECT_EQ(0xFFFFFFFFu, animation->findAnimationSlot("Face"));
}

// 19 slots fill the tables; a 20th is refused (reported, left out of the
// tables and the queries) and nothing is written past the tables.
TEST_F(danAnimationTypesTest, AtMostNineteenSlotsBecomeAnimationTypes)
{
    struct Case
    {
        uint32_t slots;
        uint32_t usable;
        bool reported;
    } const cases[] = {{19, 19, false}, {20, 19, true}, {23, 19, true}};
    // The three rows are the exact fit, one slot too many and several too many. With 23 slots, 19
    // are usable and the report names slots 19 to 22.
    for (const Case& c : cases)
    {
        // The captured output is emptied for each row, since the search below must find this row's
        // report and not one left by the row before.
        clearOutput();
        m_boxes.clear();
        // Declared inside the loop, so the tables and the current library are restored before the
        // next row builds its own.
        TestLibrary library;
        library.addSlots(c.slots);
        library.makeCurrent();
        rebuildAnimationTypeDictionaries();

        for (uint32_t i = 0; i < c.usable; ++i)
        {
            EXPECT_STREQ(("slot" + std::to_string(i)).c_str(), s_danEAnimationTypeEnumDict[i].m_name) << c.slots;
            EXPECT_EQ(i, s_danEAnimationTypeCompanionDict[i].m_value) << c.slots;
        }
        // The terminator needs a place of its own behind the last usable slot, at index 19 in all
        // three rows.
        EXPECT_TRUE(isTerminator(s_danEAnimationTypeEnumDict[c.usable])) << c.slots;
        EXPECT_TRUE(isTerminator(s_danEAnimationTypeCompanionDict[c.usable])) << c.slots;
        EXPECT_EQ(c.usable, getAnimationSlotCount()) << c.slots;
        EXPECT_STREQ("slot18", getAnimationSlotName(18)) << c.slots;
        // The limit holds for the queries as well: a library of 20 or 23 slots does have a slot at
        // index 19, but it is not given out.
        EXPECT_EQ(nullptr, getAnimationSlotName(19)) << c.slots;
        EXPECT_EQ(18u, findAnimationSlot("slot18")) << c.slots;
        EXPECT_EQ(0xFFFFFFFFu, findAnimationSlot("slot19")) << c.slots;

        const std::string log = output();
        const std::string expected = "anim_library.kli holds " + std::to_string(c.slots) +
                                     " animation slots but at most 19 can be animation types: slots 19 to " +
                                     std::to_string(c.slots - 1) + " (from \"slot19\") are left out";
        // In the row with 19 slots the text must be absent, so an unwanted report fails as surely
        // as a missing one.
        EXPECT_EQ(c.reported, log.find(expected) != std::string::npos) << log;
    }
}

// A reference keeps the id across a reload and finds the description of the
// new library, or none when the id is gone.
TEST_F(danAnimationTypesTest, DescriptionReferencesSurviveAReload)
{
    TestLibrary first;
    const dliAnimTreeDesc* body = first.addTree(dliBodyPartDesc::s_type(), "body");
    const dliAnimTreeDesc* simple = first.addTree(dliSimpleAnimTreeDesc::s_type(), "simple");
    ASSERT_TRUE(body && simple);
    first.makeCurrent();
    EXPECT_EQ(body, findAnimTreeDesc("body"));
    EXPECT_EQ(nullptr, findAnimTreeDesc("Body"));
    EXPECT_EQ(nullptr, findAnimTreeDesc(nullptr));

    // The references are built from descriptions of the first library, so at this point they hold
    // pointers and depend on that library.
    danAnimTreeDescRef toBody(findAnimTreeDesc("body"));
    danAnimTreeDescRef toSimple(findAnimTreeDesc("simple"));
    // Unresolving trades the pointer for the id: get answers null from here and the id text
    // carries the reference over the change of library.
    toBody.unresolve();
    toSimple.unresolve();
    EXPECT_EQ(nullptr, toBody.get());
    EXPECT_STREQ("body", toBody.getId().c_str());

    TestLibrary second;
    const dliAnimTreeDesc* reloaded = second.addTree(dliBodyPartDesc::s_type(), "body");
    ASSERT_NE(nullptr, reloaded);
    // Resolving searches the current library, so the second one must be current before the
    // references are resolved; before that they would find the first library's descriptions again.
    second.makeCurrent();
    toBody.resolve();
    toSimple.resolve();
    EXPECT_EQ(reloaded, toBody.get());
    EXPECT_TRUE(toBody.getId().empty());
    EXPECT_EQ(nullptr, toSimple.get());
    // The id is cleared although nothing was found. This reference is now empty, and a later
    // library holding "simple" again would not bring it back.
    EXPECT_TRUE(toSimple.getId().empty());
}

namespace
{
class danElementBindingsTest : public InitialiseTest::KitFixture
{
protected:
    // The element types are looked up by name in these tests, so the library that registers them
    // must be initialised first.
    void SetUp() override { ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize()); }
};

template <typename T>
struct Instance
{
    // T is the base through which the record is viewed, while the registration passed in decides
    // what is really made. The record lives as long as this object.
    explicit Instance(CommonCore::tvTypeRegistration& type)
        : m_type(type), m_record(static_cast<T*>(type.createInstance(__FILE__, __LINE__)))
    {
    }
    ~Instance() { m_type.destroyInstance(m_record, __FILE__, __LINE__); }
    CommonCore::tvTypeRegistration& m_type;
    T* m_record;
};
} // namespace

// Each description type leads to its element type under key 0; the base
// types have no binding.
TEST_F(danElementBindingsTest, DescriptionsFindTheElementTypesThatRealiseThem)
{
    struct Case
    {
        CommonCore::tvTypeRegistration& type;
        const char* element; // null: none
    } const cases[] = {
        {dliAnimBlenderDesc::s_type(), "DAN_ANIMATION_BLENDER"},
        {dliLipSyncBlenderDesc::s_type(), "LIPSYNC_BLENDER"},
        {dliBaseBlenderDesc::s_type(), nullptr},
        {dliBodyPartDesc::s_type(), "BODYPART_ANIMTREE"},
        {dliSimpleAnimTreeDesc::s_type(), "SIMPLEANIMBLENDTREE"},
        {dliAnimTreeDesc::s_type(), nullptr},
    };
    for (const Case& c : cases)
    {
        PSSG::PElement* expected = c.element != nullptr ? PSSG::PElement::tokeniseElement(c.element) : nullptr;
        // Without this check an unknown element name would give null, and a missing binding, also
        // null, would pass as equal to it.
        if (c.element != nullptr)
        {
            ASSERT_NE(nullptr, expected) << c.element;
        }
        EXPECT_EQ(expected, c.type.findElementType(0)) << c.type.getClassName();
        EXPECT_EQ(nullptr, c.type.findElementType(1)) << c.type.getClassName();
        // Blender and tree descriptions have separate bases and separate overloads of
        // getDescElementType, so the record must be held through the base that fits its type.
        if (c.type.isKindOf(&dliBaseBlenderDesc::s_type()))
        {
            Instance<dliBaseBlenderDesc> blender(c.type);
            ASSERT_NE(nullptr, blender.m_record);
            EXPECT_EQ(expected, getDescElementType(blender.m_record)) << c.type.getClassName();
        }
        else
        {
            Instance<dliAnimTreeDesc> tree(c.type);
            ASSERT_NE(nullptr, tree.m_record);
            EXPECT_EQ(expected, getDescElementType(tree.m_record)) << c.type.getClassName();
        }
    }
    // The casts pick the overload; a bare null would fit both.
    EXPECT_EQ(nullptr, getDescElementType(static_cast<const dliAnimTreeDesc*>(nullptr)));
    EXPECT_EQ(nullptr, getDescElementType(static_cast<const dliBaseBlenderDesc*>(nullptr)));

    // Through the library, by id.
    TestLibrary library;
    ASSERT_NE(nullptr, library.addTree(dliSimpleAnimTreeDesc::s_type(), "simple"));
    // "plain" is found in the library but its type has no binding, while "missing" is not found at
    // all. Both end in the same null.
    ASSERT_NE(nullptr, library.addTree(dliAnimTreeDesc::s_type(), "plain"));
    library.makeCurrent();
    EXPECT_EQ(PSSG::PElement::tokeniseElement("SIMPLEANIMBLENDTREE"), findAnimTreeDescElementType("simple"));
    EXPECT_EQ(nullptr, findAnimTreeDescElementType("plain"));
    EXPECT_EQ(nullptr, findAnimTreeDescElementType("missing"));
}

TEST_F(danElementBindingsTest, EffectorsFindTheirControllerByExactTypeName)
{
    struct Case
    {
        CommonCore::tvTypeRegistration& type;
        const char* element;
    } const cases[] = {
        {dliIKEffectorInfo::s_type(), "IK_EFFECTOR_CONTROLLER"},
        {dliIKPlaneIntersectionEffectorInfo::s_type(), "IK_PLANE_INTERSECTION_CONTROLLER"},
        {dliIKRayCastEffectorInfo::s_type(), "IK_RAY_CAST_CONTROLLER"},
        {dliIKTargetEffectorInfo::s_type(), "IK_TARGET_CONTROLLER"},
    };
    for (const Case& c : cases)
    {
        // The record is held as dliIKEffectorInfo in each row, yet each row expects a different
        // controller. An answer taken from the pointer's declared type would give the first row's
        // controller for the other three and fail.
        Instance<dliIKEffectorInfo> effector(c.type);
        ASSERT_NE(nullptr, effector.m_record) << c.element;
        PSSG::PElement* expected = PSSG::PElement::tokeniseElement(c.element);
        ASSERT_NE(nullptr, expected) << c.element;
        EXPECT_EQ(expected, danFindEffectorControllerType(effector.m_record)) << c.element;
    }
    EXPECT_EQ(nullptr, danFindEffectorControllerType(nullptr));
}
