// tvCircuitComponent.h
// The drawable decorations (text, progress bar, image, arrow, ellipse) that a
// graph editor attaches to a module or a connection of a circuit document.
// The owning element allocates them on the tagged heap and destroys them
// through the virtual destructor; the external editor picks the wrapper that
// draws a component by the name getManagedType returns.
#pragma once

#include "common/commoncore/Vector2f.h"
#include "common/commoncore/tvCircuitColor.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
// The abstract root through which an owner handles a component without knowing its class: clone
// copies it with its real type, getManagedType names it for the editor, and the virtual destructor
// ends it.
class TV_EXPORT tvCircuitComponent
{
public:
    // Virtual because the leaf classes hold strings that have to be destroyed through a base
    // pointer. It does not return the block to the tagged heap; memoryFree has to follow it.
    virtual ~tvCircuitComponent() = default;
    // A new copy on the tagged heap (memoryAlloc); the caller owns it and
    // frees it as the element does: destructor, then memoryFree.
    virtual tvCircuitComponent* clone() const = 0;
    // The name of the external editor's wrapper type for this class.
    virtual const char* getManagedType() const = 0;

protected:
    // Construction and copying are protected so that outside code cannot assign one component to
    // another through base references, which would copy no derived fields. The leaf classes still
    // get public copy constructors, which clone relies on.
    tvCircuitComponent() = default;
    tvCircuitComponent(const tvCircuitComponent&) = default;
    tvCircuitComponent& operator=(const tvCircuitComponent&) = default;
};

// Placement shared by all drawn components.
class TV_EXPORT tvCircuitDrawComponent : public tvCircuitComponent
{
public:
    // Where on the element a component is drawn. The values are agreed with
    // the external editor; only the ones the editors use are named.
    enum ESlot : int32_t
    {
        SLOT_DEFAULT = 0,
        // The animator editor puts its connection arrows here.
        SLOT_CONNECTION_ARROW = 8,
    };

    tvCircuitDrawComponent() = default;
    // Stores the placement as given, with no range check or normalising of the rotation; the leaf
    // constructors pass their first four arguments here.
    tvCircuitDrawComponent(ESlot slot, const Vector2f& offset, float rotation, bool centeredOnPosition)
        : m_slot(slot), m_offset(offset), m_rotation(rotation), m_centeredOnPosition(centeredOnPosition)
    {
    }

    ESlot getSlot() const { return m_slot; }
    const Vector2f& getOffset() const { return m_offset; }
    float getRotation() const { return m_rotation; }
    bool isCenteredOnPosition() const { return m_centeredOnPosition; }

    // The fields are public, so they can also be set after construction. The enum has int32_t as
    // its fixed type, so this may hold a number without a named constant, and a switch over it
    // needs a default branch.
    ESlot m_slot = SLOT_DEFAULT;
    Vector2f m_offset;
    float m_rotation = 0.0f;
    bool m_centeredOnPosition = false;
};

class TV_EXPORT tvCircuitTextComponent : public tvCircuitDrawComponent
{
public:
    enum ETextAlignment : int32_t
    {
        // Centre is 2, after both edges, so the values do not run from one side to the other and
        // cannot be used as a position. The paragraph alignment below is numbered the same way.
        TEXT_ALIGN_LEADING = 0,
        TEXT_ALIGN_TRAILING = 1,
        TEXT_ALIGN_CENTER = 2,
    };
    enum EParagraphAlignment : int32_t
    {
        PARAGRAPH_ALIGN_NEAR = 0,
        PARAGRAPH_ALIGN_FAR = 1,
        PARAGRAPH_ALIGN_CENTER = 2,
    };

    tvCircuitTextComponent() = default;
    tvCircuitTextComponent(ESlot slot, const Vector2f& offset, float rotation, bool centeredOnPosition,
                           const tvString& text, ETextAlignment textAlignment, EParagraphAlignment paragraphAlignment,
                           const Vector2f& layoutSize)
        : tvCircuitDrawComponent(slot, offset, rotation, centeredOnPosition), m_text(text),
          m_textAlignment(textAlignment), m_paragraphAlignment(paragraphAlignment), m_layoutSize(layoutSize)
    {
    }

    // Each leaf class needs its own override: the copy is made with the static type of *this, so a
    // class derived from a leaf that inherited clone would be cut down to the leaf's fields. The
    // result is null when the heap gives no block.
    tvCircuitComponent* clone() const override;
    // A string literal, so the caller must not free it. It is independent of the C++ class name:
    // renaming the class leaves it unchanged, while editing the text changes which wrapper the
    // editor picks.
    const char* getManagedType() const override { return "wrwCircuitTextComponent"; }

    const tvString& getText() const { return m_text; }
    ETextAlignment getTextAlignment() const { return m_textAlignment; }
    EParagraphAlignment getParagraphAlignment() const { return m_paragraphAlignment; }
    const Vector2f& getLayoutSize() const { return m_layoutSize; }

    tvString m_text;
    ETextAlignment m_textAlignment = TEXT_ALIGN_LEADING;
    EParagraphAlignment m_paragraphAlignment = PARAGRAPH_ALIGN_NEAR;
    Vector2f m_layoutSize;
};

