// dreGraphicOptionsTest.cpp
#include "engine/display/displayrender/frame/dreGraphicOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tarvel
{
namespace
{
// A bitwise MSB-first CRC-32 step, kept apart from the core's table so the
// hash is checked against a second derivation: runs the register from seed
// (as it is) over the bytes and returns the complement.
uint32_t referenceUpdate(uint32_t seed, const std::vector<uint8_t>& bytes)
{
    // The seed is not inverted on entry although the result is complemented, so feeding one call's
    // result into the next differs from a single run over the joined bytes.
    uint32_t reg = seed;
    for (uint8_t byte : bytes)
    {
        // The byte enters at the top because bits leave from there. The cast comes before the
        // shift, since a promoted int could not hold a byte of 0x80 or more moved up by 24.
        reg ^= uint32_t(byte) << 24;
        // The bit about to leave decides the XOR: 0x80000000 shifts to 0 and becomes 0x04C11DB7,
        // while 0x40000000 only shifts to 0x80000000.
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    }
    return ~reg;
}

std::vector<uint8_t> le32(int32_t value)
{
    // Going through unsigned keeps negative values defined, and the shifts fix the byte order
    // whatever the host uses: 2 gives 02 00 00 00, -1 gives four FF bytes.
    const uint32_t v = uint32_t(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The options as the hash sees them; without request bits the GUI getter is
// the option itself.
uint32_t referenceHash(const dreGraphicOptions& o)
{
    // A precondition on the caller. EXPECT is used since ASSERT returns without a value, which a
    // function with a result cannot do.
    EXPECT_EQ(0u, o.getGUISSAARequests());
    // Order and width are both part of the hash: ten integers of four bytes and three switches of
    // one byte, 43 bytes in all. Moving a field, or widening a switch to four bytes, changes the
    // result.
    const std::vector<std::vector<uint8_t>> fields = {le32(o.getSSAOQuality()),
                                                      le32(o.getShadowQuality()),
                                                      le32(o.getShadowCascadeDistanceQuality()),
                                                      le32(o.getLodDistanceQuality()),
                                                      le32(o.getUndergrowthDistanceQuality()),
                                                      le32(o.getClothQuality()),
                                                      {uint8_t(o.getFXAA() ? 1 : 0)},
                                                      le32(o.getParticleQuality()),
                                                      le32(o.getRefractionQuality()),
                                                      le32(o.getAnisotropicQuality()),
                                                      le32(o.getTextureQuality()),
                                                      {uint8_t(o.getTAA() ? 1 : 0)},
                                                      {uint8_t(o.getGUISSAA() ? 1 : 0)}};
    // Only the first field starts from all ones; each later one starts from the complemented
    // result of the field before.
    uint32_t crc = 0xFFFFFFFFu;
    for (const std::vector<uint8_t>& field : fields)
        crc = referenceUpdate(crc, field);
    return crc;
}

std::vector<int32_t> events(uint32_t flags)
{
    // One slot for each change bit is room enough, as a bit yields at most one event. Only the
    // first count entries are written, so the rest must not be read.
    int32_t ids[dreGraphicOptions::c_changeBitCount];
    const uint32_t count = dreGraphicOptions::s_getChangeEvents(flags, ids);
    return std::vector<int32_t>(ids, ids + count);
}
} // namespace

TEST(dreGraphicOptions, GameAndEditorDefaults)
{
    const dreGraphicOptions game;
    const dreGraphicOptions editor(true);
    struct Row
    {
        const char* name;
        int32_t game;
        int32_t editor;
        // A member pointer lets one loop check every integer option on both objects; the bool and
        // float getters have other signatures and are checked after the loop.
        int32_t (dreGraphicOptions::*get)() const;
    };
    const Row rows[] = {
        {"ssao", 2, 1, &dreGraphicOptions::getSSAOQuality},
        {"shadow", 2, 2, &dreGraphicOptions::getShadowQuality},
        {"cascade", 2, 1, &dreGraphicOptions::getShadowCascadeDistanceQuality},
        {"undergrowth", 2, 2, &dreGraphicOptions::getUndergrowthDistanceQuality},
        {"lod", 2, 2, &dreGraphicOptions::getLodDistanceQuality},
        {"cloth", 2, 1, &dreGraphicOptions::getClothQuality},
        {"particle", 2, 1, &dreGraphicOptions::getParticleQuality},
        {"refraction", 2, 1, &dreGraphicOptions::getRefractionQuality},
        {"anisotropic", 2, 2, &dreGraphicOptions::getAnisotropicQuality},
        {"texture", 3, 3, &dreGraphicOptions::getTextureQuality},
        {"vsync", 0, 2, &dreGraphicOptions::getVsync},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.game, (game.*row.get)()) << row.name;
        EXPECT_EQ(row.editor, (editor.*row.get)()) << row.name;
    }
    EXPECT_TRUE(game.getTAA() && game.getFXAA() && game.getGUISSAA());
    EXPECT_TRUE(editor.getTAA());
    EXPECT_FALSE(editor.getFXAA() || editor.getGUISSAA());
    EXPECT_EQ(1.0f, game.getShadowMapScale());
    // The OR is zero only when both objects start without a change bit, so building the defaults
    // does not count as a change.
    EXPECT_EQ(0u, game.getChangedFlags() | editor.getChangedFlags());
    // The constructor computes the hash of its defaults.
    EXPECT_EQ(referenceHash(game), game.getHash());
    EXPECT_EQ(referenceHash(editor), editor.getHash());
    EXPECT_NE(game.getHash(), editor.getHash());
}

TEST(dreGraphicOptions, SettersCompareTheRawArgumentThenNormalise)
{
    dreGraphicOptions o;
    o.setSSAOQuality(5);
    EXPECT_EQ(2, o.getSSAOQuality());
    EXPECT_EQ(0x1u, o.getChangedFlags());
    o.clearChanged();
    o.setSSAOQuality(5); // 5 differs from the stored 2 again
    EXPECT_EQ(0x1u, o.getChangedFlags());
    o.clearChanged();
    // The argument now equals the stored value, so no bit is raised, unlike the 5 above, which is
    // stored as 2 and therefore never matches.
    o.setSSAOQuality(2);
    EXPECT_EQ(0u, o.getChangedFlags());

    o.setShadowQuality(0);
    EXPECT_EQ(1, o.getShadowQuality());
    o.setTextureQuality(0);
    EXPECT_EQ(1, o.getTextureQuality());
    o.setTextureQuality(1);
    EXPECT_EQ(1, o.getTextureQuality());
    o.setParticleQuality(7);
    EXPECT_EQ(2, o.getParticleQuality());
    o.setRefractionQuality(-3);
    EXPECT_EQ(1, o.getRefractionQuality());
    // Bits accumulate over the setters until clearChanged. The texture option was set twice but
    // adds one bit, and the SSAO bit is absent because it was cleared before these calls.
    EXPECT_EQ(0x2u | 0x800u | 0x4u | 0x8u, o.getChangedFlags());

    // The distance qualities have no dirty bit; cloth has one but no event.
    o.clearChanged();
    // These calls do change stored values, as the getters show, so the change flags alone cannot
    // tell that a distance quality moved.
    o.setLodDistanceQuality(0);
    o.setUndergrowthDistanceQuality(4);
    o.setShadowCascadeDistanceQuality(0);
    EXPECT_EQ(1, o.getLodDistanceQuality());
    EXPECT_EQ(1, o.getShadowCascadeDistanceQuality());
    EXPECT_EQ(0u, o.getChangedFlags());
    o.setClothQuality(4);
    EXPECT_EQ(0x400u, o.getChangedFlags());
    EXPECT_TRUE(events(o.getChangedFlags()).empty());
}

TEST(dreGraphicOptions, GuiSupersamplingRequests)
{
    // The editor defaults have GUI supersampling off, so a true getter below can come only from a
    // request bit.
    dreGraphicOptions o(true);
    o.setGUISSAARequest(0x2, true);
    EXPECT_TRUE(o.getGUISSAA());
    EXPECT_EQ(0x100u, o.getChangedFlags());
    o.clearChanged();
    o.setGUISSAARequest(0x2, true); // no change in the bit set
    o.setGUISSAARequest(0x4, false);
    EXPECT_EQ(0u, o.getChangedFlags());
    // This removes the last request, so the getter falls back to the option, which is off, and the
    // change is flagged again.
    o.setGUISSAARequest(0x2, false);
    EXPECT_FALSE(o.getGUISSAA());
    EXPECT_EQ(0x100u, o.getChangedFlags());
}

TEST(dreGraphicOptions, EventsGoOutInBitOrder)
{
    // Surplus bits are ignored: all 32 are set, yet just ten ids come back.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), events(0xFFFFFFFFu));
    dreGraphicOptions o;
    // Each value differs from its game default, so each of the ten setters raises a bit. The calls
    // are deliberately unlike the expected order, which must come from the flags and not from the
    // calls.
    o.setVsync(1);
    o.setSSAOQuality(0);
    o.setTextureQuality(4);
    o.setAnisotropicQuality(4);
    o.setTAA(false);
    o.setFXAA(false);
    o.setGUISSAA(false);
    o.setShadowQuality(3);
    o.setParticleQuality(1);
    o.setRefractionQuality(1);
    EXPECT_EQ(0xBEFu, o.getChangedFlags());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), events(o.getChangedFlags()));
    EXPECT_EQ((std::vector<int32_t>{9}), events(0x200));
    // Four bits give three ids because 0x400, the cloth bit, has no event. Ids are not bit
    // positions: bits 3, 8 and 11 yield 0, 4 and 8.
    EXPECT_EQ((std::vector<int32_t>{0, 4, 8}), events(0x800 | 0x8 | 0x100 | 0x400));
}

