// danAnimLibraryTest.cpp
// The animation libraries read from our writer's files into their typed
// records (defaults, enumerations, masks, polymorphic arrays), their broken
// variants refused with a report naming the file, and the rest of the
// libraries loaded the same way. Libraries are read from memory by the world
// library manager (XML only).
#include "engine/display/displayanim/library/danAnimLibrary.h"

#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uan/uanMorpherLookAtLibrary.h"
#include "common/xml/ctXmlParser.h"
#include "common/xml/ctXmlWriter.h"
#include "engine/display/displayanim/library/danAnimBudgetLibrary.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/display/displayanim/library/dliPose.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/display/displayanim/library/danAnimLibraryWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace Tarvel;

namespace
{
// Reads the files it holds; writes saved libraries back into them.
class MemoryLibraries final : public wgaLibraryManager
{
public:
    // Stands in for the disk: the manager asks for a library by file name and gets the held text
    // parsed into a document. A name that was not put in m_files gives null.
    CommonCore::tvXmlDocument* readXml(const char* fileName) override
    {
        // The key must match the requested name exactly, so tests store texts under the library's
        // own c_fileName.
        auto found = m_files.find(fileName);
        if (found == m_files.end())
            return nullptr;
        return CommonCore::ctXmlParser::readDocumentFromMemory(nullptr, CommonCore::tvFileName(fileName),
                                                               found->second.data(),
                                                               static_cast<uint32_t>(found->second.size()));
    }
    // Receives what saveLibraryXml produces. The document is written from its root element into
    // memory and stored under the file name, so a later load of that name reads it back. The
    // second string, "out" in the save test, is ignored.
    bool writeXml(const char* fileName, const char*, CommonCore::tvXmlDocument* document) override
    {
        PSSG::PMemoryStream stream(uint64_t(0), PSSG::PSTREAM_OUTPUT);
        // A null document or a failed write returns before m_files is touched, so a text already
        // held under that name survives.
        if (document == nullptr || !CommonCore::ctXmlWriter::writeElement(document->firstChildElement(), stream, 0))
            return false;
        // The length comes from the stream, so the text does not depend on a terminating zero. An
        // earlier text of the same name is replaced.
        m_files[fileName] = std::string(static_cast<const char*>(stream.getBuffer()), stream.getSize());
        return true;
    }
    // Caches are kept here instead of being written.
    bool writeBinary() override { return true; }
    // Keeps the cached image that a load from XML hands over. The image test takes its bytes from
    // here and instantiates the library from them.
    void writeFile(const char* name, const uint8_t* data, uint32_t size) override
    {
        // An image is binary and may hold zero bytes, so the string is built from pointer and
        // size, not as a C string.
        m_images[name] = std::string(reinterpret_cast<const char*>(data), size);
    }
    // Loads through the manager's normal path, which comes back to readXml for the text. The
    // written flag is an output that loadLibrary requires and the tests do not look at; the result
    // tells only whether the library loaded.
    bool load(const char* fileName)
    {
        bool written = false;
        return loadLibrary(fileName, written, 0);
    }

    // XML texts by file name, both those put in by a test and those stored by writeXml. A std::map
    // walks its keys in name order, not in the order they were added.
    std::map<std::string, std::string> m_files;
    // Cached images by the name the manager gave them, kept apart from m_files so that a binary
    // image is not offered to readXml as XML.
    std::map<std::string, std::string> m_images;
};

// Prepares the process-wide state each test here relies on: the record types are registered and
// libraries are read as XML. The setting is static, so it is put back afterwards for tests of
// other suites running in the same process.
class danAnimLibraryTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Types must be known before a library is read, as element names are matched to them. A
        // fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // types.
        ASSERT_TRUE(danRegisterLibraryTypes());
        wgaLibraryManager::s_setUseBinaryLibraries(false);
    }
    // Sets the flag to true whatever it was before SetUp; gtest calls this even when the assertion
    // in SetUp failed.
    void TearDown() override { wgaLibraryManager::s_setUseBinaryLibraries(true); }
};

// The reports of the error interface while alive.
class ReportCapture
{
public:
    // The sink is installed before the log manager is created, so that anything printed from its
    // creation on is collected. The sink holds the address of m_text, so the object must stay
    // where it was built while it is alive.
    ReportCapture()
    {
        // A lambda without captures converts to the plain function pointer the sink takes; the
        // string therefore travels through the user pointer. Text is appended, so a report printed
        // in several pieces is still found as one string.
        Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                       &m_text);
        wcoLogManager::s_create();
    }
    // Undoes the constructor in reverse order. The log manager goes first, while the sink can
    // still take its output; then the sink is cleared, before m_text is destroyed and the stored
    // pointer would dangle.
    ~ReportCapture()
    {
        wcoLogManager::s_destroy();
        Platform::plSetDebugOutputSink(nullptr, nullptr);
    }
    // A reference to the growing string: it shows later output too and must not outlive the
    // capture.
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Gives a printable name for failure messages. Streaming a null C string is not allowed, so a
// record without a type prints "(none)".
const char* typeName(const CommonCore::tvTypeRegistration* type) { return type ? type->getClassName() : "(none)"; }

} // namespace

