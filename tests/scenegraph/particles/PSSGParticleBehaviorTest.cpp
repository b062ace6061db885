// Particle behaviours: their file forms, copies, array resizing, the
// lookups of emission and animation types, and the emission cycle.
#include "scenegraph/particles/PSSGParticleBehavior.h"

#include "tests/scenegraph/particles/PSSGParticleTestSupport.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGLinkProxy.h"

#include <string>
#include <vector>

namespace
{
using namespace ParticleTest;

// A registered type whose one matched stream definition carries dataType.
class TestEmissionType : public PParticleModifierEmissionType
{
public:
    // The second entry, with a null name, ends the list, so m_definitions must always be one
    // larger than the number of real streams.
    TestEmissionType(const char* name, uint32_t dataType)
        : PParticleModifierEmissionType(name), m_definitions{{"value", 0, dataType, 3}, {nullptr, 0, 0, 0}}
    {
    }
    // Hands out the address of a member, so the pointer is good only as long as this object lives.
    const PParticleTypeStreamDefinition* getStreamDefinitions() const override { return m_definitions; }

private:
    PParticleTypeStreamDefinition m_definitions[2];
};

class TestAnimationType : public PParticleModifierAnimationType
{
public:
    // The order of the arguments matters: source goes into the first definition and target into
    // the second, the same order in which PParticleModifierAnimationType::find takes its two data
    // types.
    TestAnimationType(const char* name, uint32_t source, uint32_t target)
        : PParticleModifierAnimationType(name), m_definitions{{"source", 8, source, 3},
                                                              {"target", 16, target, 3},
                                                              {nullptr, 0, 0, 0}}
    {
    }
    const PParticleTypeStreamDefinition* getStreamDefinitions() const override { return m_definitions; }

private:
    PParticleTypeStreamDefinition m_definitions[3];
};

// Keeps one emission type and two animation types registered for the length of each test, and
// offers helpers that build a fully filled behaviour, compare two of them and fetch one by name
// from a loaded database.
class PSSGParticleBehaviorTest : public ParticleFixture
{
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        // The registries hand back the very objects added here (find returns &m_emission), so
        // these are members that live as long as the test, not locals of SetUp.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PParticleModifierEmissionType::add(&m_emission));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PParticleModifierAnimationType::add(&m_fade));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PParticleModifierAnimationType::add(&m_orphan));
    }
    void TearDown() override
    {
        // The types must leave the registries before the fixture, and with it the members, is
        // destroyed; otherwise the next test would find entries pointing at dead objects.
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so remove may also be
        // handed a type that was not added.
        PParticleModifierEmissionType::remove(&m_emission);
        PParticleModifierAnimationType::remove(&m_fade);
        PParticleModifierAnimationType::remove(&m_orphan);
        ParticleFixture::TearDown();
    }

