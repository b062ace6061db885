// Particle network instances and emitter nodes: the simulation clock, the
// behaviour as a child in files and copies, the particle box in the state
// block and the node's bounds, the emitter interface without a behaviour,
// and a reset that waits for the run a worker still has.
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"

#include "tests/scenegraph/particles/PSSGParticleTestSupport.h"

#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/os/PSSGThreadPool.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cfloat>
#include <string>

namespace
{
using namespace ParticleTest;

// Builds emitter nodes on the particle fixture and looks up the network instances under them, so
// that a test can hold the node, its instance and that instance's behaviour side by side. The
// helpers rely on SetUp having started the particle module and registered the modifier of
// m_template.
class PSSGParticleNetworkInstanceTest : public ParticleFixture
{
protected:
    // A quad system of capacity particles under a new emitter node.
    PParticleEmitterNode* makeEmitter(const char* name, uint32_t capacity, uint32_t packetSize,
                                      PShaderInstance* shader = nullptr)
    {
        // The order matters: the behaviours belong to the network instances under the node, so the
        // quad system has to be built there before createBehaviours runs. The checks are EXPECT
        // because gtest's ASSERT macros need a function returning void; after a failed build the
        // node still comes back.
        auto* node = make<PParticleEmitterNode>(name);
        PModifier* list[1] = {PParticleModifiers::get(0)};
        EXPECT_EQ(PE_RESULT_NO_ERROR, PParticleSystem::buildQuadParticleSystem(m_database, &m_template, list, 1,
                                                                               PMODIFIERNETWORK_LARGE_BATCHES, node,
                                                                               capacity, packetSize, shader));
        EXPECT_EQ(PE_RESULT_NO_ERROR, node->getEmitterInterface().createBehaviours(m_database, &m_template));
        return node;
    }
    // The cast is unchecked, so the node's first render instance must be one that a particle
    // builder made.
    static PParticleModifierNetworkInstance* instanceOf(PVisibleRenderNode* node)
    {
        return static_cast<PParticleModifierNetworkInstance*>(node->getFirstRenderInstance());
    }
    static PParticleModifierNetworkInstance* findInstance(PDatabase* database)
    {
        // Each listed instance overwrites the one before, so the last one visited is returned, and
        // null when there is none. The result is only unambiguous for a database with a single
        // network instance.
        PParticleModifierNetworkInstance* found = nullptr;
        forEachListed<PParticleModifierNetworkInstance>(database, &PParticleModifierNetworkInstance::s_element,
                                                        [&](PParticleModifierNetworkInstance* i) { found = i; });
        return found;
    }
};

TEST_F(PSSGParticleNetworkInstanceTest, TheClockStepsAtMostAFifteenthAndEmissionsComeWhole)
{
    auto* instance = make<PParticleModifierNetworkInstance>("instance");
    EXPECT_EQ(0.0f, instance->getTimeStep(0.0f));
    // The jump from 0 to 1 has to give no step at all, not even the capped one.
    EXPECT_EQ(0.0f, instance->getTimeStep(1.0f));
    // Half a second has passed since 1.0, but the step is cut to 1/15, about 0.0667.
    EXPECT_FLOAT_EQ(0.06666667f, instance->getTimeStep(1.5f));
    // The clock remembers the real time of the last call, not the sum of the capped steps: 1.53 -
    // 1.5 = 0.03, whereas 1.53 - 1.0667 would have been cut again. The tolerance absorbs the
    // rounding of the float subtraction.
    EXPECT_NEAR(0.03f, instance->getTimeStep(1.53f), 1e-6f);
    instance->setEmissionRemainder(2.75f);
    // Taking splits the remainder: 2.75 gives 2 and leaves 0.75 for later. The second take finds
    // less than one whole emission and returns 0.
    EXPECT_EQ(2u, instance->takeWholeEmissions());
    EXPECT_FLOAT_EQ(0.75f, instance->getEmissionRemainder());
    EXPECT_EQ(0u, instance->takeWholeEmissions());
}

TEST_F(PSSGParticleNetworkInstanceTest, TheBehaviourTravelsAsAChildInFilesAndCopies)
{
    PParticleEmitterNode* node = makeEmitter("emitter", 100, 64, makeQuadShader("quads"));
    PParticleModifierNetworkInstance* instance = instanceOf(node);
    ASSERT_TRUE(instance->isCompiled());
    PParticleModifierBehavior* behaviour = instance->getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    // What the builders make is transient; keep it all to see it saved.
    struct Keep : PDatabaseObjectVisitor
    {
        bool visit(PObject* object) override
        {
            object->setIsTransient(false);
            return true;
        }
    } keep;
    m_database->forEachObject(keep);
    // A quarter is exact in binary floating point, so the value can be compared with EXPECT_EQ
    // after a trip through text.
    behaviour->setBehaviorCoefficientOfRestitution(0.25f);

    const std::string file = text(save(m_database, false));
    // The tag must be there for another reason too: the load of other.pssg below rewrites this
    // same string, and without the tag that replacement would change nothing.
    ASSERT_NE(std::string::npos, file.find("<PARTICLEMODIFIERBEHAVIOR")) << file;
    for (const bool binary : {true, false})
    {
        // Both formats run through the same lines, so a failure needs the format's name to tell
        // them apart.
        SCOPED_TRACE(binary ? "binary" : "XML");
        PDatabase* copy = load(binary ? "binary.pssg" : "xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy) << PError::getLastError();
        PParticleModifierNetworkInstance* loaded = findInstance(copy);
        ASSERT_NE(nullptr, loaded);
        ASSERT_NE(nullptr, loaded->getBehaviour());
        // The owner has to be the instance in the loaded database, not the one that was saved.
        EXPECT_EQ(loaded, loaded->getBehaviour()->getOwnerObject());
        EXPECT_EQ(0.25f, loaded->getBehaviour()->getCoefficientOfRestitution());
        EXPECT_EQ(2u, loaded->getBehaviour()->getElementCount());
        // The box is set up again after the load.
        ASSERT_NE(nullptr, loaded->getBounds());
        EXPECT_EQ(-FLT_MAX, loaded->getBounds()[0].x);
    }

    // A child of another kind is left alone.
    PDatabase* other =
        load("other.pssg",
             bytesOf(replaced(replaced(file, "<PARTICLEMODIFIERBEHAVIOR", "<PParticleRotateQuadPreprocessSettings"),
                              "</PARTICLEMODIFIERBEHAVIOR>", "</PParticleRotateQuadPreprocessSettings>")));
    // The load itself must succeed: opening and closing tags were both swapped, so the XML stays
    // well formed and only the kind of the child differs.
    ASSERT_NE(nullptr, other);
    ASSERT_NE(nullptr, findInstance(other));
    EXPECT_EQ(nullptr, findInstance(other)->getBehaviour());

    // A copy has its own behaviour and the clock.
    instance->getTimeStep(2.0f);
    // The getTimeStep call above is made for its side effect: it leaves 2.0 as the last time,
    // which the clone has to take over together with this remainder.
    instance->setEmissionRemainder(0.5f);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* clone = static_cast<PParticleModifierNetworkInstance*>(
        PLinkHandlerLinkResolver::s_singleton.cloneObject(instance, nullptr, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_EQ(2.0f, clone->getLastTime());
    EXPECT_EQ(0.5f, clone->getEmissionRemainder());
    ASSERT_NE(nullptr, clone->getBehaviour());
    // A behaviour names one owner object, so the clone needs an object of its own with equal
    // values, not the same pointer.
    EXPECT_NE(behaviour, clone->getBehaviour());
    EXPECT_EQ(0.25f, clone->getBehaviour()->getCoefficientOfRestitution());

    // Older files keep the behaviour as user data: the fix-up adopts it.
    auto* legacy = make<PParticleModifierNetworkInstance>("legacy");
    // The instance is wired by hand from the first one's source and network; both have to be in
    // place before the inputs can be bound.
    ASSERT_EQ(PE_RESULT_NO_ERROR, legacy->addSource(instance->getSource(0), nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, legacy->setNetwork(instance->getNetwork(), true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, legacy->bindNetworkInputs());
    auto* data = make<PParticleModifierBehavior>("legacyBehaviour");
    ASSERT_EQ(PE_RESULT_NO_ERROR, legacy->addUserData(data));
    EXPECT_EQ(PE_RESULT_NO_ERROR, legacy->fixup()) << PError::getLastError();
    // The object moves and is not copied: the same pointer becomes the behaviour and the user data
    // list ends up empty.
    EXPECT_EQ(data, legacy->getBehaviour());
    EXPECT_EQ(nullptr, legacy->getFirstUserData());
}

TEST_F(PSSGParticleNetworkInstanceTest, TheNodeBoundsComeFromTheInstancesBoxes)
{
    PParticleEmitterNode* node = makeEmitter("emitter", 100, 64);
    PParticleModifierNetworkInstance* instance = instanceOf(node);
    // The box is the template's position field: 16 bytes into the state of
    // the simulation's entry, with its flag word 32 bytes further.
    ASSERT_NE(nullptr, instance->getBounds());
    // Entry 0 is the simulation, since particle networks put the template's modifier ahead of the
    // listed ones. Its state starts at m_stateOffset within the instance's state block.
    auto* state = static_cast<uint8_t*>(instance->getStateBlock()) + instance->getNetwork()->getEntry(0)->m_stateOffset;
    EXPECT_EQ(reinterpret_cast<PVector4*>(state + c_boxOffset), instance->getBounds());
    // The two corners of four floats take 32 bytes, so the flag lies right behind them at 16 + 32
    // = 48, still inside the 64 bytes of c_stateSize.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(state + c_boxOffset + 32), instance->getBoundsFlag());
    EXPECT_EQ(1u, *instance->getBoundsFlag());
    EXPECT_EQ(FLT_MAX, instance->getBounds()[1].z);

    // The simulation writes its box; the node takes it, widened by the
    // margin only when the bounds are fixed.
    auto* box = const_cast<PVector4*>(instance->getBounds());
    // The test writes the corners itself because copyProcess only copies streams and leaves the
    // state alone.
    box[0] = PVector4{-1, -2, -3, 0};
    box[1] = PVector4{1, 2, 3, 0};
    PParticleEmitterInterface& emitter = node->getEmitterInterface();
    emitter.setBoundsMargin(0.5f);
    emitter.computeBounds();
    // The margin is already 0.5 here, but the bounds are not fixed yet, so the corners come
    // through unchanged.
    EXPECT_EQ(-2.0f, node->getBoundsMin().y);
    EXPECT_EQ(3.0f, node->getBoundsMax().z);
    emitter.setFixedBounds(true);
    emitter.computeBounds();
    // The margin moves both corners outwards: -2 - 0.5 = -2.5 and 3 + 0.5 = 3.5.
    EXPECT_EQ(-2.5f, node->getBoundsMin().y);
    EXPECT_EQ(3.5f, node->getBoundsMax().z);
    // Fixed without a margin: the infinite box, whatever the instances say.
    emitter.setBoundsMargin(0.0f);
    emitter.computeBounds();
    // The box written above is still in the state, so the infinite result comes from the settings
    // alone.
    EXPECT_EQ(-FLT_MAX, node->getBoundsMin().x);
    EXPECT_EQ(FLT_MAX, node->getBoundsMax().x);

    // A node without network instances keeps its box.
    auto* empty = make<PVisibleParticleEmitterNode>("empty");
    // This box is neither zero nor infinite, so a computeBounds that overwrote it would show.
    empty->setBounds(PVector4{0, 0, 0, 0}, PVector4{1, 1, 1, 0});
    empty->getEmitterInterface().computeBounds();
    EXPECT_EQ(1.0f, empty->getBoundsMax().x);
}

TEST_F(PSSGParticleNetworkInstanceTest, TheEmitterInterfaceReachesTheFirstBehaviourOrAnswersDefaults)
{
    auto* bare = make<PVisibleParticleEmitterNode>("bare");
    PParticleEmitterInterface& none = bare->getEmitterInterface();
    // The node was made without a particle system, so there is no behaviour to find. Getters then
    // answer zero or null, while the calls that would change elements report an error.
    EXPECT_EQ(nullptr, none.getBehaviour());
    EXPECT_EQ(0.0f, none.getCoefficientOfRestitution());
    // The result is indexed straight away, so the getter has to point at readable floats even
    // without a behaviour.
    EXPECT_EQ(0.0f, none.getCollisionPlane()[1]);
    EXPECT_EQ(0.0f, none.getEmissionRate());
    EXPECT_EQ(nullptr, none.getBehaviourElement(0));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, none.setElementCount(2));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, none.setElement(0, PParticleModifierElement{}));
    // There is nothing to restart; the call just has to return.
    none.restartBehaviour();
    EXPECT_EQ(&none, getParticleEmitterInterface(bare));

    PParticleEmitterNode* node = makeEmitter("emitter", 10, 16);
    PParticleEmitterInterface& emitter = node->getEmitterInterface();
    PParticleModifierBehavior* behaviour = emitter.getBehaviour();
    ASSERT_NE(nullptr, behaviour);
    emitter.setEmissionRate(12.0f);
    emitter.setCoefficientOfRestitution(0.3f);
    const float force[4] = {0, -1, 0, 0};
    emitter.setForceField(force);
    emitter.setUseGameTime(true);
    EXPECT_EQ(12.0f, emitter.getEmissionRate());
    EXPECT_EQ(0.3f, emitter.getCoefficientOfRestitution());
    EXPECT_EQ(-1.0f, emitter.getForceField()[1]);
    // This setting is read from the behaviour itself, which shows that the interface writes
    // through and keeps no copy of its own.
    EXPECT_EQ(1u, behaviour->getUseGameTime());
    EXPECT_EQ(2u, emitter.getElementCount());
    const PParticleModifierElement element{
        &PParticleSystem::s_particleColor, {1, 1, 1, 1}, {0, 0, 0, 0}, PDATATYPE_FLOAT4, nullptr};
    // The template gave two elements, so only indices 0 and 1 are valid: setElement replaces an
    // element and does not grow the list.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, emitter.setElement(2, element));
    EXPECT_EQ(PE_RESULT_NO_ERROR, emitter.setElement(1, element));
    EXPECT_EQ(&PParticleSystem::s_particleColor, emitter.getBehaviourElement(1)->m_renderType);
    const PParticleModifierElement elements[3] = {element, element, element};
    // Unlike setElement, this call replaces the whole list and may change its length, here from 2
    // to 3.
    EXPECT_EQ(PE_RESULT_NO_ERROR, emitter.setElements(elements, 3));
    EXPECT_EQ(3u, emitter.getElementCount());
    emitter.restartBehaviour();
    // No run follows the restart, so the request is still pending and can be seen.
    EXPECT_TRUE(behaviour->isRestartPending());
    // A behaviour present already is kept; a template without elements
    // makes none.
    EXPECT_EQ(PE_RESULT_NO_ERROR, emitter.createBehaviours(m_database, &m_template));
    EXPECT_EQ(behaviour, emitter.getBehaviour());
}

TEST_F(PSSGParticleNetworkInstanceTest, AResetEndsEveryParticleOnceTheWorkersRunIsDone)
{
    PParticleEmitterNode* node = makeEmitter("emitter", 256, 64);
    PParticleModifierNetworkInstance* instance = instanceOf(node);
    PRenderDataSource* source = instance->getSource(0);
    // The stream is looked up by its render type, so the test does not depend on the order of the
    // template's streams.
    PRenderStream* lifetime =
        source->getStream(source->findStreamByRenderType(&PParticleSystem::s_particleLifetime, 0));
    auto* lives = static_cast<float*>(lifetime->getDataBlock()->getData());
    // Both lifetime floats of each particle start at 1, so a 0 found later in the second one must
    // come from the reset.
    for (uint32_t p = 0; p < 256; ++p)
        lives[2 * p] = lives[2 * p + 1] = 1.0f;
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bindNetworkInputs());
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->compile());

    // The worker count is a static setting that would carry over into other tests, so the old
    // value is kept and put back at the end. The new one is set before the jobs start.
    const int32_t workers = PThreadPool::getWorkerCountSetting();
    PThreadPool::setWorkerCountSetting(2);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseJobs());
    PGenerationAllocator allocator;
    allocator.init(1 << 16);
    const PModifierView view{PMatrix4::identity()};
    ASSERT_TRUE(instance->prepareParameters(&view, &allocator));
    bool isPacket = false;
    ASSERT_TRUE(instance->startProcessing(nullptr, &view, &isPacket));
    EXPECT_TRUE(isPacket);
    // The run may still be going on a worker: the reset waits it out.
    instance->resetParticles(4.0f);
    // Nothing may be pending from here on: the loop below reads the lifetimes directly and would
    // otherwise race with a worker.
    EXPECT_FALSE(instance->isProcessingPending());
    // The argument of the reset becomes the clock's last time.
    EXPECT_EQ(4.0f, instance->getLastTime());
    for (uint32_t p = 0; p < 256; ++p)
        ASSERT_EQ(0.0f, lives[2 * p + 1]) << p;
    // Every particle was live when the run read them: a quad each.
    EXPECT_EQ(256u * 4, instance->getLastElementCount());
    // A quad has four corners and two triangles of three indices, so 256 particles give 1024
    // elements and 1536 indices. Had the reset cleared the lifetimes before the run read them, the
    // counts would be lower.
    EXPECT_EQ(256u * 6, instance->getLastIndexCount());
    // The jobs end before the pool is destroyed, and the worker count goes back last, when the
    // pool is gone.
    PModifierNetworkInstance::s_terminateJobs();
    PThreadPool::destroyStripedPool();
    PThreadPool::setWorkerCountSetting(workers);
}

} // namespace
