// The description records of the scene-graph element types: every record's
// properties read (and the settable ones written back) through the typed
// accessors on an object of the described type, the lookups through the
// parent types, and the properties whose accessors do more than read or
// write one field.
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGStartupTables.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace SceneTest;

// Searches the type and then its parents, and gives null when none has the name. The cast is
// unchecked, so the name must belong to an accessor record and not to one that is a label only.
const PPropertyAccessor* accessorOf(const PElement* type, const char* name)
{
    return static_cast<const PPropertyAccessor*>(PPropertyDefinition::s_findProperty(type, name));
}

const PPropertyDefinition* descriptionOf(const char* className)
{
    // Takes the qualified name, such as "PSSG::PNode"; an unknown class gives null, which
    // ownAccessor passes on.
    return PSSGStartupRegistration::findClassDescription(className);
}

// The record of className's own definition named name.
const PPropertyAccessor* ownAccessor(const char* className, const char* name)
{
    // Unlike accessorOf, this leaves the parents out, so a property that a parent type declares
    // gives null here. That lets a test pin a property to the class whose definition holds it.
    const PPropertyDefinition* definition = descriptionOf(className);
    return definition != nullptr ? static_cast<const PPropertyAccessor*>(definition->findOwnProperty(name)) : nullptr;
}

class PSSGElementTypeDescriptionsTest : public SceneFixture
{
protected:
    // One object of every type that can make objects, each named after its
    // type; the database stands for itself.
    std::vector<PBase*> makeOneOfEach()
    {
        std::vector<PBase*> objects;
        for (int32_t i = 0; i < PSSGStartupRegistration::getClassDescriptionCount(); ++i)
        {
            const PElement* type = PSSGStartupRegistration::getClassDescription(i)->m_element;
            // Some descriptions belong to no element type. The database type is left out because
            // its object already exists as m_database and is appended at the end.
            if (type == nullptr || type->isTypeOf(&PDatabase::s_element))
                continue;
            // The type's name becomes the object's name, which is how the tests find it again
            // through the database. Types that cannot make objects answer null and are passed
            // over; their descriptions are checked on an object of a derived type.
            PObject* object = type->createObject(m_database.get(), type->getName());
            if (object == nullptr)
                continue;
            EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(object)) << type->getName();
            objects.push_back(object);
        }
        // Made by its owner only (no factory).
        auto* hierarchy = new PAnimationNetworkInstanceSimpleHierarchy(m_database.get(), "simpleHierarchy");
        EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(hierarchy));
        objects.push_back(hierarchy);
        auto* binary = new PBinaryObject(m_database.get(), "binaryObject");
        EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(binary));
        objects.push_back(binary);
        // Listed so that the description of its type finds an object, but not added, since it is
        // the database the others were added to.
        objects.push_back(m_database.get());
        return objects;
    }
};

