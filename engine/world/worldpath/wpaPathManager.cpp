// wpaPathManager.cpp
#include "engine/world/worldpath/wpaPathManager.h"

#include "engine/world/worldpath/wpaPathNavLevel.h"

namespace Tarvel
{
// Owns the optional nav-level controller and gives the manager its element, which has no create
// function.
PSSG::PElement wpaPathManager::s_element("PathManager", nullptr, &PSSG::PBase::s_element, nullptr, 0, 0);

wpaPathManager::~wpaPathManager() { delete m_navLevel; }

const PSSG::PElement* wpaPathManager::getElement() const { return &s_element; }

bool wpaPathManager::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The old controller goes first, even when used is true, so settings made on it are lost and
// pointers from getNavLevel() become invalid.
void wpaPathManager::setNavLevelUsed(bool used)
{
    delete m_navLevel;
    m_navLevel = used ? new wpaPathNavLevel() : nullptr;
}

void wpaPathManager::runNavLevelOnWholeLevel()
{
    setNavLevelUsed(true);
    m_navLevel->applyWholeLevelPreset();
}

} // namespace Tarvel
