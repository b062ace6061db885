// uanUtility.h
// The animation utility module ("uanUtility", priority 255), started and
// stopped with the scene-graph core: it gives the morpher and face element
// types their object pools, 20 objects a growth, and takes them back at the
// stop. A database that already pooled one of these types keeps its pool
// until it is destroyed; only new pools follow the setting.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT uanUtility final : public PSSG::PUtilityRegistration
{
public:
    static constexpr uint32_t c_priority = 255;
    // Objects a pool of these types grows by: faces and morphers come in
    // tens per character, not in thousands.
    static constexpr int32_t c_poolGrowth = 20;

    uanUtility() : PSSG::PUtilityRegistration("uanUtility", c_priority) {}

    // Sets the pools of the face skin node, face, morph target, morph-target
    // set, morpher instance and shader-instance finder types, in that order;
    // the first failure ends the start with its code.
    PSSG::PResult start() override;
    // Takes the pools back in the same order (the types allocate from the
    // engine heap again). Always 0.
    PSSG::PResult stop() override;

    // The module record of the program, made on first use.
    static PSSG::PUtilityRegistration& s_getModule();
};

} // namespace Tarvel
