// tviCutscene.h
// The interface of an engine cutscene as the gameplay library holds it
// instead of the object: its handle, its name and, in the editor, the save
// of its database. The operations are the interface's slots, in this order.
#pragma once

namespace CommonCore
{
class tvString;
}

namespace Tarvel
{
class tviCutscene
{
public:
    // slot 0
    virtual ~tviCutscene() = default;
    // slot 1: the engine cutscene (its address).
    virtual void getHandle(void*& handle) const = 0;
    // slot 2: the cutscene's name.
    virtual const CommonCore::tvString& getNameString() const = 0;
    // slot 3: replaces the name.
    virtual void setName(const CommonCore::tvString& name) = 0;
    // slot 4: in the editor, saves the cutscene's database to path (".pgz"
    // and ".ptxt"); false elsewhere or when a save failed.
    virtual bool save(const char* path) = 0;
};
} // namespace Tarvel
