// wcoReflectionTestClasses.h
// The classes that the reflection self-tests register and instantiate:
// polymorphic classes that name their own type, two versions of the same
// reflected classes (registered into different registries, never into one),
// classes whose constructors set known values, an accept-all value codec, an
// abstract class pair and a scene-graph object class. The tests rely on the
// default values below; change them only together with the tests.
#pragma once

#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PParser;
} // namespace PSSG

namespace Tarvel
{
// The type-information object of a test class T, whose virtual getTypeInfo
// answers its most-derived class's object. One static object per class; it
// is also the class's dynamic-type resolver.
template <typename T>
class wcoTestTypeInfo final : public CommonCore::tvReflectedTypeInfo
{
public:
    using CommonCore::tvReflectedTypeInfo::tvReflectedTypeInfo;
    const CommonCore::tvReflectedTypeInfo* typeInfo(const void* instance) const override
    {
        return instance != nullptr ? static_cast<const T*>(instance)->getTypeInfo() : nullptr;
    }
};

namespace BaseTestClasses
{
constexpr uint32_t c_baseStructWithRttiHash = 0x07a7aaa1;
constexpr uint32_t c_derivedStructWithRttiHash = 0x31943127;

// "BaseStructWithRtti".
struct BaseStructWithRtti
{
    virtual ~BaseStructWithRtti();
    virtual const CommonCore::tvReflectedTypeInfo* getTypeInfo() const;
    // The name hash held by getTypeInfo's object.
    virtual uint32_t getTypeNameHash() const;

    int32_t parentMember = 0;

    static const wcoTestTypeInfo<BaseStructWithRtti> s_typeInfo;
};

// "DerivedStructWithRtti", derived from "BaseStructWithRtti".
struct DerivedStructWithRtti : BaseStructWithRtti
{
    const CommonCore::tvReflectedTypeInfo* getTypeInfo() const override;
    uint32_t getTypeNameHash() const override;

    int32_t derivedMember = 0;

    static const wcoTestTypeInfo<BaseStructWithRtti> s_typeInfo;
};
} // namespace BaseTestClasses

namespace ManualVersionConversionClasses
{
// Both versions of each class share their name hash.
constexpr uint32_t c_childConversionBaseHash = 0x0a9e1061;
constexpr uint32_t c_childConversionChildHash = 0x29d31040;
constexpr uint32_t c_baseConversionBaseHash = 0x108d75b8;
constexpr uint32_t c_baseConversionChildHash = 0x07a95054;

// "ChildClassNeedsConversion_Base_v1".
struct ChildClassNeedsConversion_Base_v1
{
    virtual ~ChildClassNeedsConversion_Base_v1();
    virtual const CommonCore::tvReflectedTypeInfo* getTypeInfo() const;
    virtual uint32_t getTypeNameHash() const;

    int32_t i = 555;

    static const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1> s_typeInfo;
};

// "ChildClassNeedsConversion_Child_v1".
struct ChildClassNeedsConversion_Child_v1 : ChildClassNeedsConversion_Base_v1
{
    const CommonCore::tvReflectedTypeInfo* getTypeInfo() const override;
    uint32_t getTypeNameHash() const override;

    float f = 666.0f;

    static const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1> s_typeInfo;
};

// "ChildClassNeedsConversion_Base_v1_bis": the base's second version.
struct ChildClassNeedsConversion_Base_v1_bis
{
    virtual ~ChildClassNeedsConversion_Base_v1_bis();
    virtual const CommonCore::tvReflectedTypeInfo* getTypeInfo() const;
    virtual uint32_t getTypeNameHash() const;

    int32_t i = 555;

    static const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1_bis> s_typeInfo;
};

// "ChildClassNeedsConversion_Child_v2": the child's second version.
struct ChildClassNeedsConversion_Child_v2 : ChildClassNeedsConversion_Base_v1_bis
{
    const CommonCore::tvReflectedTypeInfo* getTypeInfo() const override;
    uint32_t getTypeNameHash() const override;

    float f = 1332.0f;

    static const wcoTestTypeInfo<ChildClassNeedsConversion_Base_v1_bis> s_typeInfo;
};

// "BaseClassNeedsConversion_Base_v1": not polymorphic as far as reflection
// goes (registered without a resolver).
struct BaseClassNeedsConversion_Base_v1
{
    virtual ~BaseClassNeedsConversion_Base_v1();

    CommonCore::tvString s = "ctor";
};

// "BaseClassNeedsConversion_Child_v1_bis".
struct BaseClassNeedsConversion_Child_v1_bis : BaseClassNeedsConversion_Base_v1
{
    float f = 666.0f;
};
} // namespace ManualVersionConversionClasses

// A codec that accepts everything and does nothing, for fundamental types
// registered only to exercise the type builder; never encode a value with it.
class wcoAcceptAllValueCodec final : public CommonCore::ValueCodec
{
public:
    bool read(void*, const CommonCore::tvQualifiedReflectedType&, CommonCore::tvReflectionReadContext*,
              PSSG::PStream&) const override
    {
        return true;
    }
    bool write(const void*, const CommonCore::tvQualifiedReflectedType&, PSSG::PStream&) const override { return true; }
    // byteCount is left as it is.
    bool copy(PSSG::PStream&, PSSG::PStream&, const CommonCore::tvQualifiedReflectedType&, uint32_t&) const override
    {
        return true;
    }
    bool get(void*, const CommonCore::tvQualifiedReflectedType&, const void*) const override { return true; }
    bool set(const void*, const CommonCore::tvQualifiedReflectedType&, void*) const override { return true; }

    static const wcoAcceptAllValueCodec s_instance;
};

namespace FactoryTestClasses
{
constexpr uint32_t c_sceneGraphObjectHash = 0x0ce67d75;

struct AbstractTestStruct
{
    virtual ~AbstractTestStruct();
    virtual void doSomething() = 0;
};

struct ConcreteTestStruct : AbstractTestStruct
{
    void doSomething() override {}
};

// Always null: the class is abstract.
extern const CommonCore::tvReflectedAbstractFactory g_abstractTestStructFactory;
extern const CommonCore::tvReflectedFactoryOf<ConcreteTestStruct> g_concreteTestStructFactory;

// A scene-graph object with one reflected int, made by the scene-graph
// factory in the database of the factory context.
class PSceneGraphObject : public PSSG::PObject
{
public:
    PSceneGraphObject(PSSG::PDatabase* database, const char* name);
    ~PSceneGraphObject() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // What a plain object does: the object base, children passed over.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    // The object base: transient flag and user-data links. 1 for target ==
    // this.
    PSSG::PResult cloneData(PSceneGraphObject& target) const;
    // The object's virtual clone stays reachable beside this typed copy.
    using PSSG::PObject::cloneData;

    // Registers "SCENEGRAPHOBJECT" with the process-wide element registry
    // (kept when already registered). The caller rebuilds the registry's
    // primes and tables afterwards.
    static void registerElementType();

    int32_t m_int = 0;

    // "SCENEGRAPHOBJECT", parent "XXX".
    static PSSG::PElement s_element;
};

// Describes "PSceneGraphObject" (no base, the scene-graph factory, no
// resolver) with its field "int" on builder; "int" must be registered.
void registerFactoryTestTypes(CommonCore::tvReflectedTypeBuilder& builder);
// The factory registerFactoryTestTypes gives the class.
const CommonCore::tvReflectedFactory& getSceneGraphObjectFactory();
} // namespace FactoryTestClasses

} // namespace Tarvel
