// wedStatsTestSupport.h
// Shared set-up of the statistics tests: the statistics and entity element
// types registered over the built-in catalogue (type tests need the primes),
// and taken out again so that other suites see the registry they expect.
#pragma once

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldeditor/wedStats.h"
#include "engine/world/worldeditor/wedStatsView.h"
#include "scenegraph/core/PSSGElementCatalogue.h"

#include <gtest/gtest.h>

namespace wedStatsTestSupport
{
inline void registerTypes()
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::registerBuiltInElementTypes());
    Tarvel::wacEntity::s_registerElementType();
    Tarvel::wedStatsBase::s_registerElementTypes();
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialisePrimes());
}

inline void unregisterTypes()
{
    PSSG::PElementRegistry& registry = PSSG::PElementRegistry::s_get();
    registry.unregisterElement(Tarvel::wedStatsView::s_element);
    registry.unregisterElement(Tarvel::wedStats::s_element);
    registry.unregisterElement(Tarvel::wedStatsBase::s_element);
    registry.unregisterElement(Tarvel::wedStatsTagSet::s_element);
    registry.unregisterElement(Tarvel::wedStatsOrderedStringSet::s_element);
    registry.unregisterElement(Tarvel::wacEntity::s_element);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialisePrimes());
}
} // namespace wedStatsTestSupport