// Reads one library that uses every record kind and checks the result field by field. The expected
// values mirror the text of danAnimLibraryWriter::animLibrary, so a change there must be matched
// here; fields left out there are expected at their defaults.
TEST_F(danAnimLibraryTest, AnAnimLibraryLoadsIntoTypedRecords)
{
    MemoryLibraries libraries;
    libraries.m_files[danAnimLibrary::c_fileName] = danAnimLibraryWriter::animLibrary(19);
    ASSERT_TRUE(libraries.load(danAnimLibrary::c_fileName));
    const danAnimLibrary* library = danAnimLibrary::s_get();
    ASSERT_NE(nullptr, library);

    // Slots by position; lookups are exact.
    ASSERT_EQ(19u, library->getSlotCount());
    // Positions count from zero, so the last of 19 slots is index 18.
    EXPECT_STREQ("Slot18", library->getSlot(18).m_id.c_str());
    EXPECT_EQ(7u, library->findSlotIndex("Slot7"));
    // 0xFFFFFFFF is the answer for "not found". The library holds "Slot7", so the lower-case
    // spelling misses.
    EXPECT_EQ(0xFFFFFFFFu, library->findSlotIndex("slot7"));

    // Trees and blenders pick their type by element name, without case.
    ASSERT_EQ(3u, library->getAnimTreeCount());
    const dliAnimTreeDesc* simple = library->findAnimTree("simple");
    // The cast does not check the record's real type. The comparison of type registrations below
    // shows which record was built for the element.
    const auto* body = static_cast<const dliBodyPartDesc*>(library->findAnimTree("body"));
    const dliAnimTreeDesc* plain = library->findAnimTree("plain");
    // All three are dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(simple && body && plain);
    EXPECT_EQ(&dliSimpleAnimTreeDesc::s_type(), simple->getTypeRegistration());
    EXPECT_EQ(&dliBodyPartDesc::s_type(), body->getTypeRegistration()) << typeName(body->getTypeRegistration());
    EXPECT_EQ(&dliAnimTreeDesc::s_type(), plain->getTypeRegistration());
    // An empty blenders element gives an array of zero entries and is not refused.
    EXPECT_EQ(0u, plain->getBlenderCount());
    EXPECT_TRUE(body->m_useLookAt);
    EXPECT_FALSE(body->m_useMoveTrack);
    EXPECT_STREQ("Move", body->m_moveTrackNickname.c_str());

    ASSERT_EQ(1u, simple->getBlenderCount());
    // getBlender returns the base record, while m_sourceCount belongs to dliAnimBlenderDesc, hence
    // the cast.
    const auto* mixer = static_cast<const dliAnimBlenderDesc*>(simple->getBlender(0));
    EXPECT_EQ(&dliAnimBlenderDesc::s_type(), mixer->getTypeRegistration());
    EXPECT_EQ(2, mixer->m_sourceCount);
    EXPECT_STREQ("Slot0", mixer->m_slot.c_str());
    // Absent part fields take their defaults; ALLPARTS leaves LOD_HIGH out.
    const dliBodyPartBlenderDesc& all = mixer->getBodyPart(0);
    // All bits but 0x40: 0xFFFFFFFF - 0x40 = 0xFFFFFFBF. LOD_HIGH is that one bit and has to be
    // named in the mask to be set.
    EXPECT_EQ(0xFFFFFFBFu, all.m_mask);
    EXPECT_EQ(danEBlendMode_OVERRIDE, all.m_blendMode);
    EXPECT_TRUE(all.m_include);
    EXPECT_EQ(0.1f, all.m_fadeInDuration);
    EXPECT_EQ(0.1f, all.m_fadeOutDuration);

    ASSERT_EQ(2u, body->getBlenderCount());
    EXPECT_EQ(&dliBaseBlenderDesc::s_type(), body->getBlender(0)->getTypeRegistration());
    // The element is written LIPSYNCBLENDER in capitals, which covers the matching without case.
    EXPECT_EQ(&dliLipSyncBlenderDesc::s_type(), body->getBlender(1)->getTypeRegistration());
    const dliBodyPartBlenderDesc& legs = body->getBlender(0)->getBodyPart(0);
    // The names of a mask are joined with "|" in the file and their bits are ORed here.
    EXPECT_EQ(danEBodyPart_LEGS | danEBodyPart_CHEST, legs.m_mask);
    // The file says ADDITIVE, stored as 2. Only names are accepted for this field: the refusal
    // test below writes a number and expects the load to fail.
    EXPECT_EQ(2u, static_cast<uint32_t>(legs.m_blendMode));
    EXPECT_FALSE(legs.m_include);
    EXPECT_EQ(0.25f, legs.m_fadeInDuration);
    EXPECT_EQ(0.5f, legs.m_fadeOutDuration);
    // Written as " ALLPARTS | LOD_HIGH ", so blanks around the names are skipped. 0xFFFFFFBF |
    // 0x40 gives the full 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, body->getBlender(0)->getBodyPart(1).m_mask);
    EXPECT_EQ(danEBodyPart_MOUTH, body->getBlender(1)->getBodyPart(0).m_mask);

    // Lip sync: masks against the flag list, optional records, defaults.
    const dliAnimLipSyncMorpheme* a = library->findMorpheme("A");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("a_sample", a->m_sample.c_str());
    // The morpheme "-" has no sample attribute; an optional string that is absent reads as empty,
    // not as an error.
    EXPECT_STREQ("", library->findMorpheme("-")->m_sample.c_str());
    EXPECT_EQ(0.2f, a->m_duration);
    EXPECT_EQ(3.0f, a->m_animFrame);
    // A flag's bit is its position in lipsyncFlags: VOWEL is 1, CLOSED 2, WIDE 4. "VOWEL | WIDE"
    // therefore resolves to 5.
    EXPECT_EQ(1u | 4u, library->resolveLipsyncMask(a->m_flags.c_str()));
    ASSERT_EQ(2u, library->getMorphemeTransitionCount());
    const dliAnimLipSyncMorphemeTransition& first = library->getMorphemeTransition(0);
    // An optional record that the file leaves out is a null pointer, so callers have to test
    // m_same before using it.
    EXPECT_EQ(nullptr, first.m_same);
    // ALL resolves to every bit although it is not in the flag list. Taking away CLOSED, bit value
    // 2, leaves 0xFFFFFFFD.
    EXPECT_EQ(0xFFFFFFFFu & ~2u, library->resolveLipsyncMask(first.m_to.m_includeMask.c_str()) &
                                     ~library->resolveLipsyncMask(first.m_to.m_excludeMask.c_str()));
    EXPECT_EQ(0.0f, first.m_operation.m_blendStart.m_minTime);
    // Without minTime and maxTime the range runs from 0 to the largest float, in effect no upper
    // limit.
    EXPECT_EQ(std::numeric_limits<float>::max(), first.m_operation.m_blendStart.m_maxTime);
    EXPECT_EQ(0.5f, first.m_operation.m_blendStart.m_ratio);
    EXPECT_EQ(danEMorphemeBlendBase_AFTER, first.m_operation.m_blendEnd.m_base);
    EXPECT_EQ(0.2f, first.m_operation.m_blendEnd.m_maxTime);
    const dliAnimLipSyncMorphemeTransition& second = library->getMorphemeTransition(1);
    ASSERT_NE(nullptr, second.m_same);
    EXPECT_STREQ("CLOSED", second.m_same->m_includeMask.c_str());
    EXPECT_STREQ("", second.m_same->m_excludeMask.c_str());
    // The file has "after" in small letters here and "AFTER" in the first transition; both give
    // the same value.
    EXPECT_EQ(danEMorphemeBlendBase_AFTER, second.m_operation.m_blendStart.m_base);
    const dliAnimLipSyncLang* english = library->findLanguage("english");
    ASSERT_NE(nullptr, english);
    ASSERT_NE(nullptr, english->findPhoneme("aa"));
    EXPECT_EQ(1, english->findPhoneme("aa")->m_phonemeId);
    EXPECT_STREQ("A", english->findPhoneme("aa")->m_morphemeId.c_str());
    // Phoneme codes are compared with case, unlike element and enumeration names, so "AA" does not
    // find "aa".
    EXPECT_EQ(nullptr, english->findPhoneme("AA"));
    EXPECT_EQ(0.05f, library->m_lipsyncParameters.m_timeShift);
    const dliAnimLipSyncDebugDraw* draw = library->m_lipsyncParameters.m_debugDraw;
    ASSERT_NE(nullptr, draw);
    EXPECT_EQ(12, draw->m_timeLineHeight);
    EXPECT_EQ(-0.5f, draw->m_karaokeTimeMin);
    // The array is a count with an untyped data pointer. The count is asserted first because the
    // cast and the index below check nothing.
    ASSERT_EQ(1u, draw->m_timeLineColors.m_count);
    EXPECT_EQ(16, static_cast<const dliAnimLipSyncColor*>(draw->m_timeLineColors.m_data)[0].m_b);

    // Inverse kinematics: defaults, enumerations, polymorphic effectors and steps.
    const dliIKDescription* ik = library->findIKDescription("legs");
    ASSERT_NE(nullptr, ik);
    // The "legs" element gives an id, a root and a translation mode but no smoothing times, so
    // these three values are the defaults.
    EXPECT_EQ(0.3f, ik->m_contactSmoothTime);
    EXPECT_EQ(0.5f, ik->m_rootTranslationSmoothTime);
    EXPECT_EQ(0.07f, ik->m_globalZSmoothTime);
    EXPECT_EQ(danEIKRootTranslationMode_AVERAGE, ik->m_rootTranslationMode);
    // "arms" leaves the mode out and so shows its default, MIN, next to the AVERAGE that "legs"
    // asks for.
    EXPECT_EQ(danEIKRootTranslationMode_MIN, library->findIKDescription("arms")->m_rootTranslationMode);
    EXPECT_EQ(2u, ik->m_joints.m_count);
    EXPECT_STREQ("Thigh", static_cast<const dliIKConstraintInfo*>(ik->m_constraints.m_data)[0].m_parent.c_str());
    // Effectors keep their order in the file, and the indices 0 to 3 below rely on it: ray cast,
    // target, plane intersection, plain effector.
    ASSERT_EQ(4u, ik->getEffectorCount());

    const auto* ray = static_cast<const dliIKRayCastEffectorInfo*>(ik->getEffector(0));
    // Asserted, not just expected: the fields read next exist only in the ray cast record, and a
    // record of another type would be read out of bounds or as nonsense.
    ASSERT_EQ(&dliIKRayCastEffectorInfo::s_type(), ray->getTypeRegistration());
    // The rayCast element gives only its joint, its tag and its processes, so every value down to
    // the empty target name is a default.
    EXPECT_EQ(50.0f, ray->m_projUpper);
    EXPECT_EQ(-50.0f, ray->m_projLower);
    EXPECT_EQ(danEAxis_MINUS_Z, ray->m_projAxis);
    EXPECT_EQ(5.0f, ray->m_groundCheckMin);
    EXPECT_EQ(30.0f, ray->m_groundCheckMax);
    EXPECT_FALSE(ray->m_projLocal);
    EXPECT_EQ(300.0f, ray->m_targetTransSpeed);
    EXPECT_EQ(360.0f, ray->m_targetAngleSpeed);
    EXPECT_EQ(0.5f, ray->m_rootTranslationEndWeight);
    EXPECT_TRUE(ray->m_allowRootTranslation);
    EXPECT_STREQ("", ray->m_target.c_str());
    ASSERT_EQ(2u, ray->getProcessCount());
    const auto* triangle = static_cast<const dliIKEffectorProcessInfo_TRIANGLE*>(ray->getProcess(0));
    ASSERT_EQ(&dliIKEffectorProcessInfo_TRIANGLE::s_type(), triangle->getTypeRegistration());
    // Of the values checked for this step only the target and maxChild="90" are in the file. The
    // other limits default to -180 and 180, the axis to NONE and the sign to ANY.
    EXPECT_EQ(danEIKTarget_END, triangle->m_target);
    EXPECT_EQ(danEAxis_NONE, triangle->m_axis);
    EXPECT_EQ(danEAxisSign_ANY, triangle->m_sign);
    EXPECT_EQ(-180.0f, triangle->m_min);
    EXPECT_EQ(180.0f, triangle->m_max);
    EXPECT_EQ(-180.0f, triangle->m_minChild);
    EXPECT_EQ(90.0f, triangle->m_maxChild);
    const dliIKEffectorProcessInfo* angle = ray->getProcess(1);
    EXPECT_EQ(&dliIKEffectorProcessInfo_ANGLE::s_type(), angle->getTypeRegistration());
    // "+Y" and "Y" name the same axis; the save test below shows that it is written back as "Y".
    // The sign is a separate field, given as "-".
    EXPECT_EQ(danEAxis_Y, angle->m_axis);
    EXPECT_EQ(danEAxisSign_MINUS, angle->m_sign);
    EXPECT_EQ(-30.0f, angle->m_min);

    const auto* target = static_cast<const dliIKTargetEffectorInfo*>(ik->getEffector(1));
    ASSERT_EQ(&dliIKTargetEffectorInfo::s_type(), target->getTypeRegistration());
    // Vectors are written as "1; 2; 3", so index 2 holds 3. The rotation is left out and its first
    // component is zero.
    EXPECT_EQ(3.0f, target->m_endTranslation[2]);
    EXPECT_EQ(0.0f, target->m_targetRotation[0]);
    EXPECT_STREQ("grip", target->m_nickname.c_str());
    EXPECT_EQ(&dliIKEffectorProcessInfo_PLACE_ORIENT::s_type(), target->getProcess(0)->getTypeRegistration());
    // This step's element is named after the base type itself, which gives a plain base record and
    // no derived one.
    EXPECT_EQ(&dliIKEffectorProcessInfo::s_type(), target->getProcess(1)->getTypeRegistration());

    const auto* plane = static_cast<const dliIKPlaneIntersectionEffectorInfo*>(ik->getEffector(2));
    ASSERT_EQ(&dliIKPlaneIntersectionEffectorInfo::s_type(), plane->getTypeRegistration());
    // Written as "-x": axis names are matched without case too.
    EXPECT_EQ(danEAxis_MINUS_X, plane->m_orientAxis);
    EXPECT_TRUE(plane->m_forceOnPlane);
    ASSERT_EQ(2u, plane->getPointCount());
    EXPECT_EQ(1.0f, plane->getPoint(0).m_localPos[2]);
    // The second point of the chain has no localPos, so its position defaults to zero there.
    EXPECT_EQ(0.0f, plane->getPoint(1).m_localPos[2]);
    EXPECT_EQ(&dliIKEffectorProcessInfo_ORIENT::s_type(), plane->getProcess(0)->getTypeRegistration());
    EXPECT_EQ(&dliIKEffectorProcessInfo_PLACE::s_type(), plane->getProcess(1)->getTypeRegistration());
    EXPECT_EQ(&dliIKEffectorInfo::s_type(), ik->getEffector(3)->getTypeRegistration());
}

