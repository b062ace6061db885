// wgaShapeLink.h
// The link from a world object (a streaming or visibility zone) to the shape
// node that gives its volume. The object also sits in the shape's user
// data, so that the shape knows its owner; both go together.
#pragma once

#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
// Leaves the current shape's user data (stopping with its result when that
// fails), links shape (may be null) into member through handler (null: the
// link resolver's) and joins the new shape's user data; the first failure.
template <typename T>
PSSG::PResult wgaLinkShape(PSSG::PObject* owner, T*& member, T* shape, PSSG::PLinkHandler* handler)
{
    if (member != nullptr)
    {
        const PSSG::PResult detached = member->removeUserData(owner);
        if (detached != PSSG::PE_RESULT_NO_ERROR)
            return detached;
    }
    PSSG::PLinkHandler& linker =
        handler != nullptr ? *handler : static_cast<PSSG::PLinkHandler&>(PSSG::PLinkHandlerLinkResolver::s_singleton);
    PSSG::PLinkProxy<T> proxy(&member);
    const PSSG::PResult result = linker.link(owner, shape, proxy);
    if (result != PSSG::PE_RESULT_NO_ERROR || shape == nullptr)
        return result;
    return shape->addUserData(owner, &linker);
}

// The owner leaves the shape's user data and the link is released (the
// owner's user data goes).
template <typename T>
void wgaReleaseShapeLink(PSSG::PObject* owner, T*& member)
{
    if (member == nullptr)
        return;
    (void)member->removeUserData(owner);
    PSSG::PLinkProxy<T> proxy(&member);
    (void)PSSG::PLinkResolver::releaseLink(owner, proxy);
    member = nullptr;
}

// The owner leaves the shape, the link is cleared and the shape deleted.
template <typename T>
void wgaDeleteShape(PSSG::PObject* owner, T*& member)
{
    T* shape = member;
    if (shape == nullptr)
        return;
    (void)shape->removeUserData(owner);
    PSSG::PLinkProxy<T> proxy(&member);
    // Whatever the resolver answers, the link must not outlive the shape.
    if (PSSG::PLinkHandlerLinkResolver::s_singleton.link(owner, nullptr, proxy) != PSSG::PE_RESULT_NO_ERROR)
        member = nullptr;
    delete shape;
}

} // namespace Tarvel