// Reads property at index and writes the value back; the value read again
// must be the same. Returns a failure text, empty when all went well.
std::string readAndWriteBack(const PPropertyAccessor& property, PBase* object, uint32_t index)
{
    // A record without a setter is read only: each case below then ends after a successful first
    // read.
    const bool settable = property.m_setter != nullptr;
    switch (property.m_kind)
    {
    case PE_PROPERTY_TEXT:
    {
        const char* text = nullptr;
        if (const int32_t result = property.getText(&text, object, index); result != PE_RESULT_NO_ERROR)
            return "get text " + std::to_string(result);
        if (!settable || text == nullptr)
            return {};
        // The getter hands out a pointer to text it does not give away, and the setter may replace
        // that text. The copy keeps the first value for both the write and the comparison.
        const std::string copy = text;
        if (const int32_t result = property.setText(object, copy.c_str(), index); result != PE_RESULT_NO_ERROR)
            return "set text " + std::to_string(result);
        property.getText(&text, object, index);
        return text != nullptr && copy == text ? std::string() : "text changed to " + std::string(text ? text : "");
    }
    case PE_PROPERTY_UNSIGNED:
    {
        uint32_t value = 0;
        if (const int32_t result = property.getUnsigned(&value, object, index); result != PE_RESULT_NO_ERROR)
            return "get unsigned " + std::to_string(result);
        if (!settable)
            return {};
        if (const int32_t result = property.setUnsigned(object, value, index); result != PE_RESULT_NO_ERROR)
            return "set unsigned " + std::to_string(result);
        // Starts as the complement of the first value, so a second read that wrote nothing cannot
        // pass as unchanged: after a 0 it starts at 4294967295.
        uint32_t again = ~value;
        property.getUnsigned(&again, object, index);
        return again == value ? std::string() : "unsigned changed";
    }
    case PE_PROPERTY_FLOAT3:
    {
        float value[3] = {};
        if (const int32_t result = property.getFloat3(value, object, index); result != PE_RESULT_NO_ERROR)
            return "get float3 " + std::to_string(result);
        if (!settable)
            return {};
        if (const int32_t result = property.setFloat3(object, value, index); result != PE_RESULT_NO_ERROR)
            return "set float3 " + std::to_string(result);
        float again[3] = {};
        property.getFloat3(again, object, index);
        for (int32_t k = 0; k < 3; ++k)
        {
            // A float3 such as a node's rotation may pass through arithmetic on its way in and
            // out, so a small difference is accepted here, while the other kinds have to match
            // exactly.
            if (std::fabs(again[k] - value[k]) > 1e-4f)
                return "float3 changed";
        }
        return {};
    }
    default:
    {
        // The other kinds go through the functions themselves, as the
        // editor calls them; the typed unsigned read refuses them.
        uint32_t refused = 0;
        if (property.getUnsigned(&refused, object, index) != PE_RESULT_OBJECT_OF_WRONG_TYPE)
            return "unsigned read of another kind";
        // Zeroed because a getter may fill just a few bytes, one for a bool, and the comparison at
        // the end covers all 64. A property whose value is larger than 64 bytes, the size of
        // sixteen floats, would need a bigger buffer.
        alignas(16) unsigned char value[64] = {};
        if (const int32_t result = property.m_getter(value, object, index); result != PE_RESULT_NO_ERROR)
            return "get " + std::to_string(result);
        if (!settable)
            return {};
        if (const int32_t result = property.m_setter(object, value, index); result != PE_RESULT_NO_ERROR)
            return "set " + std::to_string(result);
        alignas(16) unsigned char again[64] = {};
        property.m_getter(again, object, index);
        return std::memcmp(value, again, sizeof(value)) == 0 ? std::string() : "value changed";
    }
    }
}