class TV_EXPORT tvCircuitProgressBarComponent : public tvCircuitDrawComponent
{
public:
    enum EFillingDirection : int32_t
    {
        FILL_LEFT_TO_RIGHT = 0,
        FILL_RIGHT_TO_LEFT = 1,
        FILL_BOTTOM_TO_TOP = 2,
        FILL_TOP_TO_BOTTOM = 3,
    };

    tvCircuitProgressBarComponent() = default;
    tvCircuitProgressBarComponent(ESlot slot, const Vector2f& offset, float rotation, bool centeredOnPosition,
                                  const Vector2f& size, bool usingBackground, const tvCircuitColor& backgroundColor,
                                  const tvCircuitColor& fillingColor, EFillingDirection fillingDirection,
                                  float progress, const tvString& text)
        : tvCircuitDrawComponent(slot, offset, rotation, centeredOnPosition), m_size(size),
          m_usingBackground(usingBackground), m_backgroundColor(backgroundColor), m_fillingColor(fillingColor),
          m_fillingDirection(fillingDirection), m_progress(progress), m_text(text)
    {
    }

    tvCircuitComponent* clone() const override;
    const char* getManagedType() const override { return "wrwCircuitProgressBarComponent"; }

    const Vector2f& getSize() const { return m_size; }
    bool isUsingBackground() const { return m_usingBackground; }
    // Converted at each call, so a later change of the field shows at once. A stored (12.7, 200.2,
    // 0, 40) comes out as (12, 200, 0, 255); code that needs the fractions or the stored alpha has
    // to read the field.
    Interop::Color getBackgroundColor() const { return m_backgroundColor.toOpaque(); }
    Interop::Color getFillingColor() const { return m_fillingColor.toOpaque(); }
    EFillingDirection getFillingDirection() const { return m_fillingDirection; }
    // Returned as stored: neither the constructor nor this getter limits the value, so whoever
    // sets it decides its range.
    float getProgress() const { return m_progress; }
    const tvString& getText() const { return m_text; }

    Vector2f m_size;
    // A separate switch, not derived from the colour. While it is false getBackgroundColor still
    // answers, with opaque black for an untouched colour, so readers have to check
    // isUsingBackground first.
    bool m_usingBackground = false;
    tvCircuitColor m_backgroundColor;
    tvCircuitColor m_fillingColor;
    EFillingDirection m_fillingDirection = FILL_LEFT_TO_RIGHT;
    float m_progress = 0.0f;
    tvString m_text;
};

// Built empty and filled in through its fields.
class TV_EXPORT tvCircuitImageComponent : public tvCircuitDrawComponent
{
public:
    // Starts with an empty path, a size of 0 by 0 and the default placement. With no constructor
    // taking a placement, slot, offset and rotation are assigned through the inherited fields too.
    tvCircuitImageComponent() = default;

    tvCircuitComponent* clone() const override;
    const char* getManagedType() const override { return "wrwCircuitImageComponent"; }

    const tvString& getImagePath() const { return m_imagePath; }
    const Vector2f& getSize() const { return m_size; }

    tvString m_imagePath;
    Vector2f m_size;
};

class TV_EXPORT tvCircuitArrowComponent : public tvCircuitDrawComponent
{
public:
    tvCircuitArrowComponent() = default;
    // Leaves the arrow not reversed.
    tvCircuitArrowComponent(ESlot slot, const Vector2f& offset, float rotation, bool centeredOnPosition,
                            const Vector2f& size, const tvCircuitColor& colorA, const tvCircuitColor& colorB,
                            bool usingDoubleArrow)
        : tvCircuitDrawComponent(slot, offset, rotation, centeredOnPosition), m_size(size), m_colorA(colorA),
          m_colorB(colorB), m_usingDoubleArrow(usingDoubleArrow)
    {
    }

    tvCircuitComponent* clone() const override;
    const char* getManagedType() const override { return "wrwCircuitArrowComponent"; }

    const Vector2f& getSize() const { return m_size; }
    // Both arrow colours lose their stored alpha here, as the conversion forces 255.
    Interop::Color getColorA() const { return m_colorA.toOpaque(); }
    Interop::Color getColorB() const { return m_colorB.toOpaque(); }
    bool isUsingDoubleArrow() const { return m_usingDoubleArrow; }
    bool isReversed() const { return m_reversed; }

    Vector2f m_size;
    tvCircuitColor m_colorA;
    tvCircuitColor m_colorB;
    bool m_usingDoubleArrow = false;
    // No constructor argument sets this, so a reversed arrow is made by assigning the field after
    // construction. The implicit copy constructor includes it, so clone keeps the direction.
    bool m_reversed = false;
};

class TV_EXPORT tvCircuitEllipseComponent : public tvCircuitDrawComponent
{
public:
    tvCircuitEllipseComponent() = default;
    tvCircuitEllipseComponent(ESlot slot, const Vector2f& offset, float rotation, bool centeredOnPosition,
                              const Vector2f& size, const tvCircuitColor& color)
        : tvCircuitDrawComponent(slot, offset, rotation, centeredOnPosition), m_size(size), m_color(color)
    {
    }

    tvCircuitComponent* clone() const override;
    const char* getManagedType() const override { return "wrwCircuitEllipseComponent"; }

    const Vector2f& getSize() const { return m_size; }
    // An ellipse built by default answers opaque black here, although its stored alpha is 0.
    Interop::Color getColor() const { return m_color.toOpaque(); }

    Vector2f m_size;
    tvCircuitColor m_color;
};

} // namespace CommonCore
