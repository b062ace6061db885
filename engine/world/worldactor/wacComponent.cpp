// wacComponent.cpp
#include "engine/world/worldactor/wacComponent.h"

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// Ties scene-graph components to their entity and, for game components, passes each event on to an
// object that the gameplay library made. The carried object is an opaque pointer: load or
// cloneData creates it, or setGameComponent hands it in, and the destructor gives it back to the
// game interface. The interface is fetched anew for each call, because it can be absent;
// notifications then do nothing, while loading, saving or cloning game data reports an error. The
// attribute index variables are shared by the element definitions and the file code.
int32_t s_componentTypeIndex = 0;
PSSG::PAttributeDefinition s_componentAttributes[] = {
    {"ComponentType", &s_componentTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
int32_t s_gameComponentTempIndex = 0;
PSSG::PAttributeDefinition s_gameComponentAttributes[] = {
    {"wacGameComponentTempAttrib", &s_gameComponentTempIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
int32_t s_dllTypeIndex = 0;
PSSG::PAttributeDefinition s_dllAttributes[] = {{"Type", &s_dllTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
} // namespace

PSSG::PElement wacComponent::s_element("COMPONENT", &PSSG::PObject::s_create<wacComponent>, &PSSG::PObject::s_element,
                                       s_componentAttributes, 1, 0);

PSSG::PElement wacGameComponent::s_element("GAMECOMPONENT", &PSSG::PObject::s_create<wacGameComponent>,
                                           &wacComponent::s_element, s_gameComponentAttributes, 1, 0);

// With no create function and no parent, this element makes no object of its own; load and save
// handle it by hand inside the component's element.
PSSG::PElement wacGameComponent::s_dllElement("GAMECOMPONENTDLL", nullptr, nullptr, s_dllAttributes, 1, 0);

// ---- Component ---------------------------------------------------------------------

wacComponent::wacComponent(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name)
{
    setIsTransient(true);
}

wacComponent::~wacComponent()
{
    // The entity's list links components through their m_next, so a component has to leave the
    // list before its memory goes. One without an entity has nothing to unlink.
    if (wacEntity* entity = getEntity())
        entity->unlinkComponent(this);
}

const PSSG::PElement* wacComponent::getElement() const { return &s_element; }

bool wacComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Asks the virtual getElement, so a subclass that overrides only getElement is looked up under its
// own type. The lookup wants an exact match: a subclass whose type is not in the table gets null,
// not its parent's kind.
const wacElementTableEntry* wacComponent::getElementTableEntry() const { return wacFindComponentKind(getElement()); }

bool wacComponent::getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum, tviEBoundingBoxType type)
{
    (void)minimum;
    (void)maximum;
    (void)type;
    return false;
}

wacEntity* wacComponent::getEntity() const
{
    PSSG::PObject* owner = getOwnerObject();
    // The owner can be an object of another type, so the type test must come before the cast; such
    // an owner counts as no entity.
    return owner != nullptr && owner->isTypeOf(&wacEntity::s_element) ? static_cast<wacEntity*>(owner) : nullptr;
}

wgaLevel* wacComponent::getComponentLevel() const { return wgaLevel::s_getLevelFromDatabase(getDatabase()); }

// ---- Game component ----------------------------------------------------------------

wacGameComponent::~wacGameComponent()
{
    // Runs before the base destructor, so the game component is destroyed while this component is
    // still linked to its entity.
    if (m_gameComponent != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::destroyGameComponent(game, m_gameComponent);
    m_gameComponent = nullptr;
}

const PSSG::PElement* wacGameComponent::getElement() const { return &s_element; }

bool wacGameComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wacGameComponent::removeAllUserData()
{
    PSSG::PObject::removeAllUserData();
    release(false);
}

// Tells the game component first, while the user data still exists when release is called
// directly. The base version of removeAllUserData is named in full because the override in this
// class calls release, and a virtual call would recurse without end.
void wacGameComponent::release(bool flag)
{
    if (m_gameComponent != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::releaseGameComponent(game, m_gameComponent, flag);
    PSSG::PObject::removeAllUserData();
}

PResult wacGameComponent::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The copy below writes into m_gameComponent of the clone, so a clone of another type is
    // refused before the cast.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    auto* copy = static_cast<wacGameComponent*>(clone);
    if (m_gameComponent == nullptr)
    {
        copy->m_gameComponent = nullptr;
        return PSSG::PE_RESULT_NO_ERROR;
    }
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    // The game side makes the copy and is given the new component, not this one, as its holder.
    // The slot form of setGameComponent is why the local's address is passed.
    void* gameComponent = wacGame::cloneGameComponent(game, m_gameComponent, copy);
    copy->setGameComponent(&gameComponent);
    return PSSG::PE_RESULT_NO_ERROR;
}

// Names s_element directly, unlike the base, so a subclass keeps the kind of a game component
// unless it overrides this as well.
const wacElementTableEntry* wacGameComponent::getElementTableEntry() const { return wacFindComponentKind(&s_element); }

void wacGameComponent::registerResources(CommonCore::tvResourceHandler& handler)
{
    if (m_gameComponent != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::registerComponentResources(game, m_gameComponent, handler);
}

bool wacGameComponent::initializeResources()
{
    // Unlike the base, which reports ready, a missing game component or game interface counts as a
    // failure here.
    gcoGameInterface* game = wacGame::s_get();
    return m_gameComponent != nullptr && game != nullptr &&
           wacGame::initializeComponentResources(game, m_gameComponent);
}

void wacGameComponent::onEntityChanged(wacEntity* previous)
{
    // The new entity is read from the owner link at this moment, so the link must already be
    // changed when this is called; only the old entity comes as an argument.
    if (m_gameComponent != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::componentEntityChanged(game, m_gameComponent, getEntity(), previous);
}

void wacGameComponent::onRootNodeChanged(PSSG::PNode* previous)
{
    if (m_gameComponent != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::componentRootNodeChanged(game, m_gameComponent, previous);
}

void wacGameComponent::setGameComponent(void* const* gameComponent)
{
    // Only the pointer is taken out of the slot, and a null slot clears it. A game component held
    // before is not destroyed here.
    m_gameComponent = gameComponent != nullptr ? *gameComponent : nullptr;
}

const char* wacGameComponent::getGameClassName() const
{
    gcoGameInterface* game = wacGame::s_get();
    return m_gameComponent != nullptr && game != nullptr ? wacGame::getComponentTypeName(game, m_gameComponent)
                                                         : nullptr;
}

tviEntity* wacGameComponent::getEntityInterface() const { return getEntity(); }

bool wacGameComponent::isOfGameClass(const char* gameClass) const
{
    gcoGameInterface* game = wacGame::s_get();
    return m_gameComponent != nullptr && game != nullptr &&
           wacGame::isComponentOfClass(game, m_gameComponent, gameClass);
}

PResult wacGameComponent::load(PSSG::PParser& parser)
{
    PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // After the base part the parser stands either on the game sub-element or on something else;
    // in the second case the component simply carries no game component and the rest is skipped.
    if (parser.getCurrentElement() == &s_dllElement)
    {
        gcoGameInterface* game = wacGame::s_get();
        if (game == nullptr)
            return PSSG::PE_RESULT_DLL_NOT_LOADED;
        const char* className = PSSG::getTextAttribute(parser, s_dllTypeIndex);
        if (className == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        m_gameComponent = wacGame::createGameComponent(game, className, this);
        if (!parser.nextElement(true))
            return PSSG::readFailure(parser);
        // A null result from the creation is no error: the game data is passed over and the load
        // goes on.
        if (m_gameComponent != nullptr)
        {
            wgaGameParser reader(&parser, wgaGameParser::c_reading);
            wacGame::exchangeGameComponent(game, m_gameComponent, reader);
        }
        // Two steps are needed to get out: this one leaves the game sub-element, the skip at the
        // end leaves the component's own element.
        result = PSSG::leaveRestOfElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::skipRestOfElement(parser);
}

PResult wacGameComponent::save(PSSG::PParser& parser)
{
    PResult result = PSSG::PObjectSerialization::saveBase(*this, parser);
    // Without a game component the sub-element is left out entirely, which load accepts as a
    // component that carries none.
    if (result != PSSG::PE_RESULT_NO_ERROR || m_gameComponent == nullptr)
        return result;
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr)
        return PSSG::PE_RESULT_DLL_NOT_LOADED;
    const char* className = wacGame::getComponentTypeName(game, m_gameComponent);
    result = parser.beginElement(&s_dllElement);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_dllTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                       className != nullptr ? className : "");
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The same exchange call serves loading and saving; the mode given to wgaGameParser decides
    // the direction.
    wgaGameParser writer(&parser, wgaGameParser::c_writing);
    wacGame::exchangeGameComponent(game, m_gameComponent, writer);
    return parser.endElement(&s_dllElement);
}

void wacGameComponent::s_addSchemaElements(PSSG::PParser& writer)
{
    writer.addSchemaElement(&s_element);
    writer.addSchemaElement(&s_dllElement);
}

void wacGameComponent::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    (void)PSSG::PObjectSerialization::registerMembers<wacGameComponent>(&s_element);
}

} // namespace Tarvel
