// danAnimLibrariesFuzz.cpp
// libFuzzer entry for the animation libraries: every input is read as the
// XML text of each of them ("anim_library.kli", the pose, pose-data,
// pose-transition, budget, best-pass and look-at libraries) by the world
// library manager (XML only, no cache), and what loads is walked as the
// animation code walks it: every slot and tree found again by its id, every
// blender, body-part rule, effector and solving step asked for its type,
// every mask text resolved against its flag list. A refused file is not a
// fault; a crash, a leak or an out-of-bounds access is.
// Seeds: fuzz/corpus/anim_libraries, the files of our library writer
// (tests/engine/display/displayanim/library/danAnimLibraryWriter.h).
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uan/uanMorpherLookAtLibrary.h"
#include "engine/display/displayanim/library/danAnimBudgetLibrary.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/display/displayanim/library/dliPose.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "fuzz/wgaInputLibraryManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using namespace Tarvel;

using wgaFuzz::InputLibraryManager;

// Running total of what the walk reads: text lengths, indices, masks, counts, and comparisons that
// add 1 or 0. It gives the results of the calls a use; no check depends on its value, so a lookup
// that finds another entry does not stop the run. It carries over from one input to the next and
// may wrap, which is defined for an unsigned type.
size_t s_sink = 0;

// A null c_str() counts as empty text, since strlen must not be given null. Other text is read up
// to its terminator, so a missing one shows up as a read past the end.
void useText(const CommonCore::tvLibString& text) { s_sink += std::strlen(text.c_str() ? text.c_str() : ""); }

void useAnimLibrary(const danAnimLibrary& library)
{
    for (uint32_t i = 0; i < library.getSlotCount(); ++i)
        s_sink += library.findSlotIndex(library.getSlot(i).m_id.c_str());
    for (uint32_t i = 0; i < library.getAnimTreeCount(); ++i)
    {
        const dliAnimTreeDesc* tree = library.getAnimTree(i);
        // Adds 1 when the lookup returns this very tree and 0 otherwise. Two trees with the same
        // id cannot both be the one returned, so a 0 here is a legal outcome of an input with
        // duplicates.
        s_sink += library.findAnimTree(tree->m_id.c_str()) == tree;
        s_sink += std::strlen(tree->getTypeRegistration()->getClassName());
        for (uint32_t b = 0; b < tree->getBlenderCount(); ++b)
        {
            const dliBaseBlenderDesc* blender = tree->getBlender(b);
            s_sink += std::strlen(blender->getTypeRegistration()->getElementName());
            useText(blender->m_slot);
            for (uint32_t p = 0; p < blender->getBodyPartCount(); ++p)
                s_sink += blender->getBodyPart(p).m_mask;
        }
    }
    // The stride of morphemes[i] comes from this cast, so the type named here must be the one the
    // library stores in the array. With a count of zero the pointer is not followed. The other
    // m_data casts in the walk rely on the same rule.
    const auto* morphemes = static_cast<const dliAnimLipSyncMorpheme*>(library.m_morphemes.m_data);
    for (uint32_t i = 0; i < library.m_morphemes.m_count; ++i)
        s_sink += library.resolveLipsyncMask(morphemes[i].m_flags.c_str());
    for (uint32_t i = 0; i < library.getMorphemeTransitionCount(); ++i)
    {
        const dliAnimLipSyncMorphemeTransition& transition = library.getMorphemeTransition(i);
        s_sink += library.resolveLipsyncMask(transition.m_from.m_includeMask.c_str()) +
                  library.resolveLipsyncMask(transition.m_to.m_excludeMask.c_str());
        // The m_same rule is optional and null when absent, unlike m_from and m_to, which are
        // members held by value or reference and need no test.
        if (transition.m_same != nullptr)
            s_sink += library.resolveLipsyncMask(transition.m_same->m_includeMask.c_str());
    }
    const auto* languages = static_cast<const dliAnimLipSyncLang*>(library.m_languages.m_data);
    for (uint32_t i = 0; i < library.m_languages.m_count; ++i)
    {
        const auto* phonemes = static_cast<const dliAnimLipSyncLangPhoneme*>(languages[i].m_phonemes.m_data);
        // The search is made in the language that owns the phoneme, so the same id in two
        // languages does not clash.
        for (uint32_t p = 0; p < languages[i].m_phonemes.m_count; ++p)
            s_sink += languages[i].findPhoneme(phonemes[p].m_phonemeTextId.c_str()) == &phonemes[p];
    }
    if (const dliAnimLipSyncDebugDraw* draw = library.m_lipsyncParameters.m_debugDraw)
        s_sink += draw->m_timeLineColors.m_count;
    const auto* descriptions = static_cast<const dliIKDescription*>(library.m_ikDescs.m_data);
    for (uint32_t i = 0; i < library.m_ikDescs.m_count; ++i)
    {
        s_sink += library.findIKDescription(descriptions[i].m_id.c_str()) == &descriptions[i];
        for (uint32_t e = 0; e < descriptions[i].getEffectorCount(); ++e)
        {
            const dliIKEffectorInfo* effector = descriptions[i].getEffector(e);
            s_sink += std::strlen(effector->getTypeRegistration()->getClassName());
            // The address of the registration object identifies the class, and the downcast below
            // is valid only after this match. Effectors of other types skip the points but still
            // have their solving steps read.
            if (effector->getTypeRegistration() == &dliIKPlaneIntersectionEffectorInfo::s_type())
            {
                const auto* plane = static_cast<const dliIKPlaneIntersectionEffectorInfo*>(effector);
                for (uint32_t p = 0; p < plane->getPointCount(); ++p)
                    useText(plane->getPoint(p).m_joint);
            }
            for (uint32_t p = 0; p < effector->getProcessCount(); ++p)
                useText(effector->getProcess(p)->m_joint);
        }
    }
}

