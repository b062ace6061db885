// tvLibImageTest.cpp
#include "common/commoncore/tvLibImage.h"

#include "common/commoncore/tvMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace CommonCore;

namespace
{
// A small library as an arena would hold it: the root, a child record with a
// polymorphic identity word, and a text.
struct alignas(16) Child
{
    // In an image the class hash stands in this place, and loading replaces it through the
    // identity callback.
    uint64_t identity;
    int32_t value;
    const char* name;
};
struct alignas(16) Root
{
    Child* child;
    const char* title;
    Root* self; // a pointer to the root itself
    int32_t count;
};
// One contiguous block, so a pointer inside it can be stored as an offset. The root stands at
// offset 0, which is also how a null pointer reads.
struct alignas(16) Arena
{
    Root root;
    Child child;
    char title[8];
    char childName[8];
};

// The only class hash that giveIdentity accepts.
constexpr uint32_t CHILD_HASH = 0x1234567u;

struct tvLibImageTest : ::testing::Test
{
    Arena arena{};
    std::vector<void*> slots;
    std::vector<tvLibImageInstance> instances;
    const char* names[2] = {"main.kli", "included.kli"};

    void SetUp() override
    {
        std::strcpy(arena.title, "title");
        std::strcpy(arena.childName, "child");
        arena.root.child = &arena.child;
        arena.root.title = arena.title;
        arena.root.count = 7;
        // A marker value: it must survive the build in the source and be replaced in the loaded
        // copy.
        arena.child.identity = 0xDEADBEEF;
        arena.child.value = 42;
        arena.child.name = arena.childName;
        // Deliberately out of order and with a duplicate.
        slots = {&arena.child.name, &arena.root.title, &arena.root.child, &arena.root.title};
        instances = {{&arena.child, CHILD_HASH}};
    }

    // The description only borrows the arena and the vectors. A push_back may move the slots and
    // changes their count, so the tests ask for a new description for each build.
    tvLibImageBuildDesc desc()
    {
        tvLibImageBuildDesc d;
        d.versionText = "v1.0";
        d.rootHash = 99;
        d.sourceNames = names;
        d.sourceCount = 2;
        d.data = reinterpret_cast<const uint8_t*>(&arena);
        d.dataSize = sizeof(arena);
        d.slots = slots.data();
        d.slotCount = static_cast<uint32_t>(slots.size());
        d.instances = instances.data();
        d.instanceCount = static_cast<uint32_t>(instances.size());
        return d;
    }

    // Copies the finished image into a vector and frees the original, so the tests can damage and
    // resize the bytes without owning library memory.
    std::vector<uint8_t> build()
    {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::None);
        std::vector<uint8_t> bytes(image, image + size);
        memoryFree(image, __FILE__, __LINE__);
        return bytes;
    }
};

struct IdentityLog
{
    int calls = 0;
    uint32_t lastHash = 0;
};

// Returning false makes the load fail with UnknownClass. The log shows how often the callback ran
// and with which hash.
bool giveIdentity(void* object, uint32_t hash, void* user)
{
    IdentityLog* log = static_cast<IdentityLog*>(user);
    ++log->calls;
    log->lastHash = hash;
    if (hash != CHILD_HASH)
        return false;
    static_cast<Child*>(object)->identity = 0xC0FFEE; // stands for a keep-fields constructor
    return true;
}

// Opening checks the image before anything is instantiated. The output is cleared first, so a
// failed open leaves null, and after success the caller has to free the block.
tvLibImageError load(const std::vector<uint8_t>& bytes, void*& data, IdentityLog& log)
{
    data = nullptr;
    tvLibImageView view;
    tvLibImageError error = tvLibImage::s_open(bytes.data(), bytes.size(), "v1.0", view);
    if (error != tvLibImageError::None)
        return error;
    return tvLibImage::s_instantiate(view, giveIdentity, &log, data);
}

// The copy through memcpy allows any offset, which matters because the blocks after the names need
// not start on a multiple of 4.
void put32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
uint32_t get32(const std::vector<uint8_t>& bytes, uint64_t at)
{
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}
} // namespace