TEST_F(PSSGElementTypeDescriptionsTest, EveryRecordReadsAndWritesBack)
{
    const std::vector<PBase*> objects = makeOneOfEach();
    // These two are made after the list of objects and are not in it; parent is put in by hand
    // further down, for the description of PNode.
    PNode* parent = make<PNode>("parent");
    PNode* child = make<PNode>("child");
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(child));
    // A few lists hold entries, so that their indexed properties are read
    // and written too.
    const auto find = [&](const PElement& type) { return m_database->link(type.getName()); };
    // The lookup goes by type name and works because makeOneOfEach named its objects so; the
    // static casts rest on the same rule. A type without an object of its own would give no usable
    // pointer here.
    auto* events = static_cast<PAnimationEventList*>(find(PAnimationEventList::s_element));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setEventCount(2));
    events->setEvent(0, PAnimationEvent{0.5f, 3});
    events->setEvent(1, PAnimationEvent{1.0f, 7});
    ASSERT_EQ(PE_RESULT_NO_ERROR, static_cast<PSkeleton*>(find(PSkeleton::s_element))->setMatrixCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              static_cast<PMorphModifierWeightsUserDataObject*>(find(PMorphModifierWeightsUserDataObject::s_element))
                  ->setWeightCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              static_cast<PAnimationWeightedBlenderController*>(find(PAnimationWeightedBlenderController::s_element))
                  ->setInputCount(2));
    auto* animationSet = static_cast<PAnimationSet*>(find(PAnimationSet::s_element));
    // The count comes first, since it makes the entry that the name is then written to; the other
    // lists here follow the same order.
    ASSERT_EQ(PE_RESULT_NO_ERROR, animationSet->setNodeCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, animationSet->setNodeName(0, "hip"));
    auto* attributes = static_cast<PUserAttributeList*>(find(PUserAttributeList::s_element));
    ASSERT_EQ(PE_RESULT_NO_ERROR, attributes->setCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addUserData(attributes));
    auto* segments = static_cast<PSegmentSet*>(find(PSegmentSet::s_element));
    ASSERT_EQ(PE_RESULT_NO_ERROR, segments->setSegmentCount(1));
    // The segment is the render data source from the same set of objects, so the link property has
    // a real object to read and write back.
    ASSERT_EQ(PE_RESULT_NO_ERROR, segments->setSegment(0, find(PRenderDataSource::s_element)));
    auto* block = static_cast<PDataBlock*>(find(PDataBlock::s_element));
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setStreamCount(1));

    int32_t propertiesChecked = 0;
    uint32_t indexedEntries = 0;
    for (int32_t i = 0; i < PSSGStartupRegistration::getClassDescriptionCount(); ++i)
    {
        const PPropertyDefinition* definition = PSSGStartupRegistration::getClassDescription(i);
        SCOPED_TRACE(definition->m_description);
        // The object of exactly the type, else the first of a derived type
        // (for the abstract types).
        PBase* object = nullptr;
        // Looks for the exact type through the whole list before a derived type gets a chance;
        // otherwise a derived object that stands earlier could be taken for a type that has its
        // own.
        for (PBase* candidate : objects)
        {
            if (candidate->getElement() == definition->m_element)
                object = candidate;
        }
        for (PBase* candidate : objects)
        {
            if (object == nullptr && candidate->isTypeOf(definition->m_element))
                object = candidate;
        }
        // The plain node in the list has no children or user data; parent has one of each, so the
        // indexed properties of a node have entries to check.
        if (definition->m_element == &PNode::s_element)
            object = parent;
        if (object == nullptr)
        {
            // Reports the type and goes on, so that one missing object does not hide the results
            // of the remaining descriptions.
            ADD_FAILURE() << "no object of the type";
            continue;
        }

        for (uint32_t p = 0; p < definition->m_propertyCount; ++p)
        {
            const PPropertyRecord* record = definition->m_properties[p];
            SCOPED_TRACE(record->m_name);
            // Has to stand before the cast below: these records are not accessors, and calling
            // through one as if it were would be undefined.
            if (std::strcmp(definition->m_description, "AssetReport") == 0)
                continue; // a label only
            const auto& property = *static_cast<const PPropertyAccessor*>(record);
            EXPECT_TRUE(property.isReadable());
            EXPECT_TRUE(definition->containsProperty(record));
            uint32_t count = 0;
            // An indexed property of an empty list counts 0 and skips the round trip, which is why
            // the lists were filled above.
            ASSERT_EQ(PE_RESULT_NO_ERROR, property.getElementCount(&count, object));
            for (uint32_t index = 0; index < count; ++index)
                EXPECT_EQ("", readAndWriteBack(property, object, index)) << "index " << index;
            if (property.isIndexed())
                indexedEntries += count;
            if (property.isIndexed() && property.m_kind == PE_PROPERTY_TEXT)
            {
                // Past the count: 3, except the behaviour's lists, which
                // show no text there and answer 0.
                const bool behaviour = definition->m_element == &PParticleModifierBehavior::s_element;
                // Index count is the first one past the end. Starting from null, the check accepts
                // a getter that leaves the pointer alone as well as one that clears it, but not
                // one that hands out some text.
                const char* text = nullptr;
                EXPECT_EQ(behaviour ? PE_RESULT_NO_ERROR : PE_RESULT_ARGUMENT_OUT_OF_RANGE,
                          property.getText(&text, object, count));
                EXPECT_EQ(nullptr, text);
            }
            ++propertiesChecked;
        }
    }
    // Guards the test itself: if the registration or the lists above came out empty, the loops
    // would pass without checking much. Both limits are lower bounds, so new properties do not
    // break them.
    EXPECT_GT(propertiesChecked, 250);
    EXPECT_GE(indexedEntries, 14u);
}