    // A behaviour with every kind of content.
    PParticleModifierBehavior* makeBehaviour(const char* name, PDatabase* database = nullptr)
    {
        auto* behaviour = make<PParticleModifierBehavior>(name, database);
        EXPECT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorName("sparks"));
        const float plane[4] = {0.0f, 0.0f, 1.0f, -2.0f};
        behaviour->setBehaviorCollisionPlane(plane);
        behaviour->setBehaviorCoefficientOfRestitution(0.5f);
        behaviour->setUseGameTime(1);
        // The mappings set further down depend on this in the file: a file without the sortType
        // attribute loads with no sort mappings at all.
        behaviour->setBehaviorSortType(PPARTICLE_SORT_CAMERA_DEC);
        behaviour->setBehaviorSortRenderDataType(&PParticleSystem::s_particlePosition);
        // The count comes first because getBehaviorElement returns null for an index at or past
        // it, and the assignments below dereference the result unchecked.
        EXPECT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorElementCount(2));
        *behaviour->getBehaviorElement(0) = {
            &PParticleSystem::s_particlePosition, {1, 2, 3, 4}, {5, 6, 7, 8}, PDATATYPE_FLOAT3, &m_emission};
        *behaviour->getBehaviorElement(1) = {
            &PParticleSystem::s_particleColor, {0, 0, 0, 1}, {1, 1, 1, 1}, PDATATYPE_FLOAT4, nullptr};
        EXPECT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorAnimationCount(1));
        PParticleModifierAnimation& fade = *behaviour->getBehaviorAnimation(0);
        // The streams are chosen to fit m_fade: the source, ParticleColor, is held by element 1 as
        // FLOAT4 and the target, ParticlePosition, by element 0 as FLOAT3. Change either element's
        // data type and a loaded file no longer finds the type.
        fade = PParticleModifierAnimation{
            &m_fade, &PParticleSystem::s_particleColor, &PParticleSystem::s_particlePosition, {}, 4, 2};
        // The rest of the table is zero. One value well past its start shows whether a copy
        // carried more than the first row.
        fade.m_values[4][3] = 9.0f;
        EXPECT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorSortMappingCount(1));
        *behaviour->getBehaviorSortMapping(0) = {&PParticleSystem::s_particleSize, nullptr};
        return behaviour;
    }

    // Needs at least one animation and one sort mapping in both behaviours: entry 0 of each is
    // dereferenced, and two equal counts of zero would pass the checks before it. An ASSERT in
    // here leaves only this helper; the calling test goes on.
    static void expectSameContent(const PParticleModifierBehavior& a, const PParticleModifierBehavior& b)
    {
        EXPECT_STREQ(a.getBehaviorName(), b.getBehaviorName());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.getCollisionPlane()[i], b.getCollisionPlane()[i]);
        EXPECT_EQ(a.getCoefficientOfRestitution(), b.getCoefficientOfRestitution());
        EXPECT_EQ(a.getUseGameTime(), b.getUseGameTime());
        EXPECT_EQ(a.getSortType(), b.getSortType());
        // Compares addresses: stream types are shared static objects, so a loaded behaviour has to
        // resolve the stored name to the same object.
        EXPECT_EQ(a.getSortRenderDataType(), b.getSortRenderDataType());
        // Fatal on purpose: with unequal counts the loop would dereference the null that the
        // shorter behaviour returns.
        ASSERT_EQ(a.getElementCount(), b.getElementCount());
        // Field by field: the records have padding.
        for (uint32_t i = 0; i < a.getElementCount(); ++i)
        {
            const PParticleModifierElement& x = *a.getBehaviorElement(i);
            const PParticleModifierElement& y = *b.getBehaviorElement(i);
            EXPECT_EQ(x.m_renderType, y.m_renderType) << i;
            // A byte comparison is fine for a plain float array, which has no padding, but it is
            // stricter than ==: 0.0 and -0.0 would differ.
            EXPECT_EQ(0, std::memcmp(x.m_emissionValue1, y.m_emissionValue1, sizeof(x.m_emissionValue1))) << i;
            EXPECT_EQ(0, std::memcmp(x.m_emissionValue2, y.m_emissionValue2, sizeof(x.m_emissionValue2))) << i;
            EXPECT_EQ(x.m_dataType, y.m_dataType) << i;
            EXPECT_EQ(x.m_emissionType, y.m_emissionType) << i;
        }
        ASSERT_EQ(a.getAnimationCount(), b.getAnimationCount());
        const PParticleModifierAnimation& x = *a.getBehaviorAnimation(0);
        const PParticleModifierAnimation& y = *b.getBehaviorAnimation(0);
        EXPECT_EQ(x.m_animationType, y.m_animationType);
        EXPECT_EQ(x.m_sourceRenderType, y.m_sourceRenderType);
        EXPECT_EQ(x.m_targetRenderType, y.m_targetRenderType);
        EXPECT_EQ(0, std::memcmp(x.m_values, y.m_values, sizeof(x.m_values)));
        EXPECT_EQ(x.m_divisionsU, y.m_divisionsU);
        EXPECT_EQ(x.m_divisionsV, y.m_divisionsV);
        ASSERT_EQ(a.getSortMappingCount(), b.getSortMappingCount());
        EXPECT_EQ(a.getBehaviorSortMapping(0)->m_sourceRenderType, b.getBehaviorSortMapping(0)->m_sourceRenderType);
    }

    // Gives null for a missing database, an unknown name or an object of another type. The type is
    // tested before the cast because static_cast checks nothing at run time.
    static PParticleModifierBehavior* behaviourOf(PDatabase* database, const char* name)
    {
        PObject* object = database != nullptr ? database->link(name) : nullptr;
        return object != nullptr && object->isTypeOf(&PParticleModifierBehavior::s_element)
                   ? static_cast<PParticleModifierBehavior*>(object)
                   : nullptr;
    }

    // FLOAT3 is also the data type of element 0 in makeBehaviour, which lets the loader find this
    // type again by name and data type.
    TestEmissionType m_emission{"Burst", PDATATYPE_FLOAT3};
    TestAnimationType m_fade{"Fade", PDATATYPE_FLOAT4, PDATATYPE_FLOAT3};
    // Matches an animation whose source is a stream no element has.
    TestAnimationType m_orphan{"Orphan", PParticleModifierBehavior::c_noDataType, PDATATYPE_FLOAT3};
};