TEST_F(danAnimLibraryTest, ALibraryOfTwentySlotsStillLoads)
{
    // The animation-type tables name at most 19 slots; the library itself
    // is left open and the tables' rebuild reports the rest.
    MemoryLibraries libraries;
    libraries.m_files[danAnimLibrary::c_fileName] = danAnimLibraryWriter::animLibrary(20);
    ASSERT_TRUE(libraries.load(danAnimLibrary::c_fileName));
    ASSERT_NE(nullptr, danAnimLibrary::s_get());
    EXPECT_EQ(20u, danAnimLibrary::s_get()->getSlotCount());
    // The twentieth slot is found at index 19, so it was kept and not cut off at the limit of the
    // tables.
    EXPECT_EQ(19u, danAnimLibrary::s_get()->findSlotIndex("Slot19"));
}

// Makes one change at a time to a library that otherwise loads, and expects the whole load to
// fail, no library to be current and the report to name the file.
TEST_F(danAnimLibraryTest, BrokenAnimLibrariesAreRefusedNamingTheFile)
{
    // One broken variant: a label for failure messages, the text to look for and what replaces it.
    struct Case
    {
        const char* what;
        const char* find;
        const char* replace;
    };
    // The search texts must match the writer's output character for character, quotes and blanks
    // included. Some cases show limits between lists: a tree's element name is unknown among
    // blenders, although simpleAnimTree is valid among the trees.
    const Case cases[] = {
        {"missing required field", " sourceCount=\"2\"", ""},
        {"missing required record", "lipsyncParameters", "lipsyncSettings"},
        {"empty id", "<slot id=\"Slot3\"/>", "<slot id=\"\"/>"},
        {"absent id", "<slot id=\"Slot3\"/>", "<slot/>"},
        {"repeated id", "<slot id=\"Slot3\"/>", "<slot id=\"Slot2\"/>"},
        {"repeated tree id", "<animTree id=\"plain\">", "<animTree id=\"simple\">"},
        {"repeated phoneme code", "phonemeTextId=\"x\"", "phonemeTextId=\"aa\""},
        {"unknown polymorphic element", "animTree id=\"plain\"><blenders></blenders></animTree>",
         "otherTree id=\"plain\"><blenders></blenders></otherTree>"},
        {"unknown solving step", "<orient joint=\"Knee\"", "<rotate joint=\"Knee\""},
        {"blender of a tree's list",
         "<LIPSYNCBLENDER slot=\"Slot2\"><bodyParts><part mask=\"MOUTH\"/></bodyParts>"
         "</LIPSYNCBLENDER>",
         "<simpleAnimTree slot=\"Slot2\"><bodyParts/></simpleAnimTree>"},
        {"unknown enumeration name", "base=\"AFTER\"", "base=\"LATER\""},
        {"blend mode without a name", "blendMode=\"ADDITIVE\"", "blendMode=\"1\""},
        {"unknown body part", "mask=\"MOUTH\"", "mask=\"MOUTH|TAIL\""},
        {"malformed float", "duration=\"0.2\"", "duration=\"fast\""},
        {"malformed bool", "useLookAt=\"true\"", "useLookAt=\"yes\""},
        {"malformed integer", "phonemeId=\"1\"", "phonemeId=\"one\""},
        {"malformed vector", "localPos=\"0; 0; 1\"", "localPos=\"0; zero\""},
    };
    for (const Case& c : cases)
    {
        // Every occurrence, so that an element's closing tag follows its name.
        std::string text = danAnimLibraryWriter::animLibrary(19);
        // Without this check, a search text that no longer occurs would leave the library whole,
        // and the failure below would point to the loader instead of the table.
        ASSERT_NE(std::string::npos, text.find(c.find)) << c.what;
        // The search goes on behind the inserted text, so a replacement is not searched again and
        // the loop ends. "lipsyncParameters" is changed twice this way, in the opening and the
        // closing tag, which keeps the XML well formed.
        for (size_t at = text.find(c.find); at != std::string::npos;
             at = text.find(c.find, at + std::strlen(c.replace)))
            text.replace(at, std::strlen(c.find), c.replace);
        // A new manager for each case, so that nothing loaded or reported for one variant can
        // count for the next.
        MemoryLibraries libraries;
        libraries.m_files[danAnimLibrary::c_fileName] = text;
        // Must exist before the load, since the report is printed during it. Being declared last,
        // it is destroyed before the manager.
        ReportCapture reports;
        EXPECT_FALSE(libraries.load(danAnimLibrary::c_fileName)) << c.what;
        // A refused library must not stay reachable, not even partly filled.
        EXPECT_EQ(nullptr, danAnimLibrary::s_get()) << c.what;
        EXPECT_NE(std::string::npos, reports.text().find("Data library anim_library.kli")) << c.what << reports.text();
    }
}

