/*
 * Checks the five drawable circuit components: their defaults, how their colours are read, and
 * what clone() carries over. The clone cases share one path: build a source with telling values,
 * clone it through the base class, compare the placement fields and then the class's own fields,
 * and release the copy with destroyComponent. Sources live on the stack, while a clone belongs to
 * the test that asked for it.
 */
#include "common/commoncore/tvCircuitComponent.h"

#include "common/commoncore/tvMemory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CommonCore;

namespace
{
using Color = Interop::Color;

// Frees a component the way its owning element does.
void destroyComponent(tvCircuitComponent* component)
{
    // The storage goes back through memoryFree, so the destructor has to be run by hand first; a
    // plain delete would hand the block to the wrong allocator. The call goes through the base
    // pointer and has to reach the derived destructor, which releases texts such as a label.
    component->~tvCircuitComponent();
    memoryFree(component, __FILE__, __LINE__);
}

// Clones through the base class and hands ownership to the caller, who ends it with
// destroyComponent. The dynamic_cast shows that the class overrides clone() itself: an inherited
// one would build a parent type and give null here. EXPECT is used because the ASSERT macros
// cannot stand in a function that returns a value.
template <typename T>
T* cloneOf(const T& source)
{
    tvCircuitComponent* copy = source.clone();
    EXPECT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getManagedType(), source.getManagedType());
    T* typed = dynamic_cast<T*>(copy);
    EXPECT_NE(typed, nullptr);
    return typed;
}

// Covers the fields held by the shared drawing base, which a derived copy could lose without any
// of its own fields showing it. Exact float comparison is fine, as a copy does no arithmetic.
void expectSamePlacement(const tvCircuitDrawComponent& a, const tvCircuitDrawComponent& b)
{
    EXPECT_EQ(a.getSlot(), b.getSlot());
    EXPECT_EQ(a.getOffset(), b.getOffset());
    EXPECT_EQ(a.getRotation(), b.getRotation());
    EXPECT_EQ(a.isCenteredOnPosition(), b.isCenteredOnPosition());
}

// Differs from the default (0, 0), so a clone that skipped the offset would be noticed.
const Vector2f c_offset(3.0f, -4.0f);
const tvCircuitDrawComponent::ESlot c_slot = tvCircuitDrawComponent::SLOT_CONNECTION_ARROW;
} // namespace

TEST(tvCircuitComponent, DefaultsAreEmptyAndWrapperNamesDifferPerClass)
{
    tvCircuitTextComponent text;
    tvCircuitProgressBarComponent bar;
    tvCircuitImageComponent image;
    tvCircuitArrowComponent arrow;
    tvCircuitEllipseComponent ellipse;

    // Base pointers make the calls below go through the virtual getManagedType(), so a class
    // without its own name would report another one.
    const struct
    {
        const tvCircuitDrawComponent* component;
        const char* wrapper;
    } cases[] = {
        {&text, "wrwCircuitTextComponent"},       {&bar, "wrwCircuitProgressBarComponent"},
        {&image, "wrwCircuitImageComponent"},     {&arrow, "wrwCircuitArrowComponent"},
        {&ellipse, "wrwCircuitEllipseComponent"},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.component->getManagedType(), c.wrapper);
        EXPECT_EQ(c.component->getSlot(), 0);
        EXPECT_EQ(c.component->getOffset(), Vector2f(0.0f, 0.0f));
        EXPECT_EQ(c.component->getRotation(), 0.0f);
        EXPECT_FALSE(c.component->isCenteredOnPosition());
    }
    EXPECT_TRUE(text.getText().empty());
    EXPECT_EQ(text.getTextAlignment(), 0);
    EXPECT_EQ(bar.getProgress(), 0.0f);
    EXPECT_FALSE(bar.isUsingBackground());
    // A default colour is black but still opaque for the drawing side.
    EXPECT_EQ(bar.getFillingColor(), (Color{0, 0, 0, 255}));
    EXPECT_FALSE(arrow.isUsingDoubleArrow());
    EXPECT_FALSE(arrow.isReversed());
    EXPECT_TRUE(image.getImagePath().empty());
}

TEST(tvCircuitComponent, ColoursTruncateAndReadOpaque)
{
    // Fractions are dropped, not rounded: 80.9 and 80.2 both read 80 and 0.99 reads 0. The stored
    // alpha of 0 is ignored and reads 255.
    const tvCircuitColor stored(80.9f, 80.2f, 0.99f, 0.0f);
    tvCircuitEllipseComponent ellipse(c_slot, c_offset, 0.0f, false, Vector2f(1, 1), stored);
    EXPECT_EQ(ellipse.getColor(), (Color{80, 80, 0, 255}));
    // Negative channels truncate towards zero, not down.
    ellipse.m_color = tvCircuitColor(-0.5f, -1.7f, 255.9f, 12.0f);
    // Channels are not clamped to 0..255 either: -1.7 stays negative as -1, and 255.9 gives 255.
    EXPECT_EQ(ellipse.getColor(), (Color{0, -1, 255, 255}));
}

