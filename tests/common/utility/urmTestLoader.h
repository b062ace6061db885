// urmTestLoader.h
// A loader for the resource manager's tests: files named "loaded/..." exist
// already, "fail/..." fail, anything else stays under way until the test
// finishes it. Records are its own structures, handed out as opaque pointers.
#pragma once

#include "common/utility/urm/urmLoader.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace urmTest
{
// One load, known to callers only as a urmLoadRecord pointer that is cast back here. It lives as
// long as the loader, whatever its requester count.
struct Record
{
    std::string name;
    // Stays 0 for a failed load; idOf starts at 100 and so never gives 0 to a file.
    uint32_t databaseId = 0;
    // Atomic because isDone reads it without the mutex while finishAll writes it.
    std::atomic<bool> done{false};
    bool failed = false;
    // Starts at 1 in startLoad for the caller itself. It is only counted: reaching 0 frees
    // nothing.
    int32_t requesters = 0;
};

// One database release. The single reference belongs to whoever received the record and is given
// back through releaseUnloadRecord.
struct Unload
{
    uint32_t databaseId = 0;
    std::atomic<bool> done{true};
    int32_t references = 1;
};

class TestLoader : public Tarvel::urmLoader
{
public:
    PSSG::PResult initialize() override { return PSSG::PE_RESULT_NO_ERROR; }
    void terminate() override {}

    // The outcome depends on the prefix of the name. A "loaded/" file sets only the database id
    // and leaves the record pointer untouched; the others set only the record pointer. Each call
    // of the second kind makes a new record, even for a name seen before.
    PSSG::PResult startLoad(Tarvel::urmLoadRecord** record, uint32_t* databaseId, const char* name,
                            const char* /*databaseName*/, int32_t /*priority*/, const void* /*requester*/,
                            bool /*readFlag*/, bool /*bindWhenLinked*/) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_startCount;
        const std::string text = name;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (text.rfind("loaded/", 0) == 0)
        {
            *databaseId = idOf(text);
            return PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
        }
        auto made = std::make_unique<Record>();
        made->name = text;
        made->requesters = 1;
        if (text.rfind("fail/", 0) == 0)
        {
            made->failed = true;
            made->done = true;
        }
        else
            made->databaseId = idOf(text);
        *record = reinterpret_cast<Tarvel::urmLoadRecord*>(made.get());
        // The pointer handed out stays good: the move passes on ownership and leaves the record at
        // its address, even when the vector grows.
        m_records.push_back(std::move(made));
        return PSSG::PE_RESULT_NO_ERROR;
    }
    void addRequester(Tarvel::urmLoadRecord* record, const void*, int32_t) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++cast(record)->requesters;
    }
    void removeRequester(Tarvel::urmLoadRecord* record, const void*) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        --cast(record)->requesters;
    }
    bool isDone(const Tarvel::urmLoadRecord* record) override
    {
        return reinterpret_cast<const Record*>(record)->done.load();
    }
    bool hasFailed(const Tarvel::urmLoadRecord* record) override
    {
        return reinterpret_cast<const Record*>(record)->failed;
    }
    uint32_t getDatabaseId(const Tarvel::urmLoadRecord* record) override
    {
        return reinterpret_cast<const Record*>(record)->databaseId;
    }
    // Takes any id and lists it each time, so a test can see a repeated release. The last argument
    // is not used.
    PSSG::PResult releaseDatabase(Tarvel::urmUnloadRecord** out, uint32_t databaseId, Tarvel::urmUnloadRecord*) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_released.push_back(databaseId);
        auto made = std::make_unique<Unload>();
        made->databaseId = databaseId;
        // Fixed at this moment; changing m_holdUnloads later does not affect records already made.
        made->done = !m_holdUnloads;
        *out = reinterpret_cast<Tarvel::urmUnloadRecord*>(made.get());
        m_unloads.push_back(std::move(made));
        return PSSG::PE_RESULT_NO_ERROR;
    }
    bool isUnloadDone(const Tarvel::urmUnloadRecord* record) override
    {
        return reinterpret_cast<const Unload*>(record)->done.load();
    }
    void releaseUnloadRecord(Tarvel::urmUnloadRecord* record) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        --reinterpret_cast<Unload*>(record)->references;
    }

    // The id that the loader gives the database of a file (stable per name).
    uint32_t idOf(const std::string& name)
    {
        // Takes no lock itself, because startLoad calls it with the mutex held and a std::mutex
        // cannot be locked twice by one thread.
        auto found = m_ids.find(name);
        if (found != m_ids.end())
            return found->second;
        // Ids follow the order in which names are first asked for: the first gets 100, the second
        // 101.
        const uint32_t id = static_cast<uint32_t>(m_ids.size()) + 100;
        m_ids.emplace(name, id);
        return id;
    }
    // Finishes every record under way.
    void finishAll()
    {
        // Reaches only the records that exist now; a load started afterwards stays under way until
        // the next call. Failed records stay failed.
        std::lock_guard<std::mutex> hold(m_mutex);
        for (auto& record : m_records)
            record->done = true;
    }
    void finishUnloads()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (auto& unload : m_unloads)
            unload->done = true;
    }
    std::vector<uint32_t> released()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_released;
    }
    // Unload records whose references were not all given back.
    int32_t heldUnloads()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        int32_t held = 0;
        for (auto& unload : m_unloads)
            held += unload->references;
        return held;
    }
    int32_t startCount()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_startCount;
    }

    bool m_holdUnloads = false; // new unload records stay under way

private:
    static Record* cast(Tarvel::urmLoadRecord* record) { return reinterpret_cast<Record*>(record); }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Record>> m_records;
    std::vector<std::unique_ptr<Unload>> m_unloads;
    std::vector<uint32_t> m_released;
    std::map<std::string, uint32_t> m_ids;
    int32_t m_startCount = 0;
};

} // namespace urmTest