// Takes no library: each one is fetched through s_get(), which gives null when there is none to
// walk. The two are tested separately, as one input may load either without the other.
void usePoseLibraries()
{
    if (const dliPoseLibrary* pose = dliPoseLibrary::s_get())
    {
        const auto* animations = static_cast<const dliPoseAnim*>(pose->m_animations.m_data);
        for (uint32_t i = 0; i < pose->m_animations.m_count; ++i)
        {
            // Mask texts are resolved by the pose library that holds the animation, and the
            // transition rules further down go through the same resolver.
            s_sink += pose->resolveAnimTypeMask(animations[i].m_animTypeMask.c_str());
            s_sink += pose->findAnimation(animations[i].m_id.c_str()) == &animations[i];
            const auto* poses = static_cast<const dliPose*>(animations[i].m_poses.m_data);
            for (uint32_t p = 0; p < animations[i].m_poses.m_count; ++p)
            {
                const auto* bones = static_cast<const dliPose_Bone*>(poses[p].m_bones.m_data);
                for (uint32_t b = 0; b < poses[p].m_bones.m_count; ++b)
                    useText(bones[b].m_name);
            }
        }
        const auto* rules = static_cast<const dliPoseTransitionSelector*>(pose->m_transitions.m_data);
        for (uint32_t i = 0; i < pose->m_transitions.m_count; ++i)
            s_sink += pose->resolveAnimTypeMask(rules[i].m_from.m_includeMask.c_str());
    }
    if (const dliPoseTransitionsLibrary* transitions = dliPoseTransitionsLibrary::s_get())
    {
        const auto* entries = static_cast<const dliPoseTransition*>(transitions->m_transitions.m_data);
        for (uint32_t i = 0; i < transitions->m_transitions.m_count; ++i)
            s_sink += entries[i].m_pairs.m_count;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once, before the first input. The engine set-up comes first, then the library types, so
    // both are in place before any load.
    Tarvel::tviPreInitEngine();
    Tarvel::danRegisterLibraryTypes();
    Tarvel::wgaLibraryManager::s_setUseBinaryLibraries(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Keeps the size within 32 bits: 4294967295 bytes still pass, one more returns before anything
    // is loaded.
    if (size > UINT32_MAX)
        return 0;
    // Lives until the function returns, so the walks below run while the manager still exists.
    InputLibraryManager manager(data, size);
    bool written = false;
    // The same bytes are offered under seven names in turn, so one input reaches the loading of
    // seven libraries. Nothing is decided here on how a load went; the s_get() tests below tell
    // what there is to walk.
    for (const char* file : {danAnimLibrary::c_fileName, dliPoseLibrary::c_fileName, dliPoseDataLibrary::c_fileName,
                             dliPoseTransitionsLibrary::c_fileName, danAnimBudgetLibrary::c_fileName,
                             dliLipsyncPassLibrary::c_fileName, uanMorpherLookAtLibrary::c_fileName})
        manager.loadLibrary(file, written, 0);
    if (const danAnimLibrary* library = danAnimLibrary::s_get())
        useAnimLibrary(*library);
    usePoseLibraries();
    if (const danAnimBudgetLibrary* budgets = danAnimBudgetLibrary::s_get())
        for (uint32_t i = 0; i < budgets->getCategoryCount(); ++i)
            useText(budgets->getCategory(i).m_label);
    if (const uanMorpherLookAtLibrary* lookAt = uanMorpherLookAtLibrary::s_get())
        for (uint32_t i = 0; i < lookAt->getMorpherCount(); ++i)
            useText(lookAt->getMorpher(i).m_morpherName);
    // Zero even when nothing loaded: libFuzzer may then keep the input if it reaches new code,
    // while -1 would bar it from the corpus.
    return 0;
}
