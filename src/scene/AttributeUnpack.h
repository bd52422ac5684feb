// Unpacking a vertex attribute into a float field of each vertex, sparse substitution included.
#pragma once

#include <cgltf.h>

#include <cstddef>

// Unpacks width floats for each of vertexCount vertices from an attribute accessor into out, which holds
// vertexCount x width floats and nothing is written past. The base elements are written as
// cgltf_accessor_unpack_floats writes them when asked for that many floats (whole elements one after
// another), and what that call returns is returned. For a sparse accessor each value is then read from its
// own view, tightly packed as glTF lays sparse values out, and written at its index x width: the first
// min(width, components) floats of it, for an index below vertexCount and the accessor's count. Sparse data
// that cannot be read leaves the base as it is; a base that cannot be read gets no sparse values either.
size_t unpackAttribute(const cgltf_accessor& accessor, float* out, size_t vertexCount, size_t width);
