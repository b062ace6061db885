// amaApplicationManager.h
// The application manager: the first manager the start-up creates and the
// last the shut-down destroys. The engine's own application services hang
// off it as they are built; for now it only marks that the managers exist.
#pragma once

namespace Tarvel
{
class wcoClock;

class amaApplicationManager
{
public:
    // The manager of the process (not owned: its creator deletes it and
    // clears this), or null.
    static inline amaApplicationManager* s_instance = nullptr;

    virtual ~amaApplicationManager() = default;
    virtual void update(const wcoClock&) {}
};

} // namespace Tarvel