TEST_F(PSSGElementTypeDescriptionsTest, LookupsFollowTheParentTypes)
{
    // The search starts at the camera type and climbs to PObject; containsProperty then shows that
    // the record found is the very one PObject's definition holds.
    const PPropertyRecord* name = PPropertyDefinition::s_findProperty(&PCameraNode::s_element, "Name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(descriptionOf("PSSG::PObject")->containsProperty(name)) << "the Object record's property";
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&PCameraNode::s_element, "NoSuchProperty"), nullptr);

    // A type's own record comes first: the camera's icon, not the node's.
    const char* icon = nullptr;
    PCameraNode* camera = make<PCameraNode>("camera");
    ASSERT_EQ(PE_RESULT_NO_ERROR, accessorOf(&PCameraNode::s_element, "Icon")->getText(&icon, camera, 0));
    EXPECT_STREQ("nodeCamera.png", icon);
    // A joint has no description of its own text: it is static, read without
    // an object; the render instance borrows its ancestor's.
    EXPECT_EQ(accessorOf(&PRenderInstance::s_element, "Description"), nullptr);
    const char* text = nullptr;
    ASSERT_EQ(PE_RESULT_NO_ERROR, accessorOf(&PRootNode::s_element, "Description")->getText(&text, nullptr, 0));
    EXPECT_STREQ("Always found at the top or root of the scene-graph hierarchy. Scene elements may not be created "
                 "without at least one root node being present.",
                 text);

    // The seven newest records stand last in the list, so they are found first.
    EXPECT_STREQ(PPropertyDefinition::s_definitions->m_description, "AB Triangle Tree");
    const PPropertyAccessor* behaviour = ownAccessor("PSSG::PParticleModifierBehavior", "Forcefield");
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->m_kind, PE_PROPERTY_FLOAT3);

    // A link names its target type only where the record narrows it; the
    // others take any object.
    const struct
    {
        const char* m_className;
        const char* m_name;
        const PElement* m_target;
    } links[] = {
        {"PSSG::PObject", "Owner", nullptr},
        {"PSSG::PNode", "Parent", nullptr},
        {"PSSG::PNode", "Children", nullptr},
        {"PSSG::PCompileNode", "Sockets", nullptr},
        {"PSSG::PRootNode", "SceneLights", nullptr},
        {"PSSG::PShaderInstance", "Shader", nullptr},
        {"PSSG::PRenderInstance", "ShaderInstance", &PShaderInstance::s_element},
        {"PSSG::PVisibleRenderNode", "RenderInstances", &PRenderInstance::s_element},
        {"PSSG::PRenderStream", "DataBlock", &PDataBlock::s_element},
    };
    for (const auto& link : links)
    {
        // Looks in the class's own definition, so a link that moved to a parent or derived class
        // fails here, even though a search through the parents might still find it.
        const PPropertyAccessor* accessor = ownAccessor(link.m_className, link.m_name);
        ASSERT_NE(accessor, nullptr) << link.m_name;
        EXPECT_EQ(accessor->m_kind, PE_PROPERTY_LINK) << link.m_name;
        EXPECT_EQ(accessor->m_linkTarget, link.m_target) << link.m_className << " " << link.m_name;
    }
}

TEST_F(PSSGElementTypeDescriptionsTest, NamesAreCheckedAndMadeUnique)
{
    PNode* first = make<PNode>("first");
    PNode* second = make<PNode>("second");
    const PPropertyAccessor* name = ownAccessor("PSSG::PObject", "Name");
    ASSERT_NE(name, nullptr);
    // Between them the strings hold a number sign, both kinds of quote, both angle brackets and a
    // line break. The old name has to survive each attempt, so the text must be checked before
    // anything changes.
    for (const char* refused : {"a#b", "it's", "say \"hi\"", "<tag", "tag>", "two\nlines"})
    {
        SCOPED_TRACE(refused);
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, name->setText(second, refused, 0));
        EXPECT_STREQ("second", second->getName());
    }
    EXPECT_EQ(PE_RESULT_NO_ERROR, name->setText(second, "renamed", 0));
    EXPECT_STREQ("renamed", second->getName());
    // A name in use is not an error: the call succeeds, but the object ends up with a different
    // name. A caller that needs the actual name has to read it back.
    EXPECT_EQ(PE_RESULT_NO_ERROR, name->setText(second, "first", 0));
    EXPECT_STRNE("first", second->getName()) << "another object holds the name";
    // Each name must lead to its own object, so the rename neither took over the entry of first
    // nor left second without one.
    EXPECT_EQ(m_database->link("first"), first);
    EXPECT_EQ(m_database->link(second->getName()), second);
    // The database can be passed as a PBase, but the Name property does not apply to it, so the
    // answer is the wrong type code and not one about the text.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, name->setText(m_database.get(), "database", 0));
}