TEST(tvCircuitComponent, ArrowFullConstructorLeavesItNotReversed)
{
    // The last argument is the double arrow flag. The constructor takes no reversed flag, so that
    // one keeps its default.
    tvCircuitArrowComponent arrow(c_slot, c_offset, 1.5f, true, Vector2f(10, 2), tvCircuitColor(1, 2, 3, 4),
                                  tvCircuitColor(5, 6, 7, 8), true);
    EXPECT_TRUE(arrow.isUsingDoubleArrow());
    EXPECT_FALSE(arrow.isReversed());
    EXPECT_EQ(arrow.getColorA(), (Color{1, 2, 3, 255}));
    EXPECT_EQ(arrow.getColorB(), (Color{5, 6, 7, 255}));
}

TEST(tvCircuitComponent, ClonesCopyEveryFieldAndOwnTheirTexts)
{
    tvCircuitTextComponent text(c_slot, c_offset, 0.25f, true, tvString("label"),
                                tvCircuitTextComponent::TEXT_ALIGN_CENTER, tvCircuitTextComponent::PARAGRAPH_ALIGN_FAR,
                                Vector2f(40, 12));
    tvCircuitTextComponent* textCopy = cloneOf(text);
    expectSamePlacement(*textCopy, text);
    EXPECT_STREQ(textCopy->getText().c_str(), "label");
    // Compares the addresses of the characters, not the text: equal pointers would mean that both
    // components share one buffer.
    EXPECT_NE(textCopy->getText().c_str(), text.getText().c_str());
    EXPECT_EQ(textCopy->getTextAlignment(), tvCircuitTextComponent::TEXT_ALIGN_CENTER);
    EXPECT_EQ(textCopy->getParagraphAlignment(), tvCircuitTextComponent::PARAGRAPH_ALIGN_FAR);
    EXPECT_EQ(textCopy->getLayoutSize(), Vector2f(40, 12));
    // The source may go away first: the copy keeps its own text.
    text.m_text = "changed";
    EXPECT_STREQ(textCopy->getText().c_str(), "label");
    destroyComponent(textCopy);

    tvCircuitProgressBarComponent bar(c_slot, c_offset, 2.0f, false, Vector2f(50, 5), true,
                                      tvCircuitColor(10, 20, 30, 40), tvCircuitColor(50, 60, 70, 80),
                                      tvCircuitProgressBarComponent::FILL_TOP_TO_BOTTOM, 0.75f, tvString("75%"));
    tvCircuitProgressBarComponent* barCopy = cloneOf(bar);
    expectSamePlacement(*barCopy, bar);
    EXPECT_EQ(barCopy->getSize(), Vector2f(50, 5));
    EXPECT_TRUE(barCopy->isUsingBackground());
    EXPECT_EQ(barCopy->getBackgroundColor(), (Color{10, 20, 30, 255}));
    EXPECT_EQ(barCopy->getFillingColor(), (Color{50, 60, 70, 255}));
    EXPECT_EQ(barCopy->getFillingDirection(), tvCircuitProgressBarComponent::FILL_TOP_TO_BOTTOM);
    EXPECT_EQ(barCopy->getProgress(), 0.75f);
    EXPECT_STREQ(barCopy->getText().c_str(), "75%");
    destroyComponent(barCopy);

    // Built by setting fields on a default object, which leaves slot and offset at their defaults;
    // the rotation of 90 is the placement value that tells here.
    tvCircuitImageComponent image;
    image.m_imagePath = "icons/warning.png";
    image.m_size = Vector2f(16, 16);
    image.m_rotation = 90.0f;
    tvCircuitImageComponent* imageCopy = cloneOf(image);
    expectSamePlacement(*imageCopy, image);
    EXPECT_STREQ(imageCopy->getImagePath().c_str(), "icons/warning.png");
    EXPECT_EQ(imageCopy->getSize(), Vector2f(16, 16));
    destroyComponent(imageCopy);

    tvCircuitArrowComponent arrow(c_slot, c_offset, 0.0f, true, Vector2f(8, 8), tvCircuitColor(1, 1, 1, 1),
                                  tvCircuitColor(2, 2, 2, 2), false);
    // Set on the field after construction, so that the clone has a value other than the default to
    // carry over.
    arrow.m_reversed = true;
    tvCircuitArrowComponent* arrowCopy = cloneOf(arrow);
    expectSamePlacement(*arrowCopy, arrow);
    EXPECT_TRUE(arrowCopy->isReversed());
    EXPECT_EQ(arrowCopy->getColorB(), (Color{2, 2, 2, 255}));
    destroyComponent(arrowCopy);

    tvCircuitEllipseComponent ellipse(c_slot, c_offset, 0.0f, false, Vector2f(3, 4), tvCircuitColor(9, 8, 7, 6));
    tvCircuitEllipseComponent* ellipseCopy = cloneOf(ellipse);
    expectSamePlacement(*ellipseCopy, ellipse);
    EXPECT_EQ(ellipseCopy->getSize(), Vector2f(3, 4));
    EXPECT_EQ(ellipseCopy->getColor(), (Color{9, 8, 7, 255}));
    destroyComponent(ellipseCopy);
}
