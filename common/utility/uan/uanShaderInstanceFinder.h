// uanShaderInstanceFinder.h
// The finder of the shader instances of one database (element
// "SHADERINSTANCEFINDER"): a target finder that the network instances of
// that database carry as user data, so that animated shader parameters can
// be bound by the name of their shader instance. One finder per database,
// made on first demand through s_findOrCreate and owned by the database.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT uanShaderInstanceFinder final : public PSSG::PAnimationTargetFinder
{
public:
    uanShaderInstanceFinder(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationTargetFinder(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Resolves no name yet: 19.
    PSSG::PResult findTarget(PSSG::PAnimationNetworkInstance* instance, const char* name, uint32_t flags,
                             PSSG::PAnimationTarget* target) override;

    // The database's finder: the first one it holds, else a new transient
    // one named from "shaderInstanceFinder" (made unique). Null for a null
    // database or when it cannot be made.
    static uanShaderInstanceFinder* s_findOrCreate(PSSG::PDatabase* database);

    // Element "SHADERINSTANCEFINDER" (parent "AnimationTargetFinderBase").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