TEST_F(PSSGParticleBehaviorTest, ABehaviourSurvivesBothFileFormsAndCloning)
{
    PParticleModifierBehavior* behaviour = makeBehaviour("behaviour");
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "XML");
        PDatabase* copy = roundTrip(m_database, binary, binary ? "binary.pssg" : "xml.pssg");
        ASSERT_NE(nullptr, copy);
        const PParticleModifierBehavior* loaded = behaviourOf(copy, "behaviour");
        ASSERT_NE(nullptr, loaded);
        expectSameContent(*behaviour, *loaded);
        // The types were looked up again: the animation by the data types of
        // the elements holding its streams.
        EXPECT_EQ(&m_emission, loaded->getBehaviorElement(0)->m_emissionType);
        EXPECT_EQ(&m_fade, loaded->getBehaviorAnimation(0)->m_animationType);
    }

    // A copy carries the content but none of the run-time state.
    behaviour->setBehaviorEmissionRate(5.0f);
    // From here on the original gets run-time values that differ from those expected of the clone,
    // such as a duration of 3 against -1, so a value copied by mistake shows up.
    behaviour->getEmitterParameters().m_emissionDuration = 3.0f;
    behaviour->restartEmission();
    behaviour->setElapsedEmissionTime(1.5f);
    // Static, so that the address given to the behaviour stays valid even while the fixture is
    // torn down after the test body has returned.
    static const PMatrix4 c_point = PMatrix4::identity();
    behaviour->setEmissionPoint(0, &c_point, nullptr);
    behaviour->setEmissionPointCount(1);
    // Any value other than 1 would do: the clone is expected to have 1, not the original's 7.
    behaviour->setUseGameTime(7);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* clone = static_cast<PParticleModifierBehavior*>(
        PLinkHandlerLinkResolver::s_singleton.cloneObject(behaviour, nullptr, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_EQ(1u, clone->getUseGameTime());
    // Back to 1, or expectSameContent would report the difference of 7 and 1 that was just checked
    // on purpose.
    behaviour->setUseGameTime(1);
    expectSameContent(*behaviour, *clone);
    EXPECT_EQ(1000.0f, clone->getEmissionRate());
    EXPECT_EQ(-1.0f, clone->getEmitterParameters().m_emissionDuration);
    EXPECT_EQ(0.0f, clone->getElapsedEmissionTime());
    EXPECT_FALSE(clone->isEmitting());
    // The original does have a restart pending, since restartEmission was called on it and leaves
    // that flag set.
    EXPECT_FALSE(clone->isRestartPending());
    EXPECT_EQ(0u, clone->getEmissionPointCount());
    // Unlike the element accessor, this one can be read at index 0 with a count of 0; the entry
    // just has no matrix.
    EXPECT_EQ(nullptr, clone->getEmissionPoint(0).m_matrix);
}

TEST_F(PSSGParticleBehaviorTest, ABrokenFileIsRefusedAndLooseSortSettingsAreDropped)
{
    makeBehaviour("behaviour");
    // The XML form, because the cases below break the file by replacing text in it.
    const std::string file = text(save(m_database, false));
    ASSERT_NE(std::string::npos, file.find(" elementcount=\"2\"")) << file;
    struct Case
    {
        const char* m_name;
        std::string m_from;
        std::string m_to;
    };
    // Each refused: a missing required attribute, a count no file can hold
    // (it must not size anything), more elements than the file has, an
    // element where an animation belongs.
    const Case refused[] = {
        {"no collision plane", " collisionPlane=", " unknownPlane="},
        {"no restitution", " coeffRestitution=", " unknownRestitution="},
        {"huge count", " elementcount=\"2\"", " elementcount=\"2000000000\""},
        {"negative count", " elementcount=\"2\"", " elementcount=\"-1\""},
        {"too few elements", " elementcount=\"2\"", " elementcount=\"3\""},
        {"element without data type", " datatype=", " unknowntype="},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.m_name);
        const std::string broken = replaced(file, c.m_from, c.m_to);
        // Guards the case itself: if the writer spelled the attribute differently, nothing would
        // be replaced and the load would be tried on an intact file.
        ASSERT_NE(file, broken);
        EXPECT_EQ(nullptr, load((std::string(c.m_name) + ".pssg").c_str(), bytesOf(broken)));
    }

    // Without the sort type the count and the mappings go; an unknown sort
    // type name reads as none.
    const std::string partial = replaced(file, " sortType=\"CAMERA_DEC\"", "");
    PDatabase* loaded = load("partial.pssg", bytesOf(partial));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(0u, behaviourOf(loaded, "behaviour")->getSortMappingCount());
    EXPECT_EQ(PPARTICLE_SORT_NONE, behaviourOf(loaded, "behaviour")->getSortType());
    loaded = load("bogus.pssg", bytesOf(replaced(file, "\"CAMERA_DEC\"", "\"BACKWARDS\"")));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(PPARTICLE_SORT_NONE, behaviourOf(loaded, "behaviour")->getSortType());
    // Only the presence of the sortType attribute decides whether mappings are read: with an
    // unknown name the one mapping stays, while without the attribute there were none.
    EXPECT_EQ(1u, behaviourOf(loaded, "behaviour")->getSortMappingCount());

    // An animation whose source stream no element has is looked up with
    // data type 40.
    loaded = load("orphan.pssg", bytesOf(replaced(replaced(file, "animationtype=\"Fade\"", "animationtype=\"orphan\""),
                                                  "sourcerenderdatatype=\"ParticleColor\"",
                                                  "sourcerenderdatatype=\"ParticleVelocity\"")));
    ASSERT_NE(nullptr, loaded);
    // ParticleVelocity belongs to no element, so the source counts as c_noDataType, while the
    // target is still FLOAT3 from element 0. Both match m_orphan, and the lower-case name in the
    // file is no obstacle.
    EXPECT_EQ(&m_orphan, behaviourOf(loaded, "behaviour")->getBehaviorAnimation(0)->m_animationType);
}

