// Render layers: masks through both database forms, the refusals of a LAYER
// list, registration, and (in a fresh process, since bits are never given
// back) the bit counter up to its end and the removal at termination.
// Layer bits are a process-wide supply of 64: the tests in the shared
// process use a handful of names, reused across tests.
#include "scenegraph/render/PSSGRenderLayer.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace SceneTest;

// An object whose only data is a layer mask, saved as the render objects
// save theirs: after the object base, as LAYER children.
class LayerHolder : public PObject
{
public:
    LayerHolder(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }

    static PResult load(PObject& object, PParser& parser)
    {
        PResult result = PObjectSerialization::loadBase(object, parser);
        if (result == PE_RESULT_NO_ERROR)
            result = loadLayerMask(static_cast<LayerHolder&>(object).m_mask, parser);
        return result;
    }
    static PResult save(PObject& object, PParser& parser)
    {
        PResult result = PObjectSerialization::saveBase(object, parser);
        if (result == PE_RESULT_NO_ERROR)
            result = saveLayerMask(static_cast<LayerHolder&>(object).m_mask, parser);
        return result;
    }

    uint64_t m_mask = 0;
    static inline PElement s_element{
        "LAYERTESTHOLDER", &PObject::s_create<LayerHolder>, &PObject::s_element, nullptr, 0, 0};
};

class PSSGRenderLayerTest : public SceneFixture
{
protected:
    static void SetUpTestSuite()
    {
        SceneFixture::SetUpTestSuite();
        PElement::s_register(LayerHolder::s_element);
        initialiseRegistry();
        ASSERT_TRUE(
            PObjectSerialization::registerType(&LayerHolder::s_element, &LayerHolder::load, &LayerHolder::save));
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&LayerHolder::s_element);
        PElementRegistry::s_get().unregisterElement(LayerHolder::s_element);
        SceneFixture::TearDownTestSuite();
    }

    static uint64_t maskOf(std::initializer_list<const char*> names)
    {
        uint64_t mask = 0;
        for (const char* name : names)
        {
            const PLayer* layer = findOrCreateLayer(name, true);
            EXPECT_NE(nullptr, layer) << name;
            mask |= layer != nullptr ? layer->getMask() : 0;
        }
        return mask;
    }

    // A file holding one holder with the given LAYER children.
    static std::string holderFile(const std::string& layers)
    {
        return xmlFile("<LAYERTESTHOLDER id=\"holder\" >\n" + layers + "</LAYERTESTHOLDER>\n");
    }
};

TEST_F(PSSGRenderLayerTest, MasksRoundTripInBothForms)
{
    const uint64_t masks[] = {0, maskOf({"rl.alpha"}), maskOf({"rl.alpha", "rl.beta", "rl.gamma"})};
    for (const Form& form : c_forms)
    {
        for (uint64_t mask : masks)
        {
            SCOPED_TRACE(std::string(form.m_name) + " mask " + std::to_string(mask));
            m_database = std::make_unique<PDatabase>("scene.pssg", "scene.pssg");
            make<LayerHolder>("holder")->m_mask = mask;
            const std::vector<char> bytes = save(*m_database, form.m_binary);
            if (!form.m_binary)
            {
                // A zero mask writes no LAYER element at all.
                const bool hasLayer = std::string(bytes.begin(), bytes.end()).find("<LAYER ") != std::string::npos;
                EXPECT_EQ(mask != 0, hasLayer);
            }
            PResult result = PE_RESULT_UNKNOWN_ERROR;
            std::unique_ptr<PDatabase> copy = load(bytes, &result);
            ASSERT_EQ(PE_RESULT_NO_ERROR, result);
            const auto* holder = static_cast<LayerHolder*>(copy->link("holder"));
            ASSERT_NE(nullptr, holder);
            EXPECT_EQ(mask, holder->m_mask);
        }
    }
}

