// tviPooledAnimTreeDesc.h
// How the gameplay library names a kind of pooled animation tree when it
// talks to the engine: the tree's id, its animation set, its
// inverse-kinematics description (empty for none), the kind of time
// controller that runs it and the skeleton it drives. The engine copies the
// answers into its own pool key (danPooledAnimTreeDesc). The interface holds
// no data and its slot order is shared with the gameplay library, so it has
// no virtual destructor: nobody deletes a key through it.
#pragma once

#include "common/utility/uan/tviAnimTree.h"

namespace Tarvel
{
class tviPooledAnimTreeDesc
{
public:
    // Texts may be null for an empty field.
    virtual const char* getAnimTreeId() const = 0;
    // File name of the database that holds the animation set.
    virtual const char* getAnimSetName() const = 0;
    virtual const char* getIKDescId() const = 0;
    virtual tviEAnimTimeControllerType getTimeControllerType() const = 0;
    // File name of the skeleton (model) database.
    virtual const char* getSkeletonName() const = 0;

protected:
    tviPooledAnimTreeDesc() = default;
    tviPooledAnimTreeDesc(const tviPooledAnimTreeDesc&) = default;
    tviPooledAnimTreeDesc& operator=(const tviPooledAnimTreeDesc&) = default;
    ~tviPooledAnimTreeDesc() = default;
};

} // namespace Tarvel
