// How many floats an unpacking of a vertex attribute may write, which is more than it is asked for when the
// accessor is sparse.
#pragma once

#include <cgltf.h>

#include <algorithm>
#include <cstddef>

// The floats to set aside when asking cgltf_accessor_unpack_floats for floatsPerVertex floats of each of
// vertexCount vertices from an attribute accessor of validated data (every attribute of a primitive has the
// primitive's vertex count of elements, and every sparse index is below it). The base elements fill no more
// than the floats asked for, but each sparse value lands at its index times the accessor's own component
// count, whatever was asked for: up to 16 floats a vertex for a matrix, and past the asked-for floats
// whenever the accessor's elements are wider than the field they are read into.
inline size_t unpackRoom(const cgltf_accessor& accessor, size_t vertexCount, size_t floatsPerVertex) {
    return vertexCount * std::max<size_t>(floatsPerVertex, cgltf_num_components(accessor.type));
}