TEST_F(PSSGElementTypeDescriptionsTest, NodeMasksAndAddressesAsText)
{
    PNode* node = make<PNode>("node");
    const PPropertyAccessor* bits = ownAccessor("PSSG::PNode", "NodeMaskAsBitfield");
    const char* text = nullptr;
    // 0x16 is 2 + 4 + 16, which sets bits 1, 2 and 4; the text lists bit numbers from the lowest
    // up, not the values of the bits.
    node->setNodeMask(0x16);
    ASSERT_EQ(PE_RESULT_NO_ERROR, bits->getText(&text, node, 0));
    EXPECT_STREQ("1 | 2 | 4", text);
    node->setNodeMask(0);
    bits->getText(&text, node, 0);
    // An empty mask gives an empty string and not null, so the text can be used without a check.
    EXPECT_STREQ("", text);
    node->setNodeMask(0xFFFFFFFFu);
    bits->getText(&text, node, 0);
    // Compares just the nine characters of the first three entries; with all 32 bits set the list
    // goes on far beyond them.
    EXPECT_EQ(0, std::strncmp(text, "0 | 1 | 2", 9));

    const PPropertyAccessor* shadow = ownAccessor("PSSG::PNode", "ShadowDisabled");
    bool off = true;
    node->setNodeMask(0);
    const bool on = true;
    ASSERT_EQ(PE_RESULT_NO_ERROR, shadow->m_setter(node, &on, 0));
    shadow->m_getter(&off, node, 0);
    EXPECT_TRUE(off);
    // The mask was cleared before the setter ran, so a nonzero mask shows that the flag is kept in
    // the node mask and has no field of its own.
    EXPECT_NE(0u, node->getNodeMask());

    const char* address = nullptr;
    ASSERT_EQ(PE_RESULT_NO_ERROR, accessorOf(&PNode::s_element, "Address")->getText(&address, node, 0));
    EXPECT_EQ(0, std::strncmp(address, "0x", 2));
    // A 64-bit address in hexadecimal takes at most 16 digits, 18 characters with the prefix, so
    // 20 leaves room for it.
    EXPECT_LT(std::strlen(address), 20u);
}