TEST_F(PSSGParticleBehaviorTest, ArraysResizeKeepingTheirHeadAndAccessorsStopAtTheCount)
{
    PParticleModifierBehavior* behaviour = makeBehaviour("behaviour");
    // Growing from 2 to 4 keeps entries 0 and 1 and clears the new ones. The checks look at the
    // last new entry, down to its last float, to see that the clearing reaches the end.
    ASSERT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorElementCount(4));
    EXPECT_EQ(&PParticleSystem::s_particleColor, behaviour->getBehaviorElement(1)->m_renderType);
    EXPECT_EQ(nullptr, behaviour->getBehaviorElement(3)->m_renderType);
    EXPECT_EQ(0.0f, behaviour->getBehaviorElement(3)->m_emissionValue2[3]);
    ASSERT_EQ(PE_RESULT_NO_ERROR, behaviour->setBehaviorElementCount(1));
    EXPECT_EQ(&PParticleSystem::s_particlePosition, behaviour->getBehaviorElement(0)->m_renderType);
    // All three counts are 1 here, so index 1 is the first one past the end.
    EXPECT_EQ(nullptr, behaviour->getBehaviorElement(1));
    EXPECT_EQ(nullptr, behaviour->getBehaviorAnimation(1));
    EXPECT_EQ(nullptr, behaviour->getBehaviorSortMapping(1));
    EXPECT_EQ(behaviour->getBehaviorElement(0), behaviour->findBehaviorElement(&PParticleSystem::s_particlePosition));
    // The size stream is named by the sort mapping, but the search covers elements only.
    EXPECT_EQ(nullptr, behaviour->findBehaviorElement(&PParticleSystem::s_particleSize));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, behaviour->setBehaviorName(nullptr));
    EXPECT_STREQ("sparks", behaviour->getBehaviorName());
    const float force[4] = {0.0f, -9.8f, 0.0f, 0.0f};
    behaviour->setBehaviorForcefield(force);
    EXPECT_EQ(-9.8f, behaviour->getForceField().y);

    // The registries: listed once; lookups ignore case and need the data
    // type.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, PParticleModifierEmissionType::add(&m_emission));
    EXPECT_EQ(&m_emission, PParticleModifierEmissionType::find("BURST", PDATATYPE_FLOAT3));
    EXPECT_EQ(nullptr, PParticleModifierEmissionType::find("Burst", PDATATYPE_FLOAT2));
    // Name and source match m_fade; the target alone, FLOAT4 instead of FLOAT3, makes the lookup
    // fail.
    EXPECT_EQ(nullptr, PParticleModifierAnimationType::find("fade", PDATATYPE_FLOAT4, PDATATYPE_FLOAT4));
}

