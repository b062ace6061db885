// wcoReflectionTestClasses.cpp
#include "engine/world/worldcore/wcoReflectionTestClasses.h"

#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstddef>

using namespace PSSG;
using CommonCore::tvReflectedTypeInfo;

namespace Tarvel
{
// ---- Polymorphic classes ---------------------------------------------------------

namespace BaseTestClasses
{
// Supplies the out-of-line parts of the classes the reflection tests register: the static
// type-information objects, the virtual functions that return them, codec and factory instances,
// and a small scene-graph object class. Each class with a type-information object returns its own
// s_typeInfo from getTypeInfo, so a call through a base pointer finds the most-derived class.
// PSceneGraphObject is tied together by its static s_element: the factory passes it to the
// database to create an instance, and registerFactoryTestTypes puts that factory into the class's
// reflected description.
const wcoTestTypeInfo<BaseStructWithRtti> BaseStructWithRtti::s_typeInfo(c_baseStructWithRttiHash);
// The template argument is the root of the hierarchy, not this class: typeInfo only casts the
// instance to that root and lets the virtual getTypeInfo choose the object.
const wcoTestTypeInfo<BaseStructWithRtti> DerivedStructWithRtti::s_typeInfo(c_derivedStructWithRttiHash);

BaseStructWithRtti::~BaseStructWithRtti() = default;
const tvReflectedTypeInfo* BaseStructWithRtti::getTypeInfo() const { return &s_typeInfo; }
uint32_t BaseStructWithRtti::getTypeNameHash() const { return s_typeInfo.getNameHash(); }
const tvReflectedTypeInfo* DerivedStructWithRtti::getTypeInfo() const { return &s_typeInfo; }
uint32_t DerivedStructWithRtti::getTypeNameHash() const { return s_typeInfo.getNameHash(); }
} // namespace BaseTestClasses

namespace ManualVersionConversionClasses
{
const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1>
    ChildClassNeedsConversion_Base_v1::s_typeInfo(c_childConversionBaseHash);
const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1>
    ChildClassNeedsConversion_Child_v1::s_typeInfo(c_childConversionChildHash);
// Has the same hash as the v1 base. Stored and current classes are paired by name hash, so this is
// what makes the two count as versions of one class.
const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1_bis>
    ChildClassNeedsConversion_Base_v1_bis::s_typeInfo(c_childConversionBaseHash);
const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1_bis>
    ChildClassNeedsConversion_Child_v2::s_typeInfo(c_childConversionChildHash);

ChildClassNeedsConversion_Base_v1::~ChildClassNeedsConversion_Base_v1() = default;
const tvReflectedTypeInfo* ChildClassNeedsConversion_Base_v1::getTypeInfo() const { return &s_typeInfo; }
uint32_t ChildClassNeedsConversion_Base_v1::getTypeNameHash() const { return s_typeInfo.getNameHash(); }
const tvReflectedTypeInfo* ChildClassNeedsConversion_Child_v1::getTypeInfo() const { return &s_typeInfo; }
uint32_t ChildClassNeedsConversion_Child_v1::getTypeNameHash() const { return s_typeInfo.getNameHash(); }

ChildClassNeedsConversion_Base_v1_bis::~ChildClassNeedsConversion_Base_v1_bis() = default;
const tvReflectedTypeInfo* ChildClassNeedsConversion_Base_v1_bis::getTypeInfo() const { return &s_typeInfo; }
uint32_t ChildClassNeedsConversion_Base_v1_bis::getTypeNameHash() const { return s_typeInfo.getNameHash(); }
const tvReflectedTypeInfo* ChildClassNeedsConversion_Child_v2::getTypeInfo() const { return &s_typeInfo; }
uint32_t ChildClassNeedsConversion_Child_v2::getTypeNameHash() const { return s_typeInfo.getNameHash(); }

BaseClassNeedsConversion_Base_v1::~BaseClassNeedsConversion_Base_v1() = default;
} // namespace ManualVersionConversionClasses

const wcoAcceptAllValueCodec wcoAcceptAllValueCodec::s_instance;

// ---- Factory test classes ----------------------------------------------------------

namespace FactoryTestClasses
{
AbstractTestStruct::~AbstractTestStruct() = default;

const CommonCore::tvReflectedAbstractFactory g_abstractTestStructFactory;
const CommonCore::tvReflectedFactoryOf<ConcreteTestStruct> g_concreteTestStructFactory;

namespace
{
// The builder receives this object's address and getSceneGraphObjectFactory returns a reference to
// it, so it must have static storage.
const wcoSceneGraphFactoryOf<PSceneGraphObject> s_sceneGraphObjectFactory;

// From inside an element (a child's start tag or the element's own end
// marker) onto the element's end marker.
PResult skipToOwnEnd(PParser& parser)
{
    // Counts the child elements still open. For a child holding one grandchild the tags take depth
    // to 1 and 2, their end markers back to 1 and 0, and the next end marker is the element's own.
    int32_t depth = 0;
    for (;;)
    {
        const PElement* current = parser.getCurrentElement();
        if (current == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (current == &PElement::s_endOfElement)
        {
            // The parser stays on the marker; stepping past it is left to the caller.
            if (depth == 0)
                return PE_RESULT_NO_ERROR;
            --depth;
        }
        else
            ++depth;
        // The input ran out before the element's own end marker. A read error explains that better
        // than the general corrupt-data result, so it takes precedence.
        if (!parser.nextElement(true))
            return parser.getReadError() != PE_RESULT_NO_ERROR ? parser.getReadError() : PE_RESULT_CORRUPT_DATA_SOURCE;
    }
}
} // namespace

PElement PSceneGraphObject::s_element("SCENEGRAPHOBJECT", &PObject::s_create<PSceneGraphObject>, &PObject::s_element,
                                      nullptr, 0, 0);

PSceneGraphObject::PSceneGraphObject(PDatabase* database, const char* name) : PObject(database, name) {}

PSceneGraphObject::~PSceneGraphObject() = default;

const PElement* PSceneGraphObject::getElement() const { return &s_element; }

bool PSceneGraphObject::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

PResult PSceneGraphObject::load(PParser& parser)
{
    // The base must load first: the skip starts from wherever loadBase leaves the parser, and a
    // failed load gives no position to skip from.
    const PResult result = PObjectSerialization::loadBase(*this, parser);
    return result != PE_RESULT_NO_ERROR ? result : skipToOwnEnd(parser);
}

PResult PSceneGraphObject::save(PParser& parser) { return PObjectSerialization::saveBase(*this, parser); }

PResult PSceneGraphObject::cloneData(PSceneGraphObject& target) const
{
    // Copying onto itself would add links to the very user-data list that the loop below is
    // walking.
    if (&target == this)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    target.setIsTransient(isTransient());
    for (PObject* data = getFirstUserData(); data != nullptr; data = getNextUserData(data))
    {
        // A failure stops the copy without undoing it: target keeps the transient flag and the
        // links added so far.
        const PResult result = target.addUserData(data);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

void PSceneGraphObject::registerElementType() { PElement::s_register(s_element); }

const CommonCore::tvReflectedFactory& getSceneGraphObjectFactory() { return s_sceneGraphObjectFactory; }

// The field's offset in the object: offsetof is only conditionally supported
// for a class with virtual functions, but every compiler the engine builds
// with lays single inheritance out statically, which is all it needs here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t c_intOffset = static_cast<uint32_t>(offsetof(PSceneGraphObject, m_int));
#pragma GCC diagnostic pop

void registerFactoryTestTypes(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription intType{wcoHashInt, "int"};
    // The 0 stands for no base and the final null for no dynamic-type resolver. The offset is what
    // lets reflection find m_int inside an instance.
    builder.beginClass(c_sceneGraphObjectHash, "PSceneGraphObject", 0, &s_sceneGraphObjectFactory, nullptr)
        .addField("int", c_intOffset, intType);
}
} // namespace FactoryTestClasses

} // namespace Tarvel
