// tvReflectedType.cpp
#include "common/commoncore/tvReflectedType.h"

#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvUniquePtr.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// Builds a registry of reflected types, looks up types and fields in it, and walks live objects
// with a visitor. The builder has one type open at a time, and finish closes it before the next
// begins; a class step adds the fields and numbers them when it is destroyed. The walks follow the
// qualified types that initFromDescription resolved, going from classes to fields, from containers
// to elements and from pointers to the pointee's dynamic class. The registry's teardown deletes
// the types, and a class type deletes its own fields.
template <typename T>
void deleteOwned(T* object)
{
    tvUniquePtr<T> owner(object);
}

// Vectors of this subsystem grow to max(8, 2 x capacity), as the stored
// registries of other tools expect their indices to be dense anyway.
template <typename T>
void reserveForOneMore(tvVector<T>& vector)
{
    if (vector.size() == vector.capacity())
        vector.reserve(vector.capacity() * 2 > 8 ? vector.capacity() * 2 : 8);
}
} // namespace

// ---- Registry ----------------------------------------------------------

bool add(tvReflectedTypeRegistry& registry, tvReflectedType* type)
{
    // A second type with the same hash is refused, so a lookup by hash has one answer. On false
    // the registry has not taken the type and the caller still has to free it.
    if (type == nullptr || type->getNameHash() == 0 || findType(registry, type->getNameHash()) != nullptr)
        return false;
    type->m_registry = &registry;
    // Taken before the push, so this is the slot the type is about to fill.
    type->m_index = registry.size();
    reserveForOneMore(registry);
    registry.push_back({type->getNameHash(), type});
    return true;
}

tvReflectedType* findType(const tvReflectedTypeRegistry& registry, uint32_t nameHash)
{
    for (const auto& entry : registry)
    {
        if (entry.first == nameHash && entry.second != nullptr)
            return entry.second;
    }
    return nullptr;
}

void tvDestroyReflectedTypes(tvReflectedTypeRegistry& registry)
{
    for (auto& entry : registry)
        deleteOwned(entry.second);
    registry.destroy();
}

// Resolves description against the registry, calling itself for the arguments of a container. The
// checks on the type itself come before the first write, but a failing argument leaves qualified
// partly filled, so the caller must discard it after false; addField does so by dropping the whole
// field.
bool initFromDescription(tvQualifiedReflectedType& qualified, const tvReflectedTypeDescription& description,
                         const tvReflectedTypeRegistry& registry)
{
    if (registry.size() == 0)
        return false;
    tvReflectedType* type = findType(registry, description.m_nameHash);
    if (type == nullptr)
        return false;
    // Pointers are followed through the pointee's dynamic class, which needs a class type.
    if (description.m_pointer && type->kind() != tvReflectedKindClass)
        return false;
    const bool container = type->kind() == tvReflectedKindContainer;
    if (container && (description.m_accessor == nullptr || description.m_accessor->argumentCount() == 0))
        return false;

    qualified.m_type = type;
    qualified.m_const = description.m_const;
    qualified.m_pointer = description.m_pointer;
    qualified.m_pointeeConst = description.m_pointeeConst;
    qualified.m_accessor = description.m_accessor;
    qualified.m_enumAsString = description.m_enumAsString;
    qualified.m_bitFieldAsString = description.m_bitFieldAsString;
    qualified.m_enumTable = description.m_enumTable;
    qualified.m_templateArguments.clear();
    if (!container)
        return true;

    const uint32_t count = description.m_accessor->argumentCount();
    // Sized once before the loop, since the recursive calls fill the slots in place by reference.
    // If the single argument of a container is itself a container, its slot receives an argument
    // list of its own.
    qualified.m_templateArguments.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const tvReflectedTypeDescription* argument = description.m_accessor->argument(i);
        // A container of itself would describe forever: an accessor naming
        // its own container as argument is refused.
        if (argument == nullptr || argument->m_accessor == description.m_accessor ||
            !initFromDescription(qualified.m_templateArguments[i], *argument, registry))
            return false;
    }
    return true;
}

