// PSSGDX11PassResources.h
// The device side of a shader group at draw time: its device data (one
// pass record with translation tables per pass, each pass's program object
// built and its state current), and the textures, samplers and
// unordered-access objects a pass's programs read, bound stage by stage
// from a shader instance's values or the definitions' defaults.
//
// Slots come from stored shader data and are checked against what each
// stage has; resource values that are not of the kind their definition
// names are refused. Used by the thread recording the draw context's list.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PShaderGroup;
class PShaderGroupData;
class PShaderGroupPass;
class PShaderInstance;
struct PDrawContext;

// The group's device data for list: made through the device on first use
// and, while the group is dirty, brought up to date: the pass records
// follow the group's passes (tables rebuilt where programs changed), each
// pass gets its program object (made again when its programs changed) and
// its state block, then the dirty flags are cleared. Null (reported) when
// the list has no device, or a pass's programs are refused.
TV_EXPORT PShaderGroupData* prepareShaderGroupData(PDX11CommandList& list, PShaderGroup& group,
                                                   const PPlatformDataRequest& request = PPlatformDataRequest());

// Binds the resources of every stage of pass for instance: resourceTable
// holds the instance's parameter index of each resource of the pass in
// stage order (-1 for none; missing entries count as none). Textures come
// from the instance's value, else the definition's default, else the
// default texture of the definition's texture type; samplers from the
// default samplers of the context's sampler mode; unordered-access objects
// must be given. A render-target texture or an unordered-access object
// marks the context for rebinding. False at the first refused bind or
// slot.
TV_EXPORT bool bindPassResources(PDrawContext& context, const PShaderGroupPass& pass, const PShaderInstance& instance,
                                 const CommonCore::tvVector<int32_t>& resourceTable);

// When the context is marked: binds again every texture and unordered-
// access object of the pass whose contents the device may change while
// drawing (render-target textures, objects bound for unordered access).
// False at the first refused bind; true when unmarked.
TV_EXPORT bool rebindDynamicResources(PDrawContext& context, const PShaderGroupPass& pass,
                                      const PShaderInstance& instance,
                                      const CommonCore::tvVector<int32_t>& resourceTable);

} // namespace PSSG