TEST_F(PSSGParticleBehaviorTest, TheEmissionCycleFollowsDurationPauseAndSpawnCount)
{
    struct Case
    {
        const char* m_name;
        float m_duration;
        float m_pause;
        int32_t m_maxSpawnCount;
        float m_intensity;
        // Elapsed time before each frame's update and whether it emits.
        std::vector<std::pair<float, bool>> m_frames;
    };
    // The frames sit on the limits. With a duration of 2, 1.9 emits and 2.0 does not, so the end
    // is exclusive. With a pause of 1, 3.0 is still silent and 3.1 starts the next cycle, so the
    // sum must be exceeded. A negative duration never ends, a spawn count of 0 gives a single
    // cycle and -1 repeats without limit.
    const Case cases[] = {
        {"no duration", -1.0f, 0.0f, 0, 1.0f, {{0.0f, true}, {100.0f, true}}},
        {"no intensity", -1.0f, 0.0f, 0, 0.0f, {{0.0f, false}}},
        {"one cycle", 2.0f, 0.0f, 0, 1.0f, {{0.0f, true}, {1.9f, true}, {2.0f, false}, {50.0f, false}}},
        {"two cycles",
         2.0f,
         1.0f,
         2,
         1.0f,
         // Silent after 2 s until past 3 s; the frame that starts the second
         // cycle is still silent; then 2 s more, and silent for good.
         {{1.0f, true},
          {2.5f, false},
          {3.0f, false},
          {3.1f, false},
          {0.5f, true},
          {1.9f, true},
          {2.5f, false},
          {3.5f, false},
          {0.5f, false}}},
        {"endless", 1.0f, 0.0f, -1, 1.0f, {{0.5f, true}, {1.5f, false}, {0.5f, true}, {1.5f, false}, {0.5f, true}}},
    };
    // One behaviour serves all cases, so each case has to set every setting it depends on and
    // restart the emission, which also clears the cycles completed by the case before.
    PParticleModifierBehavior* behaviour = make<PParticleModifierBehavior>("behaviour");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PParticleEmitterSettings& settings = behaviour->getEmitterParameters();
        settings.m_emissionDuration = c.m_duration;
        settings.m_pauseDurationUntilRespawn = c.m_pause;
        // Without randomness the pause is exact; otherwise the frames at 3.0 and 3.1 could fall on
        // either side of the limit.
        settings.m_pauseDurationRandomness = 0.0f;
        settings.m_maxSpawnCount = c.m_maxSpawnCount;
        behaviour->setEmissionIntensity(c.m_intensity);
        behaviour->restartEmission();
        int32_t frame = 0;
        for (const auto& [elapsed, emits] : c.m_frames)
        {
            // The particle system node writes its playing state first.
            behaviour->setEmitting(true);
            // The test plays the clock: the behaviour judges each frame by the time written here,
            // which is why the times drop back to 0.5 after a new cycle has begun.
            behaviour->setElapsedEmissionTime(elapsed);
            EXPECT_EQ(emits, behaviour->updateEmissionState()) << "frame " << frame;
            ++frame;
        }
    }
    // Left over from the last case, "endless": its two frames at 1.5 each passed the duration of 1
    // and completed a cycle. A case added after it would change this number.
    EXPECT_EQ(2, behaviour->getCompletedEmissionCycles());

    // The random phase is the low byte of the portable rand over -1..1.
    CommonCore::tvSRand(7);
    const int32_t r = CommonCore::tvRand() & 0xFF;
    CommonCore::tvSRand(7);
    behaviour->restartEmission();
    // A low byte of 0 gives -1, 51 gives 0.2 * 2 - 1 = -0.6, and 255 gives 1.
    EXPECT_FLOAT_EQ(float(r) / 255.0f * 2.0f - 1.0f, behaviour->getRandomPhase());
    EXPECT_TRUE(behaviour->isRestartPending());
    // The restart has cleared the two cycles counted above.
    EXPECT_EQ(0, behaviour->getCompletedEmissionCycles());
}

} // namespace