TEST_F(tvLibImageTest, BuildsHeaderNamesAndRelocationThenLoadsTheSameGraph)
{
    const std::vector<uint8_t> bytes = build();
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data(), "KLI", 3), 0);
    EXPECT_EQ(bytes[3], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[4]), "v1.0");
    EXPECT_EQ(get32(bytes, 20), 99u);
    EXPECT_EQ(get32(bytes, 24), 2u);
    // The texts main.kli and included.kli take 9 and 13 bytes with their terminators, and with 8
    // more for each name the block has 38 bytes.
    EXPECT_EQ(get32(bytes, 32), 2u * 8 + 9 + 13); // 8 + length + 1 per name
    EXPECT_EQ(get32(bytes, 36), sizeof(Arena));
    // Four slots were listed, but the title slot appears twice.
    EXPECT_EQ(get32(bytes, 40), 3u); // the duplicate slot is stored once
    EXPECT_EQ(get32(bytes, 44), 1u);
    EXPECT_EQ(get32(bytes, 48), 16u);
    EXPECT_EQ(get32(bytes, 60), 0u);
    // The source data stays as it was.
    EXPECT_EQ(arena.root.child, &arena.child);
    EXPECT_EQ(arena.child.identity, 0xDEADBEEFu);

    void* data = nullptr;
    IdentityLog log;
    ASSERT_EQ(load(bytes, data, log), tvLibImageError::None);
    Arena* loaded = static_cast<Arena*>(data);
    // The pointer must lead into the new block and not back into the arena that the image was made
    // from.
    EXPECT_EQ(loaded->root.child, &loaded->child);
    EXPECT_STREQ(loaded->root.title, "title");
    EXPECT_STREQ(loaded->child.name, "child");
    EXPECT_EQ(loaded->root.count, 7);
    EXPECT_EQ(loaded->child.value, 42);
    // This value comes only from the callback, so it shows that the stored hash was replaced by an
    // identity.
    EXPECT_EQ(loaded->child.identity, 0xC0FFEEu);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.lastHash, CHILD_HASH);

    tvLibImageView view;
    // Null as the expected version text is accepted although the image carries one.
    ASSERT_EQ(tvLibImage::s_open(bytes.data(), bytes.size(), nullptr, view), tvLibImageError::None);
    EXPECT_STREQ(view.sourceName(0), "main.kli");
    EXPECT_STREQ(view.sourceName(1), "included.kli");
    // An index equal to the name count gives null.
    EXPECT_EQ(view.sourceName(2), nullptr);
    memoryFree(data, __FILE__, __LINE__);
}

TEST_F(tvLibImageTest, BuildRefusesPointersItCannotStore)
{
    uint8_t* image = nullptr;
    uint32_t size = 0;

    // A pointer to the root would read back as null: refused, not dropped.
    arena.root.self = &arena.root;
    slots.push_back(&arena.root.self);
    // The root has offset 0 in the block, the same value that stands for null, so the two could
    // not be told apart on loading.
    EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::PointerToRoot);
    EXPECT_EQ(image, nullptr);

    static int outside = 0;
    // A static variable lies outside the arena, so its address has no offset within the data.
    arena.root.self = reinterpret_cast<Root*>(&outside);
    EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::BadPointer);

    arena.root.self = nullptr; // null stays null
    EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::None);
    memoryFree(image, __FILE__, __LINE__);

    // One byte past the start of count can't be the address of a pointer, whatever the arena holds
    // there.
    slots.push_back(reinterpret_cast<uint8_t*>(&arena.root.count) + 1); // misaligned slot
    EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::BadRelocation);
    slots.pop_back();
    // The same word is already listed as an instance, and it can't be both a class identity and a
    // pointer.
    slots.push_back(&arena.child.identity); // identity word taken for a pointer
    EXPECT_EQ(tvLibImage::s_build(desc(), image, size), tvLibImageError::BadRelocation);
}