// Loads six libraries into one manager and checks that each is then reachable through its own
// s_get, with defaults and optional records as in the animation library.
TEST_F(danAnimLibraryTest, TheOtherAnimationLibrariesLoadIntoTheirRecords)
{
    MemoryLibraries libraries;
    libraries.m_files[dliPoseLibrary::c_fileName] = danAnimLibraryWriter::poseLibrary();
    libraries.m_files[dliPoseDataLibrary::c_fileName] = danAnimLibraryWriter::poseDataLibrary();
    libraries.m_files[dliPoseTransitionsLibrary::c_fileName] = danAnimLibraryWriter::poseTransitionsLibrary();
    libraries.m_files[danAnimBudgetLibrary::c_fileName] = danAnimLibraryWriter::budgetLibrary();
    libraries.m_files[dliLipsyncPassLibrary::c_fileName] = danAnimLibraryWriter::lipsyncPassLibrary();
    libraries.m_files[uanMorpherLookAtLibrary::c_fileName] = danAnimLibraryWriter::lookAtLibrary();
    // The map is ordered by file name, so the libraries load in that order and not in the order
    // above; none of them may depend on another being loaded first.
    for (const auto& file : libraries.m_files)
        ASSERT_TRUE(libraries.load(file.first.c_str())) << file.first;

    const dliPoseLibrary* pose = dliPoseLibrary::s_get();
    ASSERT_NE(nullptr, pose);
    const dliSkeleton* human = pose->findSkeleton("human");
    ASSERT_NE(nullptr, human);
    const auto& pelvis = static_cast<const dliSkeleton_Bone*>(human->m_bones.m_data)[0];
    EXPECT_EQ(danEAxis_MINUS_Z, pelvis.m_axis);
    EXPECT_EQ(3.0f, pelvis.m_speedWeight);
    const dliPoseAnim* walk = pose->findAnimation("walk");
    const dliPoseAnim* run = pose->findAnimation("run");
    ASSERT_TRUE(walk && run);
    // An absent orientation is the identity; a given one is read as written.
    const auto& walkBone =
        static_cast<const dliPose_Bone*>(static_cast<const dliPose*>(walk->m_poses.m_data)[0].m_bones.m_data)[0];
    // The writer gives position "0; 1; 2" and speed "3; 4; 5", so index 1 is 1 and index 2 is 5.
    // Different numbers show up swapped components or swapped fields.
    EXPECT_EQ(1.0f, walkBone.m_position[1]);
    EXPECT_EQ(5.0f, walkBone.m_speed[2]);
    EXPECT_EQ(0.0f, walkBone.m_orientation[0]);
    // The scalar part of the quaternion comes last, so the identity is 0, 0, 0, 1.
    EXPECT_EQ(1.0f, walkBone.m_orientation[3]);
    const auto& runBone =
        static_cast<const dliPose_Bone*>(static_cast<const dliPose*>(run->m_poses.m_data)[0].m_bones.m_data)[0];
    // The value 0; 0; 0.5; 0.5 is not of unit length. If it were normalised on reading, both parts
    // would be about 0.707.
    EXPECT_EQ(0.5f, runBone.m_orientation[2]);
    EXPECT_EQ(0.5f, runBone.m_orientation[3]);
    EXPECT_EQ(6.0f, static_cast<const dliPose*>(run->m_poses.m_data)[0].m_frame);
    ASSERT_NE(nullptr, walk->m_transitionRange);
    // The range element is there but gives only maxTime, so minTime takes its default, 0.
    EXPECT_EQ(0.0f, walk->m_transitionRange->m_minTime);
    EXPECT_EQ(1.5f, walk->m_transitionRange->m_maxTime);
    EXPECT_EQ(nullptr, run->m_transitionRange);
    // Masks: an unknown name is skipped, the others count.
    EXPECT_EQ(1u, pose->resolveAnimTypeMask(walk->m_animTypeMask.c_str()));
    // "RUN|unknown" gives 2, the bit of RUN alone. The mask is kept as text and resolved when
    // asked for, so the unknown name does not stop the load, whereas an unknown body part does.
    EXPECT_EQ(2u, pose->resolveAnimTypeMask(run->m_animTypeMask.c_str()));
    ASSERT_EQ(1u, pose->m_transitions.m_count);
    const auto& rule = static_cast<const dliPoseTransitionSelector*>(pose->m_transitions.m_data)[0];
    // TURN is the third flag in animTypeFlags, so its bit is 4.
    EXPECT_EQ(4u, pose->resolveAnimTypeMask(rule.m_sameIncludeMask.c_str()));
    // The file has an empty "to" element. The record exists, with an empty mask text.
    EXPECT_STREQ("", rule.m_to.m_includeMask.c_str());
    EXPECT_STREQ("", rule.m_sameExcludeMask.c_str());
    EXPECT_EQ(4, pose->m_compression.m_transitionFromStep);
    EXPECT_EQ(2.0f, pose->m_compression.m_quatAngle);

    ASSERT_NE(nullptr, dliPoseDataLibrary::s_get());
    ASSERT_NE(nullptr, dliPoseDataLibrary::s_get()->findAnimation("walk"));
    const dliPoseTransitionsLibrary* transitions = dliPoseTransitionsLibrary::s_get();
    ASSERT_NE(nullptr, transitions);
    const auto& walkToRun = static_cast<const dliPoseTransition*>(transitions->m_transitions.m_data)[0];
    EXPECT_STREQ("run", walkToRun.m_to.c_str());
    ASSERT_EQ(2u, walkToRun.m_pairs.m_count);
    EXPECT_EQ(3, static_cast<const dliPoseTransitionPair*>(walkToRun.m_pairs.m_data)[1].m_toKey);

    const danAnimBudgetLibrary* budgets = danAnimBudgetLibrary::s_get();
    ASSERT_NE(nullptr, budgets);
    ASSERT_EQ(2u, budgets->getCategoryCount());
    EXPECT_EQ(40, budgets->getCategory(0).m_budget);
    EXPECT_EQ(64, budgets->getCategory(1).m_minChannelCount);
    // "large" has no budget attribute and reads as 0.
    EXPECT_EQ(0, budgets->getCategory(1).m_budget);

    ASSERT_NE(nullptr, dliLipsyncPassLibrary::s_get());
    ASSERT_NE(nullptr, dliLipsyncPassLibrary::s_get()->findPass("line_001"));
    EXPECT_EQ(2, dliLipsyncPassLibrary::s_get()->findPass("line_001")->m_index);

    const uanMorpherLookAtLibrary* lookAt = uanMorpherLookAtLibrary::s_get();
    ASSERT_NE(nullptr, lookAt);
    ASSERT_EQ(2u, lookAt->getMorpherCount());
    EXPECT_EQ(uanELookAtDirection_Left, lookAt->getMorpher(0).m_direction);
    EXPECT_EQ(0.5f, lookAt->getMorpher(0).m_weight);
    // Given as "up" in small letters, and without a weight, which then defaults to 1.
    EXPECT_EQ(uanELookAtDirection_Up, lookAt->getMorpher(1).m_direction);
    EXPECT_EQ(1.0f, lookAt->getMorpher(1).m_weight);
    EXPECT_EQ(0.75f, lookAt->m_morpherCalibration.m_value);
}

