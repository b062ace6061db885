// dnoEditorGraphicModel.h
// The editor's graphic model: a node of a level's database that stands for
// a scene database file shown in that level. The node is named after the
// file; what it draws is attached by the display layer when the file's
// database is bound to it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class wgaLayerEditableResourceType;

// The per-layer editable resource of the graphic models' customizations,
// "c-<level>-<layer>.pgz".
extern TV_EXPORT const wgaLayerEditableResourceType CustomizationResource_g_EditableResourceType;

// A new node in database (held under its write lock by the caller) for the
// scene database fileName, named after the file without folders and made
// unique in the database. Null with *result set when the name is empty
// (4) or the database refuses the node; result may be null.
PSSG::PNode* createEditorGraphicModel(PSSG::PDatabase* database, const char* fileName, PSSG::PResult* result = nullptr);
} // namespace Tarvel
