/*
 * Runs render targets through setSize, setSizeAndFormat and setTexture against a database and
 * checks which texture each one ends up with. A texture the target makes itself is found in the
 * database under the target's name plus "_texture" and goes when the target is pointed at another
 * one; a texture handed in through setTexture is used but left alive. The last tests check that a
 * texture that cannot be made leaves the target without one, and that saving, loading and cloning
 * a target are refused.
 */
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/scenegraph/render/PSSGTextureStreamingTestSupport.h"

#include "scenegraph/os/PSSGError.h"

#include <cstring>
#include <string>

namespace
{
using namespace TextureStreamingTest;

class PSSGRenderTargetTest : public TextureFixture
{
protected:
    PRenderTarget* makeTarget(const char* name) { return make<PRenderTarget>(name); }
};

constexpr PTexture::PTexelFormatType c_rgba = PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM;

TEST_F(PSSGRenderTargetTest, SizedTargetMakesAndOwnsItsTexture)
{
    PRenderTarget* target = makeTarget("rt_backBuffer");
    EXPECT_TRUE(target->hasLocalData());
    EXPECT_TRUE(target->isAutomaticBind());
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_UNKNOWN, target->getTexelFormat());

    // The last argument comes back as the texture's MSAA type. The later calls omit the format and
    // this value, and the unchanged counters show that omitting them keeps what was set here.
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(1280, 720, c_rgba, 2));
    PTexture* texture = target->getTexture();
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture, m_database->link("rt_backBuffer_texture"));
    EXPECT_TRUE(target->ownsTexture());
    EXPECT_EQ(target, texture->getOwnerObject());
    EXPECT_FALSE(texture->isTypeOf(&PArrayTexture::s_element));
    EXPECT_EQ(1280u, texture->getWidth());
    EXPECT_EQ(720u, texture->getHeight());
    EXPECT_EQ(c_rgba, texture->getTexelFormat());
    EXPECT_EQ(1u, texture->getMipCount());
    EXPECT_EQ(2u, texture->getMsaaType());
    EXPECT_TRUE(texture->isRenderTargetTexture());
    EXPECT_FALSE(texture->hasLocalData()) << "the device alone holds the pixels";
    EXPECT_EQ(0u, texture->getDataSize());

    // The same size again changes nothing and marks nothing.
    target->clearDirty(0xFF);
    // The qualified name picks the PRenderDeviceBound version of clearDirty, whatever the texture
    // classes declare under the same name.
    texture->PRenderDeviceBound::clearDirty(0xFF);
    // Read after the flags are cleared, so a change shows up twice: as a set flag and as a moved
    // counter.
    const uint8_t targetCounter = target->getChangeCounter();
    const uint8_t textureCounter = texture->getChangeCounter();
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(1280, 720));
    EXPECT_EQ(texture, target->getTexture());
    EXPECT_EQ(0, target->getDirtyFlags());
    EXPECT_EQ(targetCounter, target->getChangeCounter());
    EXPECT_EQ(0, texture->getDirtyFlags());
    EXPECT_EQ(textureCounter, texture->getChangeCounter());

    // A new size resizes the texture it has.
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(640, 360));
    EXPECT_EQ(texture, target->getTexture());
    EXPECT_EQ(640u, texture->getWidth());
    // The flags were cleared above and the repeated size set none, so this exact value comes from
    // the resize alone.
    EXPECT_EQ(PRenderDeviceBound::c_dirtyCreateAndUpload, target->getDirtyFlags());
}

TEST_F(PSSGRenderTargetTest, ArraySizeChangeReplacesTheTexture)
{
    PRenderTarget* target = makeTarget("rt_shadow");
    // Array size 0 gives a plain texture, so the next call, with 4 slices, has to change the class
    // of the object and cannot merely resize it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(0, 256, 256, c_rgba, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(4, 256, 256, c_rgba, 0));
    PTexture* texture = target->getTexture();
    ASSERT_NE(nullptr, texture);
    ASSERT_TRUE(texture->isTypeOf(&PArrayTexture::s_element));
    EXPECT_EQ(4u, static_cast<PArrayTexture*>(texture)->getSliceCount());
    // The new texture carries the old one's name. That works only if the old one leaves the
    // database first, since a taken name makes the creation fail.
    EXPECT_EQ(texture, m_database->link("rt_shadow_texture"));
    EXPECT_EQ(4u, target->getArraySize());

    // Back to a plain texture.
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(0, 256, 256, c_rgba, 0));
    // Asked for again through the target, because the pointer in texture belongs to the array
    // texture that this call replaced.
    EXPECT_FALSE(target->getTexture()->isTypeOf(&PArrayTexture::s_element));
}