TEST_F(PSSGElementTypeDescriptionsTest, NodeTransformsKeepTheirParts)
{
    PNode* node = make<PNode>("node");
    const PPropertyAccessor* rotation = ownAccessor("PSSG::PNode", "Rotation");
    const PPropertyAccessor* scale = ownAccessor("PSSG::PNode", "Scale");
    const PPropertyAccessor* translation = ownAccessor("PSSG::PNode", "Translation");
    // Row 3 holds the translation in x, y and z. Its w gets a known value first, so that the last
    // check can tell whether setting the translation touched it.
    node->getLocalMatrix().m_rows[3].w = 1.0f;
    const float move[3] = {1, 2, 3};
    const float angles[3] = {30, -20, 45};
    const float factors[3] = {2, 3, 4};
    // The scale goes in last on purpose: all three parts share one matrix, and a setter that
    // rebuilt it without the rotation would spoil the angles read back below. The values differ on
    // every axis, so a swap of two axes shows as well.
    ASSERT_EQ(PE_RESULT_NO_ERROR, translation->setFloat3(node, move, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, rotation->setFloat3(node, angles, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, scale->setFloat3(node, factors, 0));
    float value[3] = {};
    rotation->getFloat3(value, node, 0);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(angles[k], value[k], 1e-3f) << k;
    scale->getFloat3(value, node, 0);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(factors[k], value[k], 1e-4f) << k;
    translation->getFloat3(value, node, 0);
    EXPECT_EQ(3.0f, value[2]);
    EXPECT_EQ(1.0f, node->getLocalMatrix().m_rows[3].w) << "the fourth component stays";

    // A new parent keeps the node's place in the world; its own subtree is
    // refused.
    PNode* parent = make<PNode>("parent");
    parent->setLocalMatrix(PMatrix4::translation(10, 0, 0));
    const PPropertyAccessor* parentLink = ownAccessor("PSSG::PNode", "Parent");
    // The raw setter takes the address of the value, and for a link that value is a PObject
    // pointer. The variable therefore has to be of that type, as the untyped call does no
    // conversion from PNode.
    PObject* target = parent;
    ASSERT_EQ(PE_RESULT_NO_ERROR, parentLink->m_setter(node, &target, 0));
    EXPECT_EQ(node->getParent(), parent);
    // The node stood at x = 1 and its new parent stands at x = 10, so the local x must become 1 -
    // 10 = -9 to keep it where it was.
    EXPECT_NEAR(-9.0f, node->getLocalMatrix().m_rows[3].x, 1e-4f);
    // The node is now a child of parent, so making it the parent of parent would close a loop in
    // the hierarchy.
    target = node;
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, parentLink->m_setter(parent, &target, 0));
    // Null is accepted but does not detach the node, so this property is no way to remove a node
    // from its parent.
    target = nullptr;
    EXPECT_EQ(PE_RESULT_NO_ERROR, parentLink->m_setter(node, &target, 0));
    EXPECT_EQ(node->getParent(), parent) << "no parent changes nothing";
}

TEST_F(PSSGElementTypeDescriptionsTest, CameraTypesShareTheirProjectionValues)
{
    PCameraNode* camera = make<PCameraNode>("camera");
    const PPropertyAccessor* type = ownAccessor("PSSG::PCameraNode", "Type");
    // Uses EXPECT because the fatal ASSERT macros return without a value, which a lambda that
    // returns a float does not allow.
    const auto get = [&](const char* name)
    {
        float value = 0;
        EXPECT_EQ(PE_RESULT_NO_ERROR, accessorOf(&PCameraNode::s_element, name)->m_getter(&value, camera, 0));
        return value;
    };
    const auto setType = [&](uint32_t value) { return type->m_setter(camera, &value, 0); };
    // 9 is none of the three types, so the 1 read next must come from the camera: a new one starts
    // as a symmetric perspective.
    uint32_t kind = 9;
    ASSERT_EQ(PE_RESULT_NO_ERROR, type->m_getter(&kind, camera, 0));
    EXPECT_EQ(1u, kind);
    EXPECT_EQ(3u, type->m_enumCount);
    EXPECT_STREQ("Asymmetric Perspective", type->m_enumNames[2]);

    // Changing to the asymmetric type sets all four sides to 22.5, half of the 45 that the
    // symmetric type starts with below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, setType(2));
    for (const char* side : {"AsymmetricFOVRight", "AsymmetricFOVLeft", "AsymmetricFOVTop", "AsymmetricFOVBottom"})
        EXPECT_EQ(22.5f, get(side)) << side;
    bool symmetric = true;
    accessorOf(&PCameraNode::s_element, "SymmetricPerspective")->m_getter(&symmetric, camera, 0);
    EXPECT_FALSE(symmetric);

    // The change back brings its own starting values: a field of view of 45 and an aspect of 1,
    // not the 22.5 that the sides held in the same place.
    ASSERT_EQ(PE_RESULT_NO_ERROR, setType(1));
    EXPECT_EQ(45.0f, get("FieldOfView"));
    EXPECT_EQ(1.0f, get("Aspect"));
    const float fov = 60.0f;
    // The types keep their values in shared places: the field of view is also the right side, and
    // the aspect also the left one. What a value means therefore depends on the current type, and
    // reading a property of another type gives a number that belongs to this one.
    accessorOf(&PCameraNode::s_element, "FieldOfView")->m_setter(camera, &fov, 0);
    EXPECT_EQ(60.0f, get("AsymmetricFOVRight")) << "one value for both";
    EXPECT_EQ(1.0f, get("AsymmetricFOVLeft")) << "the aspect of a symmetric perspective";

    // With type 0 the projection is no longer a perspective and starts from a left of -1 and a top
    // of 1; the 60 set before has no part in it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, setType(0));
    EXPECT_FALSE(camera->getProjection().m_isPerspective);
    EXPECT_EQ(1.0f, camera->getProjection().m_top);
    EXPECT_EQ(-1.0f, camera->getProjection().m_parameters[PCameraProjection::c_left]);
    const float aspect = 2.0f;
    accessorOf(&PCameraNode::s_element, "Aspect")->m_setter(camera, &aspect, 0);
    EXPECT_EQ(2.0f, get("Aspect"));
    // A change of type puts starting values in place, so setting the current type once more must
    // do nothing, or the aspect of 2 would be lost.
    ASSERT_EQ(PE_RESULT_NO_ERROR, setType(0));
    EXPECT_EQ(2.0f, get("Aspect")) << "the same type changes nothing";
}

TEST_F(PSSGElementTypeDescriptionsTest, TextureSampleCountsAndBindFlags)
{
    PTexture* texture = make<PTexture>("texture");
    const PPropertyAccessor* msaa = ownAccessor("PSSG::PTexture", "MSAAType");
    // The property's value is an index into its seven names, not a number of samples: index 6
    // stands for 16 samples.
    const auto setMsaa = [&](uint32_t value) { return msaa->m_setter(texture, &value, 0); };
    EXPECT_EQ(7u, msaa->m_enumCount);
    ASSERT_EQ(PE_RESULT_NO_ERROR, setMsaa(6));
    EXPECT_EQ(16u, texture->getMsaaType());
    // 3 lies within the seven names and is refused all the same, so a range check alone would not
    // do; 7 is the first index past them.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, setMsaa(3));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, setMsaa(7));
    EXPECT_EQ(16u, texture->getMsaaType()) << "a refused value keeps the count";
    uint32_t index = 0;
    // Sets the sample count directly, past the property's checks. No index stands for 3 samples,
    // so the getter answers 7, the number of names, which the property's setter would refuse if it
    // were written back.
    texture->setMsaaType(3);
    msaa->m_getter(&index, texture, 0);
    EXPECT_EQ(7u, index) << "a count without name";

    uint32_t depth = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR, accessorOf(&PTexture::s_element, "Depth")->getUnsigned(&depth, texture, 0));
    EXPECT_EQ(1u, depth);

    const PPropertyAccessor* automatic = accessorOf(&PTexture::s_element, "AutomaticBind");
    const PPropertyAccessor* discard = accessorOf(&PTexture::s_element, "DiscardLocalAfterBind");
    ASSERT_NE(automatic, nullptr);
    // From a mask of 0, the two flags give 0x02 + 0x04 = 0x06. Clearing the first must leave 0x04,
    // so each setter may change its own bit and no other.
    texture->setBindFlags(0);
    const bool on = true;
    automatic->m_setter(texture, &on, 0);
    discard->m_setter(texture, &on, 0);
    EXPECT_EQ(0x06, texture->getBindFlags());
    const bool off = false;
    automatic->m_setter(texture, &off, 0);
    EXPECT_EQ(0x04, texture->getBindFlags());
}

