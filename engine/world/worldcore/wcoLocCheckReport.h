// wcoLocCheckReport.h
// What the localisation check report asks of the rest of the engine: the
// game interface's command indices, the command manager's verdict on a
// command for an input preset, and the GUI fonts with their glyphs. The base
// class answers as the engine stands: the command manager's instance when
// there is one, no command names and no fonts; tests and the application
// derive from it to supply the rest.
#pragma once

#include <cstdint>

namespace Tarvel
{
class wcoLocCheckServices
{
public:
    virtual ~wcoLocCheckServices() = default;

    // Index of a command name for the command manager; -1 when unknown.
    virtual int32_t getCommandIndex(const char* name);
    // 0 when the command can be shown for preset in mode, 1 when it has no
    // condition with the preset, 2 when it is not an input command (other
    // values count as errors without a line). 0 without a command manager.
    virtual int32_t checkCommand(int32_t command, int32_t preset, int32_t mode);
    // The fonts in the GUI manager's order.
    virtual uint32_t getFontCount();
    // Null beyond the count.
    virtual const char* getFontName(uint32_t index);
    // -1 for an unknown name; such a font is not checked.
    virtual int32_t getFontIndex(const char* name);
    // Whether the font can draw the character.
    virtual bool hasGlyph(int32_t fontIndex, char16_t character);
};

} // namespace Tarvel
