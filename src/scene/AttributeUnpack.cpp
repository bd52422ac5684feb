/*
 * Unpacks a glTF attribute accessor into a float array holding a fixed number of floats per
 * vertex. A plain accessor goes straight to cgltf_accessor_unpack_floats. A sparse one is first
 * unpacked as its base data, with the sparse flag cleared. substituteSparse then reads the sparse
 * indices and values through two accessors built from the sparse fields and overwrites the
 * elements they name.
 */
#include "scene/AttributeUnpack.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The sparse indices as an accessor of their own: tightly packed scalars in their view.
cgltf_accessor sparseIndices(const cgltf_accessor_sparse& sparse) {
    // The stride is the index component size, so 16-bit indices lie 2 bytes apart.
    cgltf_accessor indices = {};
    indices.component_type = sparse.indices_component_type;
    indices.type = cgltf_type_scalar;
    indices.offset = sparse.indices_byte_offset;
    indices.count = sparse.count;
    indices.stride = cgltf_component_size(sparse.indices_component_type);
    indices.buffer_view = sparse.indices_buffer_view;
    return indices;
}

// The sparse values as an accessor of their own: elements of the accessor's type, tightly packed in their
// view whatever stride the base's view has.
cgltf_accessor sparseValues(const cgltf_accessor& accessor) {
    cgltf_accessor values = {};
    values.component_type = accessor.component_type;
    values.normalized = accessor.normalized;
    values.type = accessor.type;
    values.offset = accessor.sparse.values_byte_offset;
    values.count = accessor.sparse.count;
    // The stride is one whole element: a float VEC3 gives 12 bytes.
    values.stride = cgltf_calc_size(accessor.type, accessor.component_type);
    values.buffer_view = accessor.sparse.values_buffer_view;
    return values;
}

// Sparse indices must be unsigned 8, 16 or 32-bit; any other type leaves the base untouched.
bool isIndexComponent(cgltf_component_type type) {
    return type == cgltf_component_type_r_8u || type == cgltf_component_type_r_16u ||
           type == cgltf_component_type_r_32u;
}

void substituteSparse(const cgltf_accessor& accessor, float* out, size_t vertexCount, size_t width) {
    const cgltf_accessor_sparse& sparse = accessor.sparse;
    if (sparse.count == 0 || !isIndexComponent(sparse.indices_component_type))
        return;
    const cgltf_accessor indexAccessor = sparseIndices(sparse);
    const cgltf_accessor valueAccessor = sparseValues(accessor);
    const size_t components = cgltf_num_components(accessor.type);
    std::vector<uint32_t> indices(sparse.count);
    std::vector<float> values(sparse.count * components);
    // Substitution is all or nothing: a short read of either the indices or the values writes no
    // sparse value.
    if (cgltf_accessor_unpack_indices(&indexAccessor, indices.data(), sizeof(uint32_t), indices.size()) !=
            indices.size() ||
        cgltf_accessor_unpack_floats(&valueAccessor, values.data(), values.size()) != values.size())
        return;
    // A VEC4 value into a width of 3 gives 3 floats; a VEC3 into a width of 4 gives 3, and the
    // fourth float keeps its base value.
    const size_t taken = std::min(width, components);
    // With vertexCount 100 and an accessor count of 80, an index of 90 is skipped.
    const size_t end = std::min<size_t>(vertexCount, accessor.count);
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] < end)
            std::copy_n(&values[i * components], taken, out + size_t(indices[i]) * width);
}

} // namespace

size_t unpackAttribute(const cgltf_accessor& accessor, float* out, size_t vertexCount, size_t width) {
    const size_t floatCount = vertexCount * width;
    if (!accessor.is_sparse)
        return cgltf_accessor_unpack_floats(&accessor, out, floatCount);
    cgltf_accessor base = accessor;
    base.is_sparse = 0;
    const size_t components = cgltf_num_components(accessor.type);
    // A null output makes cgltf return how many floats the accessor holds. For example, 10
    // vertices of width 3 ask for 30 floats, and a VEC3 accessor of 8 elements holds 24, giving 8
    // whole elements.
    const size_t wholeElements =
        std::min(floatCount, cgltf_accessor_unpack_floats(&base, nullptr, 0)) / components;
    const size_t written = cgltf_accessor_unpack_floats(&base, out, floatCount);
    // Sparse values are applied only when the base unpack wrote exactly those whole elements. A
    // base that could not be read returns a different count and gets no sparse values.
    if (written == wholeElements * components)
        substituteSparse(accessor, out, vertexCount, width);
    return written;
}