TEST(dreGraphicOptions, FactorTables)
{
    struct Row
    {
        int32_t quality;
        float cascade;
        float distance;
        int32_t anisotropy;
    };
    // Qualities outside 0 to 4 fall back to a factor of 1. Quality 0 shares the distance factors
    // of 1 but keeps its own anisotropy; from 0 to 4 that is 1 shifted left by the quality, so 3
    // gives 8.
    const Row rows[] = {{-1, 1.0f, 1.0f, 1}, {0, 0.333f, 0.7f, 1}, {1, 0.333f, 0.7f, 2}, {2, 0.75f, 1.0f, 4},
                        {3, 1.0f, 2.0f, 8},  {4, 1.25f, 3.0f, 16}, {5, 1.0f, 1.0f, 1}};
    for (const Row& row : rows)
    {
        dreGraphicOptions o;
        o.setShadowCascadeDistanceQuality(row.quality);
        o.setLodDistanceQuality(row.quality);
        o.setUndergrowthDistanceQuality(row.quality);
        o.setAnisotropicQuality(row.quality);
        // Exact float comparison works only while the tables hold these same literals; a computed
        // 1/3 would not equal 0.333f.
        EXPECT_EQ(row.cascade, o.getShadowCascadeDistanceFactor()) << row.quality;
        EXPECT_EQ(row.distance, o.getLodDistanceFactor()) << row.quality;
        EXPECT_EQ(row.distance, o.getUndergrowthDistanceFactor()) << row.quality;
        EXPECT_EQ(row.anisotropy, o.getAnisotropy()) << row.quality;
    }
}

