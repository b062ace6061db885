// urmPipelineLoader.h
// Connects the resource manager to the loading pipeline (urmLinkResolver):
// the manager's loads become pipeline loads, and releasing a database
// unbinds and unloads it, and what it linked to, once nothing holds it. The
// manager of the process uses it unless another loader was installed.
#pragma once

#include "common/utility/urm/urmLoader.h"

namespace Tarvel
{
class urmPipelineLoader : public urmLoader
{
public:
    PSSG::PResult initialize() override;
    void terminate() override;
    PSSG::PResult startLoad(urmLoadRecord** record, uint32_t* databaseId, const char* name, const char* databaseName,
                            int32_t priority, const void* requester, bool readFlag, bool bindWhenLinked) override;
    void addRequester(urmLoadRecord* record, const void* requester, int32_t priority) override;
    void removeRequester(urmLoadRecord* record, const void* requester) override;
    bool isDone(const urmLoadRecord* record) override;
    bool hasFailed(const urmLoadRecord* record) override;
    uint32_t getDatabaseId(const urmLoadRecord* record) override;
    PSSG::PResult releaseDatabase(urmUnloadRecord** out, uint32_t databaseId, urmUnloadRecord* waiter) override;
    bool isUnloadDone(const urmUnloadRecord* record) override;
    void releaseUnloadRecord(urmUnloadRecord* record) override;
    bool waitDone(const urmLoadRecord* record, uint32_t milliseconds) override;
    bool waitUnloadDone(const urmUnloadRecord* record, uint32_t milliseconds) override;

    static urmPipelineLoader s_instance;
};

} // namespace Tarvel
