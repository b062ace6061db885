// Platform data lists: linking, the memory each list accounts for, dropping
// every entry, and making or refreshing an object's platform data.
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include <thread>

using namespace PSSG;

namespace
{
// Platform data whose size and deletion a test can observe. The constructor reports the byte count
// through setMemorySize, and the destructor adds one to a counter owned by the test, which has to
// outlive the object; a null counter means nobody is counting.
class SizedData : public PPlatformData
{
public:
    SizedData(PRenderDeviceBound* resource, uint64_t bytes, int* deletions = nullptr)
        : PPlatformData(nullptr, resource), m_deletions(deletions)
    {
        setMemorySize(bytes);
    }
    ~SizedData() override
    {
        if (m_deletions != nullptr)
            ++*m_deletions;
    }

private:
    int* m_deletions;
};

// Entries of list from the front.
std::vector<PPlatformData*> entries(PPlatformDataList& list)
{
    std::vector<PPlatformData*> result;
    // The links live in the entries, so the lock is held for the whole walk. The result is a
    // snapshot of pointers that owns nothing.
    list.lock();
    for (PPlatformData* data = list.getFirst(); data != nullptr; data = data->getNextInList())
        result.push_back(data);
    list.unlock();
    return result;
}

class PPlatformDataTest : public TextureTest::TextureFixture
{
protected:
    PTexture* texture(const char* name)
    {
        PTexture* object = make<PTexture>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  object->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        return object;
    }
};

TEST_F(PPlatformDataTest, ListsLinkAtTheFrontAndFollowEveryMemoryChangeOnce)
{
    PPlatformDataList first;
    PPlatformDataList second;
    int deletions = 0;
    auto* a = new SizedData(nullptr, 100, &deletions);
    auto* b = new SizedData(nullptr, 30, &deletions);
    EXPECT_EQ(nullptr, a->getNextInList()) << "a fresh object is on no list";

    // Each entry goes in at the front, so after a and then b the walk gives b, a, and the list
    // accounts for 100 + 30 = 130 bytes.
    a->setList(&first);
    b->setList(&first);
    EXPECT_EQ((std::vector<PPlatformData*>{b, a}), entries(first));
    EXPECT_EQ(2u, first.getCount());
    EXPECT_EQ(130u, first.getMemorySize());

    // Only the difference reaches the list: 100 to 40 takes 60 off 130 and leaves 70.
    a->setMemorySize(40); // shrinking is accounted as well as growing
    EXPECT_EQ(70u, first.getMemorySize());

    // setList on linked data moves it: the current 40 bytes, not the 100 it began with, leave the
    // first list (70 - 40 = 30) and arrive in the second.
    a->setList(&second);
    EXPECT_EQ((std::vector<PPlatformData*>{b}), entries(first));
    EXPECT_EQ(30u, first.getMemorySize());
    EXPECT_EQ(40u, second.getMemorySize());
    EXPECT_EQ(1u, second.getCount());

    delete a;
    delete b;
    EXPECT_EQ(2, deletions);
    EXPECT_EQ(0u, first.getMemorySize());
    EXPECT_EQ(0u, second.getMemorySize());
    EXPECT_EQ(0u, first.getCount() + second.getCount());

    // Data on no list keeps its own size only.
    SizedData loose(nullptr, 8);
    loose.setMemorySize(16);
    EXPECT_EQ(16u, loose.getMemorySize());
    EXPECT_EQ(0u, first.getMemorySize());
}

TEST_F(PPlatformDataTest, ReleaseAllDropsEveryEntryThroughItsObject)
{
    PPlatformDataList list;
    PTexture* held = texture("held");
    auto* data = new SizedData(held, 64);
    held->setPlatformData(data);
    held->setDirtyFlags(0);
    data->setList(&list);
    // The counter is eight bits wide and may wrap, so the expected value is cast back to uint8_t:
    // 255 is followed by 0.
    const uint8_t changes = held->getChangeCounter();
    // With no object to be dropped through, this entry has to be deleted by the list itself; the
    // counter proves it happens exactly once.
    int orphanDeletions = 0;
    (new SizedData(nullptr, 16, &orphanDeletions))->setList(&list);

    list.releaseAll();
    EXPECT_EQ(0u, list.getCount());
    EXPECT_EQ(0u, list.getMemorySize());
    EXPECT_EQ(nullptr, held->getPlatformData());
    EXPECT_EQ(PRenderDeviceBound::c_dirtyCreateAndUpload, held->getDirtyFlags());
    EXPECT_EQ(uint8_t(changes + 1), held->getChangeCounter());
    EXPECT_EQ(1, orphanDeletions);
}

TEST_F(PPlatformDataTest, ListDestroyedFirstLeavesItsEntriesUnlinked)
{
    // Declared outside the block so that the list dies first, with the entry still linked to it.
    SizedData data(nullptr, 12);
    {
        PPlatformDataList list;
        data.setList(&list);
    }
    EXPECT_EQ(nullptr, data.getList());
    EXPECT_EQ(nullptr, data.getNextInList());
    // Deleting it afterwards touches no list (ASan would see the dead one).
}

// The context that acquire passes as a void pointer to both callbacks. It counts their calls and
// holds the switches that decide how they behave, so a test can change the outcome between
// requests.
struct Calls
{
    int m_made = 0;
    int m_prepared = 0;
    bool m_makeFails = false;
    bool m_prepareResult = true;
    bool m_clean = true; // the preparation clears the dirty flags
    PPlatformDataList* m_list = nullptr;
};

PPlatformData* makeSized(void* context, PRenderDeviceBound& resource)
{
    Calls& calls = *static_cast<Calls*>(context);
    ++calls.m_made;
    if (calls.m_makeFails)
        return nullptr;
    auto* data = new SizedData(&resource, 0);
    data->setList(calls.m_list);
    return data;
}

bool prepareSized(void* context, PRenderDeviceBound& resource, const PPlatformDataRequest&)
{
    Calls& calls = *static_cast<Calls*>(context);
    ++calls.m_prepared;
    // Clearing the flags is independent of the returned result, so a preparation can succeed and
    // still leave the object dirty.
    if (calls.m_clean)
        resource.setDirtyFlags(0);
    return calls.m_prepareResult;
}

TEST_F(PPlatformDataTest, AcquireMakesOnceAndPreparesOnlyWhatTheRequestCovers)
{
    PPlatformDataList list;
    Calls calls;
    calls.m_list = &list;
    PTexture* object = texture("object");
    const uint8_t changes = object->getChangeCounter();

    PPlatformData* data = PPlatformData::acquire(*object, PPlatformDataRequest{}, &makeSized, &prepareSized, &calls);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(data, object->getPlatformData());
    EXPECT_EQ(1u, list.getCount());
    EXPECT_EQ(1, calls.m_made);
    EXPECT_EQ(1, calls.m_prepared);
    EXPECT_NE(changes, object->getChangeCounter());

    // Clean now: a second request makes and prepares nothing.
    EXPECT_EQ(data, PPlatformData::acquire(*object, PPlatformDataRequest{}, &makeSized, &prepareSized, &calls));
    EXPECT_EQ(1, calls.m_prepared);
    // A request for a flag the object does not have leaves it alone.
    object->setDirtyFlags(PRenderDeviceBound::c_dirtyRebind);
    EXPECT_EQ(data, PPlatformData::acquire(*object, PPlatformDataRequest{PRenderDeviceBound::c_dirtyUpload, -1},
                                           &makeSized, &prepareSized, &calls));
    EXPECT_EQ(1, calls.m_prepared);

    // A failed preparation answers null but keeps the data for next time.
    calls.m_prepareResult = false;
    EXPECT_EQ(nullptr, PPlatformData::acquire(*object, PPlatformDataRequest{}, &makeSized, &prepareSized, &calls));
    EXPECT_EQ(data, object->getPlatformData());

    // A failed make leaves the object untouched.
    PTexture* other = texture("other");
    other->setDirtyFlags(0);
    calls.m_makeFails = true;
    EXPECT_EQ(nullptr, PPlatformData::acquire(*other, PPlatformDataRequest{}, &makeSized, &prepareSized, &calls));
    EXPECT_EQ(nullptr, other->getPlatformData());
    EXPECT_EQ(0, other->getDirtyFlags());
}

TEST_F(PPlatformDataTest, LocalDataIsDiscardedAfterAPreparationThatLeftTheObjectClean)
{
    PPlatformDataList list;
    Calls calls;
    calls.m_list = &list;
    struct Case
    {
        const char* m_name;
        bool m_keepForEditor;
        bool m_editor;
        bool m_clean;
        bool m_keeps;
    };
    // The columns after the name are the keep flag, editor mode, whether the preparation cleans
    // the object, and whether local data survives. It survives when the first two are both set or
    // the third is not.
    const Case cases[] = {
        {"discarded", false, false, true, false},
        {"kept for the editor", true, true, true, true},
        {"keep flag outside the editor", true, false, true, false},
        {"still dirty", false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PTexture* object = texture(c.m_name);
        object->setDiscardLocalAfterBind(true);
        object->setKeepLocalAfterBindEditor(c.m_keepForEditor);
        // A static shared by every object, so it is set for each row and put back after the loop.
        PPlatformData::s_editorMode = c.m_editor;
        calls.m_clean = c.m_clean;
        ASSERT_NE(0u, object->getDataSize());
        EXPECT_NE(nullptr, PPlatformData::acquire(*object, PPlatformDataRequest{}, &makeSized, &prepareSized, &calls));
        EXPECT_EQ(c.m_keeps, object->hasLocalData());
        EXPECT_EQ(c.m_keeps, object->getDataSize() != 0);
    }
    PPlatformData::s_editorMode = false;
}

TEST_F(PPlatformDataTest, FactoriesOnManyThreadsShareTheListsSafely)
{
    PPlatformDataList lists[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&lists, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    auto* data = new SizedData(nullptr, 8);
                    // Thread t starts on list (t + i) % 2 and moves to the other one, so in the
                    // same pass thread 0 goes from list 0 to 1 and thread 1 from 1 to 0. Each
                    // object stays with its own thread; just the lists are shared.
                    data->setList(&lists[(t + i) % 2]);
                    data->setMemorySize(24);
                    data->setList(&lists[(t + i + 1) % 2]);
                    delete data;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no thread is left to change a list. Every object added 8, grew to
    // 24 and took 24 away again, so a lost update would show as a leftover.
    for (PPlatformDataList& list : lists)
    {
        EXPECT_EQ(0u, list.getCount());
        EXPECT_EQ(0u, list.getMemorySize());
        EXPECT_EQ(nullptr, list.getFirst());
    }
}

} // namespace
