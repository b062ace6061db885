/*
 * Binds one stored field of a record class to the value type that works on its bytes. Construction
 * fills in the description and then offers the field to its owner's list, and destruction takes it
 * out again. In between, the value operations forward to the value type and pass the field itself
 * along, so one shared type instance can serve many fields. The two checks at the end judge the
 * element class and the listed class names against the registered classes.
 */
#include "common/commoncore/tvFieldRegistration.h"

#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvTypeRegistration.h"

namespace CommonCore
{
tvFieldRegistration::tvFieldRegistration(const char* name, tvTypeRegistration* owner, const tvLibValueType* valueType,
                                         tvTypeRegistration* elementClass, tvFieldRegistration* keyField,
                                         uint32_t offset, bool required, tvLibDefaultFunction defaultFunction,
                                         tvFieldTextKeyFunction textKey, tvFieldIntegerKeyFunction integerKey,
                                         const tvFieldClassNameList* classNames, uint32_t flags)
    : m_owner(owner), m_elementClass(elementClass), m_keyField(keyField), m_textKey(textKey), m_integerKey(integerKey),
      m_name(name), m_valueType(valueType), m_offset(offset), m_classNames(classNames), m_flags(flags)
{
    // These two members belong to the base class, so the initialiser list cannot set them; they
    // are filled before addField so that the owner receives a complete field.
    m_required = required;
    m_defaultFunction = defaultFunction;
    if (owner != nullptr)
        owner->addField(this);
}

tvFieldRegistration::~tvFieldRegistration()
{
    // A field refused for a duplicate offset was never linked, so it must not ask the owner to
    // unlink it.
    if (m_listed && m_owner != nullptr)
        m_owner->removeField(this);
}

bool tvFieldRegistration::read(void* value, tvLibValueReader& reader, tvLibTextPool& pool, tvLibPointerSlots& slots,
                               uint32_t options) const
{
    if (m_valueType == nullptr)
        return false;
    return m_valueType->read(value, m_name, reader, pool, slots, options, *this);
}

bool tvFieldRegistration::write(const void* value, tvLibValueWriter& writer) const
{
    if (m_valueType == nullptr)
        return false;
    return m_valueType->write(value, m_name, writer, *this);
}

void tvFieldRegistration::setDefault(void* value) const
{
    if (m_valueType != nullptr)
        m_valueType->setDefault(value, *this);
}

void tvFieldRegistration::destroy(void* value) const
{
    if (m_valueType != nullptr)
        m_valueType->destroy(value, *this);
}

void tvFieldRegistration::copy(const void* source, void* target) const
{
    if (m_valueType != nullptr)
        m_valueType->copy(source, target, *this);
}

bool tvFieldRegistration::checkLoaded(const void* value, tvLibImageCheck& check) const
{
    // Without a value type there is nothing to check, so this passes where read and write report
    // false.
    return m_valueType == nullptr || m_valueType->checkLoaded(value, check, *this);
}

bool tvFieldRegistration::isConstructible() const
{
    // The type is recognised by the address of its shared instance. A pointer field to an abstract
    // class passes, since it needs no instance of that exact class.
    const bool holdsRecords = m_valueType == &tvLibRecordType::s_instance || m_valueType == &tvLibArrayType::s_instance;
    return !(holdsRecords && m_elementClass != nullptr && m_elementClass->isAbstract());
}

bool tvFieldRegistration::listedClassesValid() const
{
    if (m_classNames == nullptr)
        return true;
    // Names can be resolved only through the element class's registry, so a list without one fails
    // even when its count is 0.
    if (m_elementClass == nullptr || m_elementClass->getRegistry() == nullptr)
        return false;
    tvTypeRegistry* registry = m_elementClass->getRegistry();
    for (uint32_t i = 0; i < m_classNames->m_count; ++i)
    {
        // Looked up at call time, so the listed classes must already be registered; one unknown or
        // unrelated name fails the whole list.
        const tvTypeRegistration* listed = registry->findByName(m_classNames->m_names[i]);
        if (listed == nullptr || !listed->isKindOf(m_elementClass))
            return false;
    }
    return true;
}

} // namespace CommonCore