// ---- Types -------------------------------------------------------------

tvReflectedType::tvReflectedType(uint32_t nameHash, const char* name) : m_nameHash(nameHash), m_name(name) {}

tvReflectedType::~tvReflectedType() = default;

tvReflectedClassType::tvReflectedClassType(uint32_t nameHash, const char* name, tvReflectedClassType* base,
                                           const tvReflectedFactory* factory, const tvReflectedTypeInfo* resolver)
    : tvReflectedType(nameHash, name), m_base(base), m_resolver(resolver), m_factory(factory)
{
}

tvReflectedClassType::~tvReflectedClassType()
{
    // Fields of the bases belong to the base types and are not touched here.
    for (tvReflectedField* field : m_fields)
        deleteOwned(field);
}

tvReflectedField* tvReflectedClassType::findField(const char* name, bool withBases) const
{
    if (name == nullptr)
        return nullptr;
    // Without withBases the step yields null, so the loop ends after this class. With it, the most
    // derived class is searched first.
    for (const tvReflectedClassType* type = this; type != nullptr; type = withBases ? type->m_base : nullptr)
    {
        for (tvReflectedField* field : type->m_fields)
        {
            if (std::strcmp(field->getName(), name) == 0)
                return field;
        }
    }
    return nullptr;
}

tvReflectedField* tvReflectedClassType::findFieldById(uint32_t id) const
{
    // A base's ids all lie below its m_fieldIdEnd, so the climb stops at the class whose range
    // holds id. If a base has three persistent fields (0 to 2, end 3) and this class adds two (3
    // and 4), id 1 moves up to the base and id 4 stays here. The ids exist once the class step has
    // been destroyed.
    const tvReflectedClassType* type = this;
    while (type->m_base != nullptr && id < type->m_base->m_fieldIdEnd)
        type = type->m_base;
    for (tvReflectedField* field : type->m_fields)
    {
        if (field->getId() == id)
            return field;
    }
    return nullptr;
}

tvReflectedField* tvReflectedClassType::findFieldByOffset(uint32_t offset) const
{
    // Base offsets are compared directly with this class's own: the walk hands a base the same
    // instance address, so they all count from the start of the object.
    for (const tvReflectedClassType* type = this; type != nullptr; type = type->m_base)
    {
        for (tvReflectedField* field : type->m_fields)
        {
            if (field->getOffset() == offset)
                return field;
        }
    }
    return nullptr;
}

bool tvReflectedClassType::isKindOf(const tvReflectedClassType* candidate) const
{
    // A class is a kind of itself. A null candidate gives false, because the loop ends before
    // comparing null.
    for (const tvReflectedClassType* type = this; type != nullptr; type = type->m_base)
    {
        if (type == candidate)
            return true;
    }
    return false;
}

bool tvReflectedClassType::derivesFrom(uint32_t nameHash) const
{
    for (const tvReflectedClassType* type = this; type != nullptr; type = type->m_base)
    {
        if (type->getNameHash() == nameHash)
            return true;
    }
    return false;
}

tvReflectedClassType* tvReflectedClassType::dynamicType(const void* instance) const
{
    // Without a resolver the declared class stands for the dynamic one.
    if (m_resolver == nullptr)
        return const_cast<tvReflectedClassType*>(this);
    const tvReflectedTypeInfo* info = m_resolver->typeInfo(instance);
    // Null means the real class could not be determined, and the walk then fails instead of
    // falling back to the declared class.
    if (info == nullptr || info->getNameHash() == 0 || getRegistry() == nullptr)
        return nullptr;
    tvReflectedType* type = findType(*getRegistry(), info->getNameHash());
    return type != nullptr ? type->asClass() : nullptr;
}