TEST_F(PSSGRenderTargetTest, PointedAtTextureIsAdoptedAndLeftAlive)
{
    PTexture* existing = make<PTexture>("existing");
    // Size and format both differ from the 64x64 target below, so the values read after setTexture
    // can only have come from this texture.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              existing->setSizeAndFormat(512, 256, PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT, 1, false));
    PRenderTarget* target = makeTarget("rt_view");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(64, 64, c_rgba, 0));
    ASSERT_NE(nullptr, m_database->link("rt_view_texture"));

    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setTexture(existing));
    EXPECT_EQ(existing, target->getTexture());
    EXPECT_FALSE(target->ownsTexture());
    EXPECT_EQ(512u, target->getWidth());
    EXPECT_EQ(256u, target->getHeight());
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT, target->getTexelFormat());
    EXPECT_EQ(nullptr, m_database->link("rt_view_texture")) << "the owned texture went";

    // Looking the texture up by name afterwards shows that the database still holds it, without
    // reading through a pointer that might dangle.
    delete target;
    EXPECT_EQ(existing, m_database->link("existing"));

    // Let go of a pointed-at texture: the render target makes its own.
    PRenderTarget* other = makeTarget("rt_other");
    ASSERT_EQ(PE_RESULT_NO_ERROR, other->setTexture(existing));
    // The target took over 512x256 and the float format from the adopted texture, which is enough
    // to shape one of its own: the new texture is 512 wide.
    ASSERT_EQ(PE_RESULT_NO_ERROR, other->setTexture(nullptr));
    EXPECT_TRUE(other->ownsTexture());
    EXPECT_EQ(m_database->link("rt_other_texture"), other->getTexture());
    EXPECT_EQ(512u, other->getTexture()->getWidth());
    EXPECT_EQ(existing, m_database->link("existing"));
}

TEST_F(PSSGRenderTargetTest, TextureThatCannotBeMadeLeavesTheTargetWithout)
{
    // The texture's name is taken.
    make<PTexture>("rt_taken_texture");
    PRenderTarget* taken = makeTarget("rt_taken");
    // The target keeps no half-made state: neither a texture nor the ownership flag, and the
    // object already holding the name is not adopted.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, taken->setSize(32, 32, c_rgba, 0));
    EXPECT_EQ(nullptr, taken->getTexture());
    EXPECT_FALSE(taken->ownsTexture());
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "rt_taken_texture"));

    // A render target without a format cannot shape one.
    PRenderTarget* shapeless = makeTarget("rt_shapeless");
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, shapeless->setTexture(nullptr));
    EXPECT_EQ(nullptr, shapeless->getTexture());
    EXPECT_EQ(nullptr, m_database->link("rt_shapeless_texture"));
}

TEST_F(PSSGRenderTargetTest, RenderTargetsAreNeitherStoredNorCopied)
{
    PRenderTarget* target = makeTarget("rt_runtime");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(16, 16, c_rgba, 0));
    for (const SceneTest::Form& form : SceneTest::c_forms)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        // Called directly because the result code is what matters here; the save helper used
        // further down returns only the bytes.
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR,
                  PDatabaseReadWrite::save(m_database.get(), &stream, form.m_binary, nullptr, nullptr, -1))
            << form.m_name;
    }

    // A file that carries one is refused, in either form. The files are
    // made with a saver that writes only the object base.
    PObjectSaveFunction baseOnly = [](PObject& object, PParser& parser)
    { return PObjectSerialization::saveBase(object, parser); };
    for (const SceneTest::Form& form : SceneTest::c_forms)
    {
        SCOPED_TRACE(form.m_name);
        // Replaces the registered functions for the length of one save. Without this the save
        // would fail as it does above, and there would be no file to load.
        ASSERT_TRUE(PObjectSerialization::registerType(&PRenderTarget::s_element, nullptr, baseOnly));
        const std::vector<char> bytes = save(*m_database, form.m_binary);
        // Must come before the load, so that the real registration does the refusing. It also puts
        // things back for the next form and for later tests.
        ASSERT_TRUE(PRenderTarget::registerSerialization());
        PResult result = PE_RESULT_NO_ERROR;
        auto loaded = load(bytes, &result);
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, result);
        EXPECT_EQ(nullptr, loaded->link("rt_runtime"));
    }

    PResult cloneResult = PE_RESULT_NO_ERROR;
    // The result starts as no error, so the code checked next must have been written by
    // cloneObject.
    EXPECT_EQ(nullptr, target->cloneObject(nullptr, nullptr, &cloneResult, "rt_copy"));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, cloneResult);
    EXPECT_EQ(nullptr, m_database->link("rt_copy"));
}

} // namespace
