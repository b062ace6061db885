// danAnimationSetAccess.h
// The animation-set operations of the animation trees: counting, naming and
// finding the animations of a tree's set, their length, whether an entry
// whose animation lies in another database is loaded (and loading it), and
// the animation containers a tree makes and owns. Each operation takes the
// owner's animation set, which may be null (a tree without set: the empty
// answers), and the container operations the owner's vector of containers.
// No lock: one thread at a time per owner; loading runs on the main thread.
//
// "Loaded" means the entry holds an animation of its own: an entry that is
// empty or that holds the set's default animation is not loaded.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PAnimationBase;
class PAnimationSet;
} // namespace PSSG

namespace Tarvel
{
class tviAnimContainer;

// The containers an owner made and owns.
using danAnimContainerVector = CommonCore::tvVector<tviAnimContainer*>;

// The number of entries; 0 without set.
TV_EXPORT int32_t danGetAnimationCount(const PSSG::PAnimationSet* set);
// The name of entry index (its animation part); null without set or out of
// range.
TV_EXPORT const char* danGetAnimationName(const PSSG::PAnimationSet* set, int32_t index);
// The index of the entry named name; -1 without set, for a null name or when
// no entry has it.
TV_EXPORT int32_t danFindAnimationIndex(const PSSG::PAnimationSet* set, const char* name);
// The end of the time range of entry index's animation (the default
// animation for an empty entry); -1 without set, out of range, or when
// neither animation exists or tells its range.
TV_EXPORT float danGetAnimationEndTime(const PSSG::PAnimationSet* set, int32_t index);
// The animation of entry index when it is loaded; else null.
TV_EXPORT PSSG::PAnimationBase* danGetAnimation(const PSSG::PAnimationSet* set, int32_t index);
// True when the database that holds the loaded entry's animation has an
// asset report with at least one entry; false without set, out of range or
// for an entry that is not loaded.
TV_EXPORT bool danHasAnimationReport(const PSSG::PAnimationSet* set, int32_t index);
// Without set: false. For an index out of range: whether the set has a
// default animation. Else whether the entry is loaded (see above).
TV_EXPORT bool danIsAnimationLoaded(const PSSG::PAnimationSet* set, int32_t index);
// Makes sure entry index is loaded: opens the database its link names (the
// text before '#'), loading the file when it is not (the editor only), and
// resolves against it every animation set of the database that holds set.
// True when it was already loaded or the database could be opened; false
// without set or when the database cannot be had.
TV_EXPORT bool danLoadAnimation(PSSG::PAnimationSet* set, int32_t index);

// A new container of the animation named name (createContainer with
// findAnimationIndex's answer); null when there is none.
TV_EXPORT tviAnimContainer* danCreateContainerByName(PSSG::PAnimationSet* set, const char* name,
                                                     danAnimContainerVector& containers);
// A new container evaluating entry index's animation (the default animation
// for an empty entry), appended to containers, which owns it; null without
// set, out of range, without animation or without memory.
TV_EXPORT tviAnimContainer* danCreateContainer(PSSG::PAnimationSet* set, int32_t index,
                                               danAnimContainerVector& containers);
// Deletes container (its observers are told) and takes it out of
// containers, keeping the others' order. Nothing for a container that is
// not in containers (another owner's, or destroyed already) or null.
TV_EXPORT void danDestroyContainer(tviAnimContainer* container, danAnimContainerVector& containers);
// Deletes every container, last made first, and empties the vector (an
// owner's destruction).
TV_EXPORT void danDestroyAllContainers(danAnimContainerVector& containers);

} // namespace Tarvel