// A named animation kind; the records only show its name.
class FadeAnimation : public PParticleModifierAnimationType
{
public:
    FadeAnimation() : PParticleModifierAnimationType("Fade") {}
    const PParticleTypeStreamDefinition* getStreamDefinitions() const override { return nullptr; }
};

TEST_F(PSSGElementTypeDescriptionsTest, ParticleBehavioursShowTheirStreamsAndEmitterParameters)
{
    auto* behaviour = make<PParticleModifierBehavior>("behaviour");
    ASSERT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorElementCount(2));
    // Element 1 and animation 0 are left unset on purpose; they are the entries inside the count
    // that must show no text.
    behaviour->getBehaviorElement(0)->m_renderType = &PRenderDataType::s_color;
    ASSERT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorAnimationCount(2));
    // The entry holds a plain pointer to this local, so it has to live for as long as the
    // animation's name is read.
    FadeAnimation fade;
    behaviour->getBehaviorAnimation(1)->m_animationType = &fade;

    // The stream of each element and the kind of each animation; an entry
    // without one, or past the count, shows no text and still answers 0.
    const struct
    {
        const char* m_name;
        uint32_t m_index;
        const char* m_text;
    } entries[] = {
        {"BehaviorElement", 0, "Color"},   {"BehaviorElement", 1, nullptr},  {"BehaviorElement", 2, nullptr},
        {"BehaviorAnimation", 0, nullptr}, {"BehaviorAnimation", 1, "Fade"}, {"BehaviorAnimation", 5, nullptr},
    };
    for (const auto& entry : entries)
    {
        const PPropertyAccessor* accessor = ownAccessor("PSSG::PParticleModifierBehavior", entry.m_name);
        ASSERT_NE(accessor, nullptr);
        uint32_t count = 0;
        ASSERT_EQ(PE_RESULT_NO_ERROR, accessor->getElementCount(&count, behaviour));
        EXPECT_EQ(2u, count);
        // Starts as a real string, so a null afterwards proves that the accessor cleared the
        // pointer and did not just leave it alone.
        const char* text = "unset";
        EXPECT_EQ(PE_RESULT_NO_ERROR, accessor->getText(&text, behaviour, entry.m_index))
            << entry.m_name << " " << entry.m_index;
        if (entry.m_text == nullptr)
            EXPECT_EQ(nullptr, text) << entry.m_name << " " << entry.m_index;
        else
            EXPECT_STREQ(entry.m_text, text);
    }

    // The emission rate and force field live in the emitter parameters.
    const float rate = 12.5f;
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              ownAccessor("PSSG::PParticleModifierBehavior", "EmissionRate")->m_setter(behaviour, &rate, 0));
    // Read from the parameters and not through the property, which shows where the setter stored
    // the value.
    EXPECT_EQ(12.5f, behaviour->getEmitterParameters().m_emissionRate);
    // The three components differ, so a value that landed in the wrong place would show in y or z;
    // the force field is stored as m_gravity.
    const float gravity[3] = {0.0f, -9.8f, 1.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              ownAccessor("PSSG::PParticleModifierBehavior", "Forcefield")->setFloat3(behaviour, gravity, 0));
    EXPECT_EQ(-9.8f, behaviour->getEmitterParameters().m_gravity.y);
    EXPECT_EQ(1.0f, behaviour->getEmitterParameters().m_gravity.z);
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              ownAccessor("PSSG::PParticleModifierBehavior", "BehaviorName")->setText(behaviour, "sparks", 0));
    EXPECT_STREQ("sparks", behaviour->getBehaviorName());
}

