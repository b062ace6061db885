/*
 * Keeps a drawing surface's shape (size, format, multisample type, slice count) in step with the
 * texture behind it. Both setSize overloads go through setSizeAndFormat, which stores the shape
 * and then either creates a texture or reshapes the owned one, while setTexture runs the other way
 * and copies the shape from a given texture. The m_ownsTexture flag decides which path is taken
 * and whether the texture is destroyed or merely unlinked. The m_texture pointer is changed
 * through linkTexture, so the link resolver knows of it. Loading, saving and cloning end in an
 * error code.
 */
#include "scenegraph/render/PSSGRenderTarget.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/os/PSSGError.h"

#include <cstdio>

namespace PSSG
{
namespace
{
// The unchecked cast holds because registerSerialization ties these two functions to s_element
// alone.
PResult loadRenderTarget(PObject& object, PParser& parser) { return static_cast<PRenderTarget&>(object).load(parser); }
PResult saveRenderTarget(PObject& object, PParser& parser) { return static_cast<PRenderTarget&>(object).save(parser); }

// True when object is target or one of target's owners: making it owned by
// target would close a loop of owners.
bool isSelfOrOwner(const PObject* object, const PObject* target)
{
    // Walks up from target itself, so object equal to target answers true at once; a null target
    // answers false.
    for (const PObject* owner = target; owner != nullptr; owner = owner->getOwnerObject())
    {
        if (owner == object)
            return true;
        if (owner->getOwnerObject() == target)
            break; // a loop that does not reach object
    }
    return false;
}
} // namespace

PElement PRenderTarget::s_element("PRENDERTARGET", &PObject::s_create<PRenderTarget>, &PRenderDeviceBound::s_element,
                                  nullptr, 0, 0);

PRenderTarget::PRenderTarget(PDatabase* database, const char* name)
    : PRenderDeviceBound(database, name), m_width(0), m_height(0), m_texelFormat(PTexture::PE_TEXEL_FORMAT_UNKNOWN),
      m_multisampleType(0), m_texture(nullptr), m_arraySize(0), m_ownsTexture(false)
{
    // Adds two flags to those the base class has set instead of replacing them. The surface is
    // still 0x0 without a texture until a size or a texture is set.
    setBindFlags(getBindFlags() | c_bindLocalData | c_bindAutomatic);
}

PRenderTarget::~PRenderTarget()
{
    // An owned texture goes with the render target; a foreign one loses only the link, so that no
    // link to this object outlives it.
    if (m_ownsTexture)
        releaseTexture();
    else
        (void)linkTexture(nullptr);
}

const PElement* PRenderTarget::getElement() const { return &s_element; }

bool PRenderTarget::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// The proxy wraps the address of m_texture, so the resolver works on the member itself. Null
// releases a link only when there is one and succeeds either way; any other texture gives the
// resolver's own result.
PResult PRenderTarget::linkTexture(PTexture* texture)
{
    PLinkProxy<PTexture> proxy(&m_texture);
    if (texture == nullptr)
    {
        if (m_texture != nullptr)
            (void)PLinkResolver::releaseLink(this, proxy);
        m_texture = nullptr;
        return PE_RESULT_NO_ERROR;
    }
    return PLinkResolver::setLink(this, proxy, texture);
}

void PRenderTarget::releaseTexture()
{
    // The pointer is kept before unlinking, because linkTexture(nullptr) clears m_texture and the
    // delete below still needs it.
    PTexture* texture = m_texture;
    (void)linkTexture(nullptr);
    m_ownsTexture = false;
    // Only a texture this render target owns is destroyed with it here; any
    // other has an owner (or a database) of its own that destroys it.
    if (texture != nullptr && (texture->getOwnerObject() == this || texture->getOwnerObject() == nullptr))
        delete texture;
}

// Each property is compared before it is set, so a texture that already fits is not marked dirty
// by the multisample step. The texture must not be null.
PResult PRenderTarget::applyShape(PTexture* texture)
{
    if (!texture->isRenderTargetTexture())
        texture->setRenderTargetTexture(true);
    // The device alone holds a render target's pixels.
    if (texture->hasLocalData())
        (void)texture->setLocalData(false);
    if (texture->getMsaaType() != m_multisampleType)
    {
        texture->setMsaaType(m_multisampleType);
        texture->markDirty(c_dirtyCreateAndUpload);
    }
    // The array form needs both a slice count and a texture of the array type; otherwise the
    // texture is sized as a plain one.
    if (m_arraySize != 0 && texture->isTypeOf(&PArrayTexture::s_element))
        return static_cast<PArrayTexture*>(texture)->setSizeAndFormatArray(m_arraySize, m_width, m_height,
                                                                           m_texelFormat, 1);
    return texture->setSizeAndFormat(m_width, m_height, m_texelFormat, 1, false);
}

// Runs in a fixed order: name, create, add to the database, shape, link, take ownership. A failure
// at any step deletes what was made and leaves m_ownsTexture false, so the next setSizeAndFormat
// tries again even with an unchanged shape.
PResult PRenderTarget::createTexture()
{
    PDatabase* database = getDatabase();
    const char* ownName = getName();
    if (database == nullptr || ownName == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    char name[512];
    const int length = std::snprintf(name, sizeof(name), "%s%s", ownName, c_textureSuffix);
    // snprintf returns the length it wanted, so a result of 512 or more means the name was cut.
    // With the 8 characters of "_texture", a render target's own name may have up to 503.
    if (length < 0 || size_t(length) >= sizeof(name))
    {
        PError::setLastError("Render target \"%s\": the name of its texture is too long\n", ownName);
        return PE_RESULT_INVALID_ARGUMENT;
    }

    // The kind is fixed at creation: array size 0 makes a PTexture, 4 makes a PArrayTexture.
    const PElement* type = m_arraySize == 0 ? &PTexture::s_element : &PArrayTexture::s_element;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = database->createObject(type, name, &result);
    if (object == nullptr)
    {
        PError::setLastError("Render target \"%s\": its texture \"%s\" cannot be made (%d)\n", ownName, name,
                             int(result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY));
        return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
    }
    result = database->addObject(object);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete object;
        PError::setLastError("Render target \"%s\": its texture \"%s\" cannot be added (%d)\n", ownName, name,
                             int(result));
        return result;
    }
    PTexture* texture = static_cast<PTexture*>(object);
    result = applyShape(texture);
    if (result == PE_RESULT_NO_ERROR)
        result = linkTexture(texture);
    if (result != PE_RESULT_NO_ERROR)
    {
        // Unlink before deleting, or m_texture would point at a destroyed object.
        if (m_texture == texture)
            (void)linkTexture(nullptr);
        delete texture;
        PError::setLastError("Render target \"%s\": its texture \"%s\" cannot take the shape %ux%u (%d)\n", ownName,
                             name, m_width, m_height, int(result));
        return result;
    }
    // The owner is set only within the same database and when it closes no loop of owners. A
    // texture left without an owner is still deleted by releaseTexture, which accepts a null owner
    // too.
    if (texture != static_cast<PObject*>(this) && !isSelfOrOwner(texture, this) && texture->getDatabase() == database)
        texture->setOwnerObject(this);
    m_ownsTexture = true;
    return PE_RESULT_NO_ERROR;
}

PResult PRenderTarget::setSizeAndFormat(uint32_t arraySize, uint32_t width, uint32_t height,
                                        PTexture::PTexelFormatType format, uint32_t multisampleType)
{
    if (arraySize != m_arraySize || width != m_width || height != m_height || format != m_texelFormat ||
        multisampleType != m_multisampleType)
    {
        // Going from array size 0 to 4 needs another kind of texture, so the owned one is
        // destroyed here. That clears m_ownsTexture, and the branch below then makes the new one
        // from the values just stored.
        if (arraySize != m_arraySize && m_ownsTexture)
            releaseTexture();
        m_arraySize = arraySize;
        m_width = width;
        m_height = height;
        m_texelFormat = format;
        m_multisampleType = multisampleType;
        markDirty(c_dirtyCreateAndUpload);
    }
    // Taken even when no value changed: after setTexture, a call with the very same shape still
    // swaps the foreign texture for an own one.
    if (!m_ownsTexture)
    {
        // A texture it was pointed at stays as it is; the render target now
        // draws into one of its own.
        (void)linkTexture(nullptr);
        return createTexture();
    }
    return m_texture != nullptr ? applyShape(m_texture) : createTexture();
}

PResult PRenderTarget::setSize(uint32_t width, uint32_t height)
{
    return setSizeAndFormat(0, width, height, m_texelFormat, m_multisampleType);
}

PResult PRenderTarget::setSize(uint32_t width, uint32_t height, PTexture::PTexelFormatType format,
                               uint32_t multisampleType)
{
    return setSizeAndFormat(0, width, height, format, multisampleType);
}

PResult PRenderTarget::setTexture(PTexture* texture)
{
    if (texture == nullptr)
    {
        // An owned texture already meets the request, so it is kept with its shape.
        if (m_ownsTexture)
            return PE_RESULT_NO_ERROR;
        (void)linkTexture(nullptr);
        return createTexture();
    }
    if (texture == m_texture)
        return PE_RESULT_NO_ERROR;
    // The shape is read from the new texture, so later getters agree with it. The array size
    // becomes 0 whatever kind of texture is given.
    m_width = texture->getWidth();
    m_height = texture->getHeight();
    m_texelFormat = texture->getTexelFormat();
    m_multisampleType = texture->getMsaaType();
    m_arraySize = 0;
    // Must come before linkTexture below: releaseTexture acts on m_texture, which after relinking
    // would be the caller's texture.
    if (m_ownsTexture)
        releaseTexture();
    markDirty(c_dirtyCreateAndUpload);
    return linkTexture(texture);
}

PResult PRenderTarget::load(PParser& parser)
{
    (void)parser;
    PError::setLastError("Render target \"%s\" cannot be loaded: render targets exist only at run time\n",
                         getName() != nullptr ? getName() : "");
    return PE_RESULT_UNKNOWN_ERROR;
}

PResult PRenderTarget::save(PParser& parser)
{
    (void)parser;
    return PE_RESULT_UNKNOWN_ERROR;
}

// Never answers success: a base failure is passed on, and a base success still ends in the error
// code, with the base part already copied.
PResult PRenderTarget::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return PE_RESULT_UNKNOWN_ERROR;
}

void PRenderTarget::removeAllUserData()
{
    PRenderDeviceBound::removeAllUserData();
    // An owned texture is part of the render target and stays linked.
    if (!m_ownsTexture)
        (void)linkTexture(nullptr);
}

bool PRenderTarget::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadRenderTarget, &saveRenderTarget);
}

} // namespace PSSG