// Hands field to this class, whose destructor will delete it. Unlike addField it checks neither
// name nor offset for duplicates, and it leaves the ids as they are.
void tvReflectedClassType::appendStoredField(tvReflectedField* field)
{
    field->m_owner = this;
    field->m_index = m_fields.size();
    reserveForOneMore(m_fields);
    m_fields.push_back(field);
}

tvReflectedField::tvReflectedField(const char* name, uint32_t offset) : m_name(name), m_offset(offset) {}

// ---- Builder -----------------------------------------------------------

tvReflectedClassStep::tvReflectedClassStep(tvReflectedTypeBuilder& builder, tvReflectedClassType* type)
    : m_builder(builder), m_class(type)
{
}

// A refused field stays the current one until the next addField or the end of the step. It was not
// put into m_fields, so the class will not delete it and it has to be freed here. An accepted
// field is left alone.
void tvReflectedClassStep::discardFailedField()
{
    if (m_currentFieldFailed && m_currentField != nullptr)
        deleteOwned(m_currentField);
    if (m_currentFieldFailed)
        m_currentField = nullptr;
    m_currentFieldFailed = false;
}

// Numbering waits until the step ends, when its fields are all in place. The base's step has ended
// by then, because the builder calls finish before it begins another type, so the base's end id is
// final.
tvReflectedClassStep::~tvReflectedClassStep()
{
    discardFailedField();
    // Dense ids over the hierarchy: the base's ids first, then this class's
    // persistent fields in order.
    uint32_t next = m_class->m_base != nullptr ? m_class->m_base->m_fieldIdEnd : 0;
    // Fields that are not persistent take no number. After a base ending at 3, a persistent, a
    // non-persistent and a persistent field get 3, the invalid id and 4, and this class ends at 5.
    for (tvReflectedField* field : m_class->m_fields)
        field->m_id = field->isPersistent() ? next++ : c_reflectedInvalidId;
    m_class->m_fieldIdEnd = next;
}

tvReflectedClassStep& tvReflectedClassStep::addField(const char* name, uint32_t offset,
                                                     const tvReflectedTypeDescription& description)
{
    discardFailedField();
    tvReflectedField* field = tvMakeUnique<tvReflectedField>(name, offset).release();
    bool failed = !initFromDescription(field->m_type, description, m_builder.getRegistry());
    // Name and offset must be new in the whole hierarchy. The test runs before the push, so the
    // field cannot find itself.
    if (!failed)
        failed = m_class->findField(name, true) != nullptr || m_class->findFieldByOffset(offset) != nullptr;
    if (!failed)
    {
        field->m_owner = m_class;
        field->m_index = m_class->m_fields.size();
        reserveForOneMore(m_class->m_fields);
        m_class->m_fields.push_back(field);
    }
    m_currentField = field;
    m_currentFieldFailed = failed;
    return *this;
}

// Closes the type begun last. Otherwise an open fundamental type would not reach the registry and
// an open class's fields would get no ids.
tvReflectedTypeBuilder::~tvReflectedTypeBuilder() { finish(); }

void tvReflectedTypeBuilder::finish()
{
    if (m_openFundamental != nullptr)
    {
        // A fundamental type is added this late because its codec is supplied after
        // beginFundamental has returned it; one still without a codec is refused.
        if (m_openFundamental->getCodec() == nullptr || !add(m_registry, m_openFundamental))
            m_failed = true;
        m_openFundamental = nullptr;
    }
    if (m_openClass != nullptr)
    {
        // Deleting the step runs its destructor, which writes the field ids into the class. This
        // must come before the deletion of a refused class below.
        deleteOwned(m_openClass);
        m_openClass = nullptr;
    }
    // A failure means the registry did not take m_current, so the builder still owns it. Otherwise
    // the registry owns it and the pointer is just forgotten.
    if (m_failed && m_current != nullptr)
        deleteOwned(m_current);
    m_current = nullptr;
    m_failed = false;
}

