// wacEntityManager.h
// The singleton through which entities are made at run time (for the
// gameplay library, through the engine service interface, and for the
// camera manager). It listens to the engine's events only to exist in their
// list; it ignores every one. Made by the application's start-up after the
// level manager and before the game manager, destroyed by its shut-down.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class wacEntity;

class TV_EXPORT wacEntityManager final : public wgaEngineEventListener
{
public:
    // The instance, made once; null when no memory can be had.
    static wacEntityManager* s_create();
    // Accepts a manager that was never made.
    static void s_destroy();

    // A new entity named name (null or empty: a name made from "Entity")
    // added to database; null, and the database unchanged, when the name is
    // taken, no name can be made, or the entity cannot be made or added.
    // The caller holds the database's write lock.
    static wacEntity* s_createEntity(PSSG::PDatabase* database, const char* name);

    static wacEntityManager* s_instance;

private:
    wacEntityManager() = default;
    ~wacEntityManager() override = default;
};

} // namespace Tarvel