TEST_F(PSSGRenderLayerTest, LoadingRefusesRepeatedAndNamelessLayers)
{
    struct Case
    {
        const char* m_name;
        const char* m_layers;
        PResult m_result;
    };
    const Case cases[] = {
        {"distinct names", "<LAYER name=\"rl.alpha\" />\n<LAYER name=\"rl.beta\" />\n", PE_RESULT_NO_ERROR},
        {"a name twice", "<LAYER name=\"rl.alpha\" />\n<LAYER name=\"rl.beta\" />\n<LAYER name=\"rl.alpha\" />\n",
         PE_RESULT_INVALID_ARGUMENT},
        {"no name", "<LAYER />\n", PE_RESULT_CORRUPT_DATA_SOURCE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PDatabase> loaded = load(holderFile(c.m_layers), &result);
        EXPECT_EQ(c.m_result, result);
        if (c.m_result == PE_RESULT_NO_ERROR)
        {
            const auto* holder = static_cast<LayerHolder*>(loaded->link("holder"));
            ASSERT_NE(nullptr, holder);
            EXPECT_EQ(maskOf({"rl.alpha", "rl.beta"}), holder->m_mask);
        }
    }
}

TEST_F(PSSGRenderLayerTest, RegisterRefusesTakenNamesAndKeepsItsOwnCopy)
{
    const PLayer* alpha = findOrCreateLayer("rl.alpha", true);
    ASSERT_NE(nullptr, alpha);
    EXPECT_EQ(alpha, findOrCreateLayer("rl.alpha", false));
    EXPECT_EQ(nullptr, findOrCreateLayer("rl.never", false));
    EXPECT_EQ(nullptr, findOrCreateLayer(nullptr, true));

    PLayer own(0, false);
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, registerLayer(&own, nullptr));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, registerLayer(nullptr, "rl.own"));
    const uint32_t listed = PLayer::countElements(PLayer::getFirst());
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, registerLayer(&own, "rl.alpha"));
    EXPECT_EQ(listed, PLayer::countElements(PLayer::getFirst()));
    EXPECT_EQ(nullptr, own.getName());

    char name[] = "rl.own";
    ASSERT_EQ(PE_RESULT_NO_ERROR, registerLayer(&own, name));
    name[0] = 'X'; // the registry holds a copy
    EXPECT_EQ(&own, findOrCreateLayer("rl.own", false));
    // Listed once only, whatever name a second call gives.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, registerLayer(&own, "rl.other"));

    const char* copy = own.getName();
    EXPECT_EQ(&own, PLayer::removeObject(&own));
    PStringHeap2::s_get()->free(copy);
}

// Layers are made while databases load on several threads: one name is one
// layer, and no two layers share a bit.
TEST_F(PSSGRenderLayerTest, ConcurrentCreationMakesEachLayerOnce)
{
    const char* const names[] = {"rl.thread0", "rl.thread1"};
    constexpr int c_threads = 8;
    const PLayer* found[c_threads][2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back(
            [&found, &names, t]
            {
                for (int n = 0; n < 2; ++n)
                    found[t][n] = findOrCreateLayer(names[(n + t) % 2], true);
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    const PLayer* first = findOrCreateLayer(names[0], false);
    const PLayer* second = findOrCreateLayer(names[1], false);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first->getMask(), second->getMask());
    for (int t = 0; t < c_threads; ++t)
    {
        EXPECT_EQ(found[t][t % 2 == 0 ? 0 : 1], first);
        EXPECT_EQ(found[t][t % 2 == 0 ? 1 : 0], second);
    }
}

// ---- The bit counter, in a process of its own ---------------------------------

// Exits 0 when every check holds, else with the number of the first failing
// check, so that a failure says which.
void checkBitSupplyAndRemoval()
{
    int check = 0;
    auto expect = [&check](bool condition)
    {
        ++check;
        if (!condition)
            std::exit(check);
    };
    PLayer own(0, false);
    expect(registerLayer(&own, "own.first") == PE_RESULT_NO_ERROR);

    char name[32];
    for (int i = 0; i < PLayer::c_maxLayerCount; ++i)
    {
        std::snprintf(name, sizeof(name), "bit%d", i);
        const PLayer* layer = findOrCreateLayer(name, true);
        // Bits in order 1, 2, 4 ... each layer marked as made at run time.
        if (layer == nullptr || layer->getMask() != uint64_t(1) << i || !layer->isMadeAtRunTime())
            std::exit(100 + i);
    }
    // The supply is spent: the 65th layer is refused with a message, and a
    // file naming it fails instead of getting a zero or shared bit.
    expect(findOrCreateLayer("one.too.many", true) == nullptr);
    expect(std::strstr(PError::getLastError(), "one.too.many") != nullptr);
    expect(findOrCreateLayer("bit63", true) != nullptr);

    PLayer second(0, false);
    expect(registerLayer(&second, "own.second") == PE_RESULT_NO_ERROR);
    // Newest first: own.second, bit63 ... bit0, own.first.
    expect(PLayer::getFirst() == &second);
    expect(PLayer::countElements(PLayer::getFirst()) == 66);

    removeRunTimeLayers();
    // The program's layers stay, in reverse order; no bit comes back.
    expect(PLayer::getFirst() == &own && own.getNext() == &second && second.getNext() == nullptr);
    expect(findOrCreateLayer("bit0", false) == nullptr);
    expect(findOrCreateLayer("bit0", true) == nullptr);
    std::exit(0);
}

TEST(PSSGRenderLayerDeathTest, BitsRunOutAfterSixtyFourLayers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkBitSupplyAndRemoval(), ::testing::ExitedWithCode(0), "");
}

} // namespace