TEST(dreGraphicOptions, HashCoversTheOptionsButNotVsyncScaleOrRequests)
{
    dreGraphicOptions o;
    const uint64_t base = o.computeHash();
    EXPECT_EQ(referenceHash(o), base);
    EXPECT_LE(base, 0xFFFFFFFFull);

    o.setVsync(3);
    o.setShadowMapScale(2.0f);
    // GUI supersampling is already on in the game defaults, so the requests leave its getter true
    // and only the request bits differ.
    o.setGUISSAARequest(0x6, true);
    EXPECT_EQ(base, o.computeHash());
    EXPECT_EQ(base, o.getHash());

    // Each hashed option moves the hash; the chain matches the reference.
    dreGraphicOptions changed;
    changed.setAnisotropicQuality(4);
    changed.setTAA(false);
    changed.setClothQuality(0);
    EXPECT_NE(base, changed.computeHash());
    // getHash is read after computeHash has run on the changed options; the order of these two
    // checks matters if the stored hash is refreshed there.
    EXPECT_EQ(referenceHash(changed), changed.getHash());
    dreGraphicOptions swapped; // same values, different fields: order matters
    swapped.setLodDistanceQuality(3);
    dreGraphicOptions other;
    other.setUndergrowthDistanceQuality(3);
    // Lod and undergrowth are neighbours in the hash, so the pairs are 3, 2 and 2, 3: a hash that
    // merely summed the fields would not tell them apart.
    EXPECT_NE(swapped.computeHash(), other.computeHash());
}

