// PSSGRenderTarget.h
// PRenderTarget describes a surface the renderer draws into: its size, texel
// format, multisample setting and the texture that holds its pixels. Either
// it makes that texture itself, in its own database under its name followed
// by "_texture" (a plain texture, or an array texture when it has slices),
// and owns and destroys it; or it is pointed at an existing texture, adopts
// its shape and leaves it alive. Render targets exist only at run time: they
// are never loaded from or saved to files (both answer 9).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PRenderTarget : public PRenderDeviceBound
{
public:
    // Appended to the render target's name to name the texture it makes.
    static constexpr const char* c_textureSuffix = "_texture";

    PRenderTarget(PDatabase* database, const char* name);
    // Destroys a texture it owns; releases the link to one it does not.
    ~PRenderTarget() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Stores the shape and marks the render target dirty when any of the
    // five values changes (a change of array size destroys an owned texture
    // first). Then a render target without a texture of its own makes one;
    // one with a texture brings it to the shape (render-target flag set,
    // local data dropped, multisample type, one level). 0; or the failure of
    // making or sizing the texture (recorded as the last error; the render
    // target is then left without a texture when it could not be made).
    PResult setSizeAndFormat(uint32_t arraySize, uint32_t width, uint32_t height, PTexture::PTexelFormatType format,
                             uint32_t multisampleType);
    // setSizeAndFormat with array size 0 and the stored format and
    // multisample type.
    PResult setSize(uint32_t width, uint32_t height);
    PResult setSize(uint32_t width, uint32_t height, PTexture::PTexelFormatType format, uint32_t multisampleType);
    // With a texture: adopts its width, height, format and multisample type
    // (array size 0), destroys a texture it owned and links to the given
    // one, which stays its caller's. With null: a render target that does
    // not own a texture lets go of its link and makes one of its own. 0, or
    // the failure of the link or of making the texture.
    PResult setTexture(PTexture* texture);
    // Destroys the texture through the link (whether owned or not) and
    // forgets it.
    void releaseTexture();

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    PTexture::PTexelFormatType getTexelFormat() const { return m_texelFormat; }
    uint32_t getMultisampleType() const { return m_multisampleType; }
    uint32_t getArraySize() const { return m_arraySize; }
    // The texture that holds the pixels (a PArrayTexture when the array
    // size is not 0), or null.
    PTexture* getTexture() const { return m_texture; }
    bool ownsTexture() const { return m_ownsTexture; }

    // Render targets are not stored: both answer 9.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // Copies the object base and the bind flags, then answers 9: a render
    // target cannot be copied with its texture.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // Also lets go of a texture it does not own.
    void removeAllUserData() override;
    static bool registerSerialization();

    // "PRENDERTARGET" (parent "RENDERINTERFACEBOUND", no attributes).
    static PElement s_element;

private:
    // Makes, names, adds and shapes the texture and takes ownership.
    PResult createTexture();
    // Brings the texture to the stored shape.
    PResult applyShape(PTexture* texture);
    // Sets the link (null: releases it).
    PResult linkTexture(PTexture* texture);

    uint32_t m_width;
    uint32_t m_height;
    PTexture::PTexelFormatType m_texelFormat;
    uint32_t m_multisampleType;
    PTexture* m_texture;  // linked; owned when m_ownsTexture
    uint32_t m_arraySize; // 0: a plain texture, else the slices of an array texture
    bool m_ownsTexture;
};

} // namespace PSSG
