// danAnimLibraryWriter.h
// Our writer of animation library files: the XML texts of
// "anim_library.kli" (any number of slots, every kind of tree, blender,
// lip-sync record, effector and solving step, optional fields both given and
// left out), of the pose, pose-data and pose-transition libraries, of the
// budget, best-pass and look-at libraries. The tests read them back and
// break them on purpose; the fuzz seed writer stores them as seeds.
#pragma once

#include <cstdint>
#include <string>

namespace danAnimLibraryWriter
{
// The name of slot i.
inline std::string slotName(uint32_t i) { return "Slot" + std::to_string(i); }

// Builds the text that most tests here load, break or save. Only the number of slots varies; the
// rest is fixed, and it names Slot0 to Slot2, so fewer than three slots leave blenders naming
// slots that are not in the list.
inline std::string animLibrary(uint32_t slotCount = 19)
{
    std::string text = "<danAnimLibrary>\n<slots>";
    // Slot i stands at position i, which is why the tests can expect "Slot7" at index 7. A count
    // of zero gives an empty slots element.
    for (uint32_t i = 0; i < slotCount; ++i)
        text += "<slot id=\"" + slotName(i) + "\"/>";
    // Adjacent literals are joined into one string, so a missing blank between two attributes
    // would run them together. The order matters: flags get their bits, and effectors and steps
    // their indices, from their position. The refusal tests search for exact pieces of this text,
    // so changing a spelling here means changing their tables. The mixed case and odd blanks are
    // deliberate input for the reader.
    text += "</slots>\n"
            "<animTrees>\n"
            "<simpleAnimTree id=\"simple\"><blenders>"
            "<animBlender slot=\"Slot0\" sourceCount=\"2\"><bodyParts><part mask=\"ALLPARTS\"/></bodyParts>"
            "</animBlender></blenders></simpleAnimTree>\n"
            "<BodyPartTree id=\"body\" useLookAt=\"true\" useMoveTrack=\"false\" moveTrackNickname=\"Move\"><blenders>"
            "<baseBlender slot=\"Slot1\"><bodyParts>"
            "<part mask=\"LEGS|CHEST\" blendMode=\"ADDITIVE\" include=\"false\" fadeInDuration=\"0.25\" "
            "fadeOutDuration=\"0.5\"/>"
            "<part mask=\" ALLPARTS | LOD_HIGH \" blendMode=\"override\"/></bodyParts></baseBlender>"
            "<LIPSYNCBLENDER slot=\"Slot2\"><bodyParts><part mask=\"MOUTH\"/></bodyParts></LIPSYNCBLENDER>"
            "</blenders></BodyPartTree>\n"
            "<animTree id=\"plain\"><blenders></blenders></animTree>\n"
            "</animTrees>\n"
            "<lipsyncFlags><flag id=\"VOWEL\"/><flag id=\"CLOSED\"/><flag id=\"WIDE\"/></lipsyncFlags>\n"
            "<morphemes>"
            "<morpheme id=\"-\" duration=\"0.1\" flags=\"NONE\" animFrame=\"0\"/>"
            "<morpheme id=\"A\" sample=\"a_sample\" duration=\"0.2\" flags=\"VOWEL | WIDE\" animFrame=\"3\"/>"
            "</morphemes>\n"
            "<morphemesTransitions>"
            "<transition><from includeMask=\"VOWEL\"/><to includeMask=\"ALL\" excludeMask=\"CLOSED\"/>"
            "<operation><blendStart ratio=\"0.5\" base=\"BEFORE\"/>"
            "<blendEnd minTime=\"0.01\" maxTime=\"0.2\" ratio=\"0.25\" base=\"AFTER\"/></operation></transition>"
            "<transition><from includeMask=\"NONE\"/><to includeMask=\"VOWEL\"/><same includeMask=\"CLOSED\"/>"
            "<operation><blendStart ratio=\"1\" base=\"after\"/><blendEnd ratio=\"1\" base=\"BEFORE\"/></operation>"
            "</transition></morphemesTransitions>\n"
            "<languages><language id=\"english\"><phonemes>"
            "<phoneme phonemeTextId=\"aa\" phonemeId=\"1\" morphemeId=\"A\"/>"
            "<phoneme phonemeTextId=\"x\" phonemeId=\"0\" morphemeId=\"-\"/>"
            "</phonemes></language></languages>\n"
            "<lipsyncParameters timeShift=\"0.05\" timeShiftBlendIn=\"0.3\">"
            "<debugDraw timeLineHeight=\"12\" timeLineSepHeight=\"2\" timeLineTimeMin=\"-1\" timeLineTimeMax=\"4\" "
            "karaokeTimeMin=\"-0.5\" karaokeTimeMax=\"2\"><timeLineColors><color r=\"255\" g=\"0\" b=\"16\"/>"
            "</timeLineColors></debugDraw></lipsyncParameters>\n"
            "<ikDescs><IK id=\"legs\" root=\"Bip01\" rootTranslationMode=\"AVERAGE\">"
            "<joints><joint node=\"Thigh\"/><joint node=\"Calf\"/></joints>"
            "<constraints><constraint node=\"Calf\" parent=\"Thigh\"/></constraints><effectors>"
            "<rayCast joint=\"Foot\" tag=\"L\"><processes>"
            "<triangle joint=\"Thigh\" target=\"END\" child=\"Calf\" maxChild=\"90\"/>"
            "<angle joint=\"Foot\" target=\"CENTER\" axis=\"+Y\" sign=\"-\" min=\"-30\" max=\"45\"/>"
            "</processes></rayCast>"
            "<target joint=\"Hand\" tag=\"R\" nickname=\"grip\" endTranslation=\"1; 2; 3\"><processes>"
            "<placeOrient joint=\"Hand\" target=\"end\"/><dliIKEffectorProcessInfo joint=\"Hand\" target=\"END\"/>"
            "</processes></target>"
            "<planeIntersection joint=\"Knee\" tag=\"K\" orientAxis=\"-x\"><processes>"
            "<orient joint=\"Knee\" target=\"END\"/><place joint=\"Knee\" target=\"CENTER\"/></processes>"
            "<chain><point joint=\"Thigh\" localPos=\"0; 0; 1\"/><point joint=\"Calf\"/></chain>"
            "</planeIntersection>"
            "<effector joint=\"Head\" tag=\"H\"><processes></processes></effector>"
            "</effectors></IK>"
            "<IK id=\"arms\" root=\"Bip01\"><joints></joints><constraints></constraints><effectors></effectors></IK>"
            "</ikDescs>\n"
            "</danAnimLibrary>\n";
    return text;
}

// Two animations differ on purpose: "walk" has a transition range and no orientation, "run" an
// orientation and no range, so each optional part is read once given and once absent.
inline std::string poseLibrary()
{
    // WALK, RUN and TURN stand for 1, 2 and 4 by their order. The name "unknown" in the mask of
    // "run" is not in the list and must be skipped when the mask is resolved.
    return "<dliPoseLibrary>"
           "<animTypeFlags><flag id=\"WALK\"/><flag id=\"RUN\"/><flag id=\"TURN\"/></animTypeFlags>"
           "<skeletons><skeleton id=\"human\"><bones>"
           "<bone name=\"Pelvis\" axis=\"-Z\" weight=\"1\" posWeight=\"2\" quatWeight=\"0.5\" speedWeight=\"3\"/>"
           "</bones></skeleton></skeletons>"
           "<animations>"
           "<animation id=\"walk\" animTypeMask=\"WALK\"><poses><pose frame=\"0\"><bones>"
           "<bone name=\"Pelvis\" position=\"0; 1; 2\" speed=\"3; 4; 5\"/></bones></pose></poses>"
           "<transitionRange maxTime=\"1.5\"/></animation>"
           "<animation id=\"run\" animTypeMask=\"RUN|unknown\"><poses><pose frame=\"6\"><bones>"
           "<bone name=\"Pelvis\" position=\"0; 0; 0\" speed=\"0; 0; 0\" orientation=\"0; 0; 0.5; 0.5\"/>"
           "</bones></pose></poses></animation>"
           "</animations>"
           "<transitions><transition sameIncludeMask=\"TURN\"><from includeMask=\"WALK\"/><to/></transition>"
           "</transitions>"
           "<compression posDist=\"0.1\" quatAngle=\"2\" speedDist=\"0.3\" transitionFromStep=\"4\"/>"
           "</dliPoseLibrary>\n";
}

// Has one animation with one pose, and neither a type mask nor a range. Its id also occurs in
// poseLibrary, and a test removes it to have the library refused.
inline std::string poseDataLibrary()
{
    return "<dliPoseDataLibrary><animations><animation id=\"walk\"><poses><pose frame=\"0\"><bones>"
           "<bone name=\"Pelvis\" position=\"1; 2; 3\" speed=\"0; 0; 0\"/></bones></pose></poses></animation>"
           "</animations></dliPoseDataLibrary>\n";
}

// The two pairs have different keys, 2 and 3, so a test can tell them apart by index and can
// remove one toKey without touching the other.
inline std::string poseTransitionsLibrary()
{
    return "<dliPoseTransitionsLibrary><transitions><transition from=\"walk\" to=\"run\"><pairs>"
           "<pair fromTime=\"0.5\" toKey=\"2\"/><pair fromTime=\"0.75\" toKey=\"3\"/></pairs></transition>"
           "</transitions></dliPoseTransitionsLibrary>\n";
}

// The second category leaves its budget out to show the default, 0. The labels are required: a
// test drops "large" and expects a refusal.
inline std::string budgetLibrary()
{
    return "<danAnimBudgetLibrary><categories>"
           "<category label=\"small\" minChannelCount=\"0\" budget=\"40\"/>"
           "<category label=\"large\" minChannelCount=\"64\"/>"
           "</categories></danAnimBudgetLibrary>\n";
}

// Two passes whose ids differ in the last digit only, so that replacing one by the other yields a
// repeated id.
inline std::string lipsyncPassLibrary()
{
    return "<dliLipsyncPassLibrary><bestPasses><bestPass id=\"line_001\" index=\"2\"/>"
           "<bestPass id=\"line_002\" index=\"0\"/></bestPasses></dliLipsyncPassLibrary>\n";
}

// The first morpher gives a weight, the second leaves it out and reads as 1. "Left" and "up"
// differ in case because direction names are matched without it.
inline std::string lookAtLibrary()
{
    return "<uanMorpherLookAtLibrary><common>"
           "<morpher morpherName=\"eyes_left\" direction=\"Left\" weight=\"0.5\"/>"
           "<morpher morpherName=\"eyes_up\" direction=\"up\"/>"
           "</common><morpherCalibration value=\"0.75\"/></uanMorpherLookAtLibrary>\n";
}

} // namespace danAnimLibraryWriter