tvReflectedFundamentalType& tvReflectedTypeBuilder::beginFundamental(uint32_t nameHash, const char* name)
{
    finish();
    m_openFundamental = tvMakeUnique<tvReflectedFundamentalType>(nameHash, name).release();
    m_current = m_openFundamental;
    return *m_openFundamental;
}

void tvReflectedTypeBuilder::beginContainer(uint32_t nameHash, const char* name)
{
    finish();
    m_current = tvMakeUnique<tvReflectedContainerType>(nameHash, name).release();
    // A container type is complete with its hash and name, so it is registered at once and not in
    // finish.
    m_failed = !add(m_registry, m_current);
}

tvReflectedClassStep& tvReflectedTypeBuilder::beginClass(uint32_t nameHash, const char* name, uint32_t baseHash,
                                                         const tvReflectedFactory* factory,
                                                         const tvReflectedTypeInfo* resolver)
{
    finish();
    tvReflectedClassType* base = nullptr;
    if (baseHash != 0)
    {
        // A base hash that is unknown or names something other than a class gives a null base.
        tvReflectedType* found = findType(m_registry, baseHash);
        base = found != nullptr ? found->asClass() : nullptr;
    }
    // A class whose base is not registered stays registered without one;
    // registration code registers bases first, so this is a caller's slip.
    auto* type = tvMakeUnique<tvReflectedClassType>(nameHash, name, base, factory, resolver).release();
    m_current = type;
    // Registered before it has fields, so a field that points to its own class can already be
    // resolved. A refused class still accepts fields through its step, and finish deletes them
    // along with it.
    m_failed = !add(m_registry, type);
    m_openClass = tvMakeUnique<tvReflectedClassStep>(*this, type).release();
    return *m_openClass;
}

// ---- Walks -------------------------------------------------------------

