// PSSGInteropMatrix.h
// The editor's plain matrix form and the node matrix, one into the other:
// the same rows, value for value.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace PSSG
{
TV_EXPORT CommonCore::Interop::Matrix4 toInteropMatrix(const PMatrix4& matrix);
TV_EXPORT PMatrix4 fromInteropMatrix(const CommonCore::Interop::Matrix4& matrix);
} // namespace PSSG