TEST(dreGraphicOptions, PlayerSettingsMapOntoTheOptions)
{
    dreGraphicOptions o(true); // editor vsync 2
    dreGraphicOptions::PlayerSettings low;
    low.ssao = 1;
    low.shadow = 0;
    // The player's distance scales start one lower than the options: 3 becomes 4 and 2 becomes 3,
    // while the out-of-range 7 ends as 1.
    low.cascadeDistance = 3;
    low.lodDistance = 2;
    low.undergrowthDistance = 7;
    low.cloth = 5;
    // One setting drives two switches: 1 selects FXAA alone, 2 selects TAA alone, so each choice
    // must also turn the other off.
    low.antialiasing = 1;
    low.particle = 0;
    low.refraction = 3;
    low.anisotropy = 1;
    // Texture is offset by two: -1 becomes 1, 0 becomes 2 and 2 becomes 4.
    low.texture = -1;
    low.guiSsaa = 1;
    low.vsync = 1;
    o.applyPlayerSettings(low);
    EXPECT_EQ(1, o.getSSAOQuality());
    EXPECT_EQ(1, o.getShadowQuality());
    EXPECT_EQ(4, o.getShadowCascadeDistanceQuality());
    EXPECT_EQ(3, o.getLodDistanceQuality());
    EXPECT_EQ(1, o.getUndergrowthDistanceQuality());
    EXPECT_EQ(2, o.getClothQuality());
    EXPECT_TRUE(o.getFXAA());
    EXPECT_FALSE(o.getTAA());
    EXPECT_EQ(1, o.getParticleQuality());
    EXPECT_EQ(2, o.getRefractionQuality());
    EXPECT_EQ(1, o.getAnisotropicQuality());
    EXPECT_EQ(1, o.getTextureQuality());
    EXPECT_TRUE(o.getGUISSAA());
    EXPECT_EQ(2, o.getVsync()) << "1 keeps the current vsync";

    // Fields left unset keep the struct's defaults and are still applied: guiSsaa is not set here,
    // yet the supersampling enabled by the first settings must be off afterwards.
    dreGraphicOptions::PlayerSettings high;
    high.ssao = 2;
    high.cloth = 4;
    high.antialiasing = 2;
    high.particle = 1;
    high.anisotropy = 3;
    high.texture = 2;
    high.vsync = 0;
    o.applyPlayerSettings(high);
    EXPECT_EQ(2, o.getSSAOQuality());
    EXPECT_EQ(4, o.getClothQuality());
    EXPECT_FALSE(o.getFXAA());
    EXPECT_TRUE(o.getTAA());
    EXPECT_EQ(2, o.getParticleQuality());
    EXPECT_EQ(3, o.getAnisotropicQuality());
    EXPECT_EQ(4, o.getTextureQuality());
    EXPECT_FALSE(o.getGUISSAA());
    EXPECT_EQ(0, o.getVsync());
    // This has to follow the call that stored 0, since the outcome of 1 depends on the current
    // vsync: 2 stayed 2 above, 0 becomes 1 here.
    high.vsync = 1; // from 0, vsync 1 waits one blank
    high.texture = 0;
    o.applyPlayerSettings(high);
    EXPECT_EQ(1, o.getVsync());
    EXPECT_EQ(2, o.getTextureQuality());
}

} // namespace Tarvel