TEST_F(tvLibImageTest, DamagedImagesAreRefusedWithTheirError)
{
    const std::vector<uint8_t> good = build();
    // The blocks follow each other: a header of 64 bytes, the names, the data, then the
    // relocation. With 38 bytes of names, the data starts at 102.
    const uint64_t names = 64;
    const uint64_t data = names + get32(good, 32);
    const uint64_t relocation = data + sizeof(Arena);
    // The slots are stored in ascending order, so the first one is root.child at offset 0 of the
    // data.
    const uint64_t firstSlotValue = data + get32(good, relocation); // value of the first slot

    struct Case
    {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, uint64_t, uint64_t, uint64_t);
        tvLibImageError expected;
    };
    // The damage functions get the bytes and the start of the names, data and relocation blocks.
    // The relocation holds three slot offsets of 4 bytes and then the instance offset at r + 12,
    // so copying the first slot offset there makes one word both pointer and instance.
    const Case cases[] = {
        {"empty", [](auto& b, auto, auto, auto) { b.clear(); }, tvLibImageError::TooSmall},
        {"half header", [](auto& b, auto, auto, auto) { b.resize(40); }, tvLibImageError::TooSmall},
        {"truncated by one", [](auto& b, auto, auto, auto) { b.pop_back(); }, tvLibImageError::BadSizes},
        {"trailing byte", [](auto& b, auto, auto, auto) { b.push_back(0); }, tvLibImageError::BadSizes},
        {"magic", [](auto& b, auto, auto, auto) { b[1] = 'X'; }, tvLibImageError::BadMagic},
        {"version 3", [](auto& b, auto, auto, auto) { b[3] = 3; }, tvLibImageError::BadVersion},
        {"other version text", [](auto& b, auto, auto, auto) { b[6] = '9'; }, tvLibImageError::BadVersionText},
        {"unterminated version text", [](auto& b, auto, auto, auto) { std::memset(&b[4], 'x', 16); },
         tvLibImageError::BadVersionText},
        {"huge data size", [](auto& b, auto, auto, auto) { put32(b, 36, 0xFFFFFFF0u); }, tvLibImageError::BadSizes},
        {"slot count disagrees", [](auto& b, auto, auto, auto) { put32(b, 40, get32(b, 40) + 1); },
         tvLibImageError::BadSizes},
        {"byte-order table", [](auto& b, auto, auto, auto) { put32(b, 60, 4); }, tvLibImageError::BadSizes},
        {"no source names", [](auto& b, auto, auto, auto) { put32(b, 24, 0); }, tvLibImageError::BadSizes},
        {"name offset outside", [](auto& b, auto n, auto, auto) { put32(b, n + 8, 0x7FFF); },
         tvLibImageError::BadNames},
        {"name offset inside offsets", [](auto& b, auto n, auto, auto) { put32(b, n, 3); }, tvLibImageError::BadNames},
        {"unterminated last name", [](auto& b, auto, auto d, auto) { b[d - 1] = 'x'; }, tvLibImageError::BadNames},
        {"slot offset outside data", [](auto& b, auto, auto, auto r) { put32(b, r, 0x100000); },
         tvLibImageError::BadRelocation},
        {"slot offset misaligned", [](auto& b, auto, auto, auto r) { put32(b, r, get32(b, r) + 4); },
         tvLibImageError::BadRelocation},
        {"slots out of order", [](auto& b, auto, auto, auto r) { put32(b, r + 4, get32(b, r)); },
         tvLibImageError::BadRelocation},
        {"instance on a slot", [](auto& b, auto, auto, auto r) { put32(b, r + 12, get32(b, r)); },
         tvLibImageError::BadRelocation},
        {"instance outside data", [](auto& b, auto, auto, auto r) { put32(b, r + 12, 0xFFFFFFF8u); },
         tvLibImageError::BadRelocation},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the intact image, so one damage can't hide another.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes, names, data, relocation);
        void* loaded = reinterpret_cast<void*>(1);
        IdentityLog log;
        EXPECT_EQ(load(bytes, loaded, log), c.expected) << c.what;
        EXPECT_EQ(loaded, nullptr) << c.what;
    }

    // A stored pointer beyond the data block, and an unknown class hash.
    std::vector<uint8_t> bytes = good;
    // An offset equal to the data size is the first one beyond the block.
    put32(bytes, firstSlotValue, sizeof(Arena));
    void* loaded = nullptr;
    IdentityLog log;
    EXPECT_EQ(load(bytes, loaded, log), tvLibImageError::BadPointer);
    bytes = good;
    // The class hash is stored at the start of the child record, and one more than it is unknown
    // to giveIdentity.
    put32(bytes, data + offsetof(Arena, child), CHILD_HASH + 1);
    EXPECT_EQ(load(bytes, loaded, log), tvLibImageError::UnknownClass);
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(tvLibImageTest, EveryFlippedByteIsEitherRefusedOrLoadsWithinTheBlock)
{
    // Under the sanitizers this shows that no damage reads or writes outside.
    const std::vector<uint8_t> good = build();
    for (size_t i = 0; i < good.size(); ++i)
    {
        std::vector<uint8_t> bytes = good;
        // The mask is not zero, so the byte really changes, and four of its bits flip at once.
        bytes[i] ^= 0xA5;
        void* loaded = nullptr;
        IdentityLog log;
        // Damage to plain data, such as a byte of count, can't be noticed and still loads. The
        // block then has to be freed here.
        if (load(bytes, loaded, log) == tvLibImageError::None)
            memoryFree(loaded, __FILE__, __LINE__);
    }
}