TEST_F(PSSGElementTypeDescriptionsTest, EventTimesStaySorted)
{
    auto* events = make<PAnimationEventList>("events");
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setEventCount(2));
    events->setEvent(0, PAnimationEvent{1.0f, 10});
    events->setEvent(1, PAnimationEvent{2.0f, 20});
    const PPropertyAccessor* time = ownAccessor("PSSG::PAnimationEventList", "EventTime");
    const PPropertyAccessor* id = ownAccessor("PSSG::PAnimationEventList", "EventID");
    const float late = 3.0f;
    // Entry 0 moves from time 1 to 3, behind the event at time 2, so the order becomes id 20, then
    // id 10. After a time is set, an index may therefore name another event.
    ASSERT_EQ(PE_RESULT_NO_ERROR, time->m_setter(events, &late, 0));
    EXPECT_EQ(20u, events->getEvent(0)->m_id) << "sorted again by time";
    EXPECT_EQ(3.0f, events->getEvent(1)->m_time);
    // Index 2 equals the count and is the first one out of range, for the time as well as for the
    // id.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, time->m_setter(events, &late, 2));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, id->setUnsigned(events, 5, 2));
    // Index 1 is now the event that was moved, so its id goes from 10 to 5; an id plays no part in
    // the order, and its time of 3 stays.
    ASSERT_EQ(PE_RESULT_NO_ERROR, id->setUnsigned(events, 5, 1));
    EXPECT_EQ(5u, events->getEvent(1)->m_id);
    EXPECT_EQ(3.0f, events->getEvent(1)->m_time);
}

TEST_F(PSSGElementTypeDescriptionsTest, LightEnumerationsUseTheirTables)
{
    const PPropertyAccessor* type = ownAccessor("PSSG::PLightNode", "Type");
    const PPropertyAccessor* shadow = ownAccessor("PSSG::PLightNode", "ShadowType");
    ASSERT_NE(type, nullptr);
    // Compares the address, so the property must use the shared startup table itself and not a
    // table with the same entries.
    EXPECT_EQ(type->m_enumTable, PStartupTables::s_lightTypeTable);
    // Fatal on purpose, because the next line indexes the table.
    ASSERT_NE(shadow->m_enumTable, nullptr);
    EXPECT_STREQ("orthogonal", shadow->m_enumTable[2].m_name);
    PLightNode* light = make<PLightNode>("light");
    // The raw setter reads the enumeration through a pointer to a 32-bit number, so the value
    // needs a variable of that width; the result is checked on the light's own field.
    const uint32_t spot = 1;
    ASSERT_EQ(PE_RESULT_NO_ERROR, type->m_setter(light, &spot, 0));
    EXPECT_EQ(1, light->m_type);
}

} // namespace