namespace
{
// Deep nesting (of containers, pointers or classes holding themselves
// through pointers) only comes from corrupt or cyclic data: stop there.
constexpr uint32_t c_maxWalkDepth = 256;

// One state serves a whole walk. It passes through the container accessors as their user pointer,
// so the depth goes on counting inside the elements.
struct WalkState
{
    tvReflectionVisitor& visitor;
    uint32_t depth;
};

bool walkValueAt(WalkState& state, void* value, const tvQualifiedReflectedType& type);

bool walkClassAt(WalkState& state, void* instance, const tvReflectedClassType& type)
{
    // Base fields come first, at the same instance address. The visitor is given the class that
    // declares the field, not the most derived one.
    if (type.getBase() != nullptr && !walkClassAt(state, instance, *type.getBase()))
        return false;
    for (uint32_t i = 0; i < type.getFieldCount(); ++i)
    {
        const tvReflectedField& field = *type.getField(i);
        if (!field.isPersistent() && state.visitor.isPersistentOnly())
            continue;
        void* address = field.addressIn(instance);
        // The first false ends the whole walk. endField is then not called for the fields still
        // open, so a visitor must not rely on it for cleanup after a failure.
        if (!state.visitor.beginField(address, field, instance, type) ||
            !walkValueAt(state, address, field.getType()) || !state.visitor.endField(address, field, instance, type))
            return false;
    }
    return true;
}

// Adapts the accessor's per-element callback to walkValueAt; user must be the WalkState that was
// passed to forEach.
bool walkElement(void* element, const tvQualifiedReflectedType& type, void* user)
{
    return walkValueAt(*static_cast<WalkState*>(user), element, type);
}

bool walkValueAt(WalkState& state, void* value, const tvQualifiedReflectedType& type)
{
    // A followed pointer costs two levels, one for itself and one for its pointee. Along a chain
    // of objects linked by pointers, walked from depth 0, the 129th pointer is met at depth 256
    // and the walk fails.
    if (type.m_type == nullptr || state.depth >= c_maxWalkDepth)
        return false;
    // Lowers the depth again on each return path, so that siblings do not add up and only nesting
    // counts.
    struct DepthGuard
    {
        uint32_t& depth;
        explicit DepthGuard(uint32_t& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(state.depth);

    tvReflectionVisitor& visitor = state.visitor;
    if (type.m_pointer)
    {
        const tvReflectedClassType* pointeeClass = type.m_type->asClass();
        if (pointeeClass == nullptr)
            return false;
        // value is the address of the pointer itself, so the object's address has to be read from
        // it.
        void* pointee = *static_cast<void**>(value);
        // A null pointer is reported to the visitor without a class and is not a failure in
        // itself.
        if (pointee == nullptr)
            return visitor.visitPointer(nullptr, type, nullptr);
        tvReflectedClassType* dynamicClass = pointeeClass->dynamicType(pointee);
        if (dynamicClass == nullptr || !visitor.visitPointer(pointee, type, dynamicClass))
            return false;
        // Describes the object itself instead of the pointer to it, so the call below takes the
        // class branch. It uses the dynamic class, so fields added by a derived class are walked
        // too.
        tvQualifiedReflectedType pointeeType;
        pointeeType.m_type = dynamicClass;
        pointeeType.m_const = type.m_pointeeConst;
        pointeeType.m_accessor = type.m_accessor;
        pointeeType.m_enumAsString = type.m_enumAsString;
        pointeeType.m_bitFieldAsString = type.m_bitFieldAsString;
        pointeeType.m_enumTable = type.m_enumTable;
        return walkValueAt(state, pointee, pointeeType);
    }
    switch (type.m_type->kind())
    {
    case tvReflectedKindClass:
        // The end call runs only when the begin call and the contents succeeded; containers and
        // fundamentals follow the same rule.
        return visitor.beginClass(value, type) && walkClassAt(state, value, *type.m_type->asClass()) &&
               visitor.endClass(value, type);
    case tvReflectedKindContainer:
        if (type.m_accessor == nullptr)
            return false;
        return visitor.beginContainer(value, type) && type.m_accessor->forEach(value, type, &walkElement, &state) &&
               visitor.endContainer(value, type);
    default:
        return visitor.visitFundamental(value, type) && visitor.endFundamental(value, type);
    }
}
} // namespace

bool walkValue(tvReflectionVisitor& visitor, void* value, const tvQualifiedReflectedType& type)
{
    WalkState state{visitor, 0};
    return walkValueAt(state, value, type);
}

// Walks the fields of type as given: no dynamic class is looked up, and the visitor gets no
// beginClass or endClass for instance itself.
bool walkClass(tvReflectionVisitor& visitor, void* instance, const tvReflectedClassType& type)
{
    WalkState state{visitor, 0};
    return walkClassAt(state, instance, type);
}

// Treats instance as a pointer value, so the visitor sees visitPointer first and the walk goes on
// with the dynamic class. A null instance ends as a null pointer visit.
bool walkObject(tvReflectionVisitor& visitor, void* instance, const tvReflectedClassType& type)
{
    tvQualifiedReflectedType root;
    root.m_type = const_cast<tvReflectedClassType*>(&type);
    root.m_pointer = true;
    void* pointer = instance;
    // The walk expects the address of a pointer, which the local variable provides for the length
    // of the call.
    return walkValue(visitor, &pointer, root);
}

// ---- Type-information chain ---------------------------------------------

// Constant-initialised: null before the first load-time link runs.
tvReflectedTypeInfo* tvReflectedTypeInfo::s_typeInfoChain = nullptr;

// Pushes this record at the front of the chain, so the one constructed last comes first.
tvReflectedTypeInfo::tvReflectedTypeInfo(uint32_t nameHash) : m_nameHash(nameHash), m_next(s_typeInfoChain)
{
    s_typeInfoChain = this;
}

tvReflectedTypeInfo::~tvReflectedTypeInfo()
{
    // Takes the record out through the pointer that leads to it, so the chain holds no link to a
    // destroyed record.
    for (tvReflectedTypeInfo** link = &s_typeInfoChain; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == this)
        {
            *link = m_next;
            break;
        }
    }
}
} // namespace CommonCore
