/*
 * Builds tree indexes over key nodes embedded in records, then looks up, removes and inserts keys
 * by text or by integer. A build takes a block of elements with a count and a stride, plus a
 * function that leads from an element to its key node; a stride of 0 goes with a block of record
 * pointers. The links live in the records, so these must stay in place while the index is used.
 */
#include "common/commoncore/tvKeyedIndex.h"

#include "common/commoncore/tvHashedName.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CommonCore;

namespace
{
struct Entry
{
    int32_t m_value = 0;
    tvLibTextKey m_name;
    tvLibIntegerKey m_id;
};

tvLibTextKey* nameOf(void* element) { return &static_cast<Entry*>(element)->m_name; }
tvLibIntegerKey* idOf(void* element) { return &static_cast<Entry*>(element)->m_id; }

// The hash must belong to the text, since lookups compare hashes before texts. A null text is
// allowed and hashes like the empty one.
void setKey(Entry& entry, char* text, int32_t id)
{
    entry.m_name.m_text = text;
    entry.m_name.m_hash = tvNameHash(text);
    entry.m_id.m_key = id;
}

// Collects the addresses of the pointers that the build reports, so that a test can count them.
struct SlotList final : tvLibPointerSlots
{
    std::vector<void*> slots;
    void addPointerSlot(void* slot) override { slots.push_back(slot); }
};
} // namespace

TEST(tvKeyedIndex, TextKeysBuildFindAndRemove)
{
    char alpha[] = "alpha", beta[] = "beta", gamma[] = "gamma";
    Entry entries[3];
    setKey(entries[0], alpha, 1);
    setKey(entries[1], beta, 2);
    setKey(entries[2], gamma, 3);
    tvIntrusiveRBTree index;
    SlotList slots;

    // Inline records.
    ASSERT_TRUE(tvKeyedIndex::buildText(index, {entries, 3, sizeof(Entry)}, &nameOf, &slots));
    // Six links in the index header and three in each of the three key nodes make 15.
    EXPECT_EQ(slots.slots.size(), 6u + 3u * 3u);
    EXPECT_EQ(tvKeyedIndex::findText(index, "beta"), &entries[1].m_name);
    EXPECT_EQ(tvKeyedIndex::findText(index, "BETA"), nullptr); // same hash, other text
    EXPECT_EQ(tvKeyedIndex::findText(index, "delta"), nullptr);

    EXPECT_TRUE(tvKeyedIndex::removeText(index, "beta"));
    EXPECT_EQ(tvKeyedIndex::findText(index, "beta"), nullptr);
    EXPECT_EQ(tvKeyedIndex::findText(index, "gamma"), &entries[2].m_name);
    EXPECT_FALSE(tvKeyedIndex::removeText(index, "beta"));
    // The removal left the node free, so the same one can go in again.
    EXPECT_TRUE(tvKeyedIndex::insertText(index, &entries[1].m_name));

    // Record pointers, and a rebuild over the same elements.
    Entry* pointers[3] = {&entries[2], &entries[0], &entries[1]};
    // The pointers are shuffled, yet a lookup must still give the key node inside the record,
    // wherever its pointer stands in the block.
    ASSERT_TRUE(tvKeyedIndex::buildText(index, {pointers, 3, 0}, &nameOf, nullptr));
    EXPECT_EQ(tvKeyedIndex::findText(index, "alpha"), &entries[0].m_name);
}

TEST(tvKeyedIndex, EmptyOrRepeatedKeysFailTheBuild)
{
    char same1[] = "same", same2[] = "same", other[] = "other", empty[] = "";
    struct Case
    {
        char* first;
        char* second;
        bool ok;
    };
    // The two equal texts are separate arrays, so the repeat has to be found by content and not by
    // address.
    const Case cases[] = {{same1, same2, false}, {same1, other, true}, {same1, empty, false}, {nullptr, other, false}};
    for (const Case& test : cases)
    {
        Entry entries[2];
        setKey(entries[0], test.first, 1);
        setKey(entries[1], test.second, 2);
        tvIntrusiveRBTree index;
        EXPECT_EQ(tvKeyedIndex::buildText(index, {entries, 2, sizeof(Entry)}, &nameOf, nullptr), test.ok)
            << (test.first ? test.first : "(null)") << " / " << test.second;
        index.init();
    }
    // A null record pointer has no key.
    Entry* pointers[1] = {nullptr};
    tvIntrusiveRBTree index;
    EXPECT_FALSE(tvKeyedIndex::buildText(index, {pointers, 1, 0}, &nameOf, nullptr));
}

TEST(tvKeyedIndex, IntegerKeys)
{
    Entry entries[64];
    // 37 and 64 share no factor, so the keys are the values -32 to 31, each once, in scattered
    // order: i = 1 gives 5 and i = 2 gives -22.
    for (int32_t i = 0; i < 64; ++i)
        entries[i].m_id.m_key = (i * 37) % 64 - 32;
    tvIntrusiveRBTree index;
    ASSERT_TRUE(tvKeyedIndex::buildInteger(index, {entries, 64, sizeof(Entry)}, &idOf, nullptr));
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(tvKeyedIndex::findInteger(index, entries[i].m_id.m_key), &entries[i].m_id);
    EXPECT_EQ(tvKeyedIndex::findInteger(index, 1000), nullptr);

    // Entry 9 has the key 333 % 64 - 32 = -19. Entry 5 now repeats it in place of its own 25.
    entries[5].m_id.m_key = entries[9].m_id.m_key;
    EXPECT_FALSE(tvKeyedIndex::buildInteger(index, {entries, 64, sizeof(Entry)}, &idOf, nullptr));
    index.init();
}