// The same refusal for the other six libraries, with required fields left out, ids repeated, and
// unknown names or elements.
TEST_F(danAnimLibraryTest, BrokenOtherLibrariesAreRefusedNamingTheFile)
{
    struct Case
    {
        const char* file;
        std::string text;
        const char* find;
        const char* replace;
    };
    // Each row carries its own full text, since the rows change different files. The speed removed
    // in the first row is required, while the orientation of the same bone may be absent.
    const Case cases[] = {
        {dliPoseLibrary::c_fileName, danAnimLibraryWriter::poseLibrary(), " speed=\"3; 4; 5\"", ""},
        {dliPoseLibrary::c_fileName, danAnimLibraryWriter::poseLibrary(), "<flag id=\"RUN\"/>", "<flag id=\"WALK\"/>"},
        {dliPoseLibrary::c_fileName, danAnimLibraryWriter::poseLibrary(), "axis=\"-Z\"", "axis=\"W\""},
        {dliPoseDataLibrary::c_fileName, danAnimLibraryWriter::poseDataLibrary(), " id=\"walk\"", ""},
        {dliPoseTransitionsLibrary::c_fileName, danAnimLibraryWriter::poseTransitionsLibrary(), " toKey=\"2\"", ""},
        {danAnimBudgetLibrary::c_fileName, danAnimLibraryWriter::budgetLibrary(), " label=\"large\"", ""},
        {dliLipsyncPassLibrary::c_fileName, danAnimLibraryWriter::lipsyncPassLibrary(), "line_002", "line_001"},
        {uanMorpherLookAtLibrary::c_fileName, danAnimLibraryWriter::lookAtLibrary(), "direction=\"up\"",
         "direction=\"north\""},
        {uanMorpherLookAtLibrary::c_fileName, danAnimLibraryWriter::lookAtLibrary(), "<morpherCalibration value",
         "<calibration value"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        // Only the first occurrence is changed here. That is enough even for the renamed
        // morpherCalibration, which closes itself and has no second tag to keep in step.
        const size_t at = text.find(c.find);
        ASSERT_NE(std::string::npos, at) << c.file << " " << c.find;
        text.replace(at, std::strlen(c.find), c.replace);
        MemoryLibraries libraries;
        libraries.m_files[c.file] = text;
        ReportCapture reports;
        EXPECT_FALSE(libraries.load(c.file)) << c.file << " " << c.find;
        // The expected name comes from the row, so a report about another library would not pass.
        EXPECT_NE(std::string::npos, reports.text().find(std::string("Data library ") + c.file))
            << c.file << " " << c.find;
    }
}

// Goes from XML to records, back to XML and to records again. Types and enumerations with several
// accepted spellings must be written in one form that the reader takes.
TEST_F(danAnimLibraryTest, ASavedLibraryReadsBackWithItsFirstNames)
{
    MemoryLibraries libraries;
    // Three slots are enough, as the blenders of the text name Slot0 to Slot2.
    libraries.m_files[danAnimLibrary::c_fileName] = danAnimLibraryWriter::animLibrary(3);
    ASSERT_TRUE(libraries.load(danAnimLibrary::c_fileName));
    // Ends in writeXml above, which stores the text under "saved.kli" in the same map that readXml
    // reads.
    ASSERT_TRUE(libraries.saveLibraryXml(&danAnimLibrary::s_type(), "saved.kli", "out"));
    // If nothing was saved, operator[] adds an empty text and the searches below fail. The
    // reference stays valid when other entries are added to a std::map.
    const std::string& saved = libraries.m_files["saved.kli"];
    // "+Y" was read as 4, which is written as "Y"; the flag set as its names.
    EXPECT_NE(std::string::npos, saved.find("axis=\"Y\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("orientAxis=\"-X\"")) << saved;
    // The full mask 0xFFFFFFFF is taken apart into names again: ALLPARTS covers all but 0x40 and
    // LOD_HIGH adds that bit.
    EXPECT_NE(std::string::npos, saved.find("mask=\"ALLPARTS|LOD_HIGH\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<simpleAnimTree")) << saved;

    // The file name differs from c_fileName, yet the same library becomes current. It is fetched
    // again below instead of keeping a pointer from before the load.
    ASSERT_TRUE(libraries.load("saved.kli"));
    const danAnimLibrary* library = danAnimLibrary::s_get();
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(3u, library->getSlotCount());
    EXPECT_EQ(&dliBodyPartDesc::s_type(), library->findAnimTree("body")->getTypeRegistration());
    EXPECT_EQ(0xFFFFFFFFu, library->findAnimTree("body")->getBlender(0)->getBodyPart(1).m_mask);
    EXPECT_EQ(danEAxis_Y, static_cast<const dliIKEffectorInfo*>(library->findIKDescription("legs")->getEffector(0))
                              ->getProcess(1)
                              ->m_axis);
}

TEST_F(danAnimLibraryTest, TheCachedImageOfALibraryPassesTheImageChecks)
{
    // A cache is checked pointer by pointer and its polymorphic records get
    // their types back from their identities.
    MemoryLibraries libraries;
    libraries.m_files[danAnimLibrary::c_fileName] = danAnimLibraryWriter::animLibrary(19);
    ASSERT_TRUE(libraries.load(danAnimLibrary::c_fileName));
    // One load from XML must produce exactly one image; begin() below relies on it.
    ASSERT_EQ(1u, libraries.m_images.size());
    // A copy, so the bytes handed to instantiate do not depend on what happens to m_images
    // meanwhile.
    const std::string image = libraries.m_images.begin()->second;
    ASSERT_TRUE(libraries.instantiate(danAnimLibrary::c_fileName, reinterpret_cast<const uint8_t*>(image.data()),
                                      static_cast<uint32_t>(image.size())));
    const danAnimLibrary* library = danAnimLibrary::s_get();
    ASSERT_NE(nullptr, library);
    // Records in three places are checked for their types: a tree, and a solving step reached
    // through its effector. A string lookup and a mask at the end show that texts survive as well.
    EXPECT_EQ(&dliBodyPartDesc::s_type(), library->findAnimTree("body")->getTypeRegistration());
    EXPECT_EQ(&dliIKEffectorProcessInfo_TRIANGLE::s_type(),
              library->findIKDescription("legs")->getEffector(0)->getProcess(0)->getTypeRegistration());
    EXPECT_EQ(1u | 4u, library->resolveLipsyncMask(library->findMorpheme("A")->m_flags.c_str()));
}
