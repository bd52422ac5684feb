// Accessor layout and unpacking: every component type, normalised integers, byte strides, matrix column
// padding and sparse substitution, as glTF 2.0 defines them. Every read is bounds-checked against the loaded
// buffer, so unpacking is safe even for data that was never validated.
#include "GltfInternal.h"

#include <algorithm>
#include <type_traits>

namespace gltf {

// Unknown component types give 0, which makes elementSize 0 too, so accessorBytes refuses such an
// accessor and applySparse refuses such sparse indices.
cgltf_size componentSize(cgltf_component_type type) {
    switch (type) {
    case cgltf_component_type_r_8:
    case cgltf_component_type_r_8u:
        return 1;
    case cgltf_component_type_r_16:
    case cgltf_component_type_r_16u:
        return 2;
    case cgltf_component_type_r_32u:
    case cgltf_component_type_r_32f:
        return 4;
    default:
        return 0;
    }
}

namespace {

// Rows of one matrix column, or 0 when the type is not a matrix.
cgltf_size matrixRows(cgltf_type type) {
    switch (type) {
    case cgltf_type_mat2:
        return 2;
    case cgltf_type_mat3:
        return 3;
    case cgltf_type_mat4:
        return 4;
    default:
        return 0;
    }
}

// Each matrix column is padded up to a multiple of 4 bytes: a mat2 of 1-byte components has 2-byte
// columns stored 4 apart, a mat3 of 2-byte components 6-byte columns stored 8 apart, while float
// columns need no padding.
cgltf_size columnStride(cgltf_type type, cgltf_component_type componentType) {
    cgltf_size columnBytes = matrixRows(type) * componentSize(componentType);
    return (columnBytes + 3) & ~cgltf_size(3);
}

} // namespace

// Matrices count their padded columns, so a mat3 of unsigned bytes takes 3 x 4 = 12 bytes rather
// than 9; other types take component size times component count, e.g. 12 for a float VEC3.
cgltf_size elementSize(cgltf_type type, cgltf_component_type componentType) {
    cgltf_size size = componentSize(componentType);
    cgltf_size rows = matrixRows(type);
    if (rows)
        return rows * columnStride(type, componentType);
    return size * cgltf_num_components(type);
}

// Matrix components are column-major: for a mat3 of 1-byte components, n = 4 is column 1, row 1,
// at 1 x 4 + 1 x 1 = 5 bytes into the element.
cgltf_size componentOffset(cgltf_type type, cgltf_component_type componentType, cgltf_size n) {
    cgltf_size rows = matrixRows(type);
    if (rows)
        return (n / rows) * columnStride(type, componentType) + (n % rows) * componentSize(componentType);
    return n * componentSize(componentType);
}

// Null when the view, its buffer or the buffer's loaded data is missing, or when the view's end
// (offset plus size) cannot be computed or lies past the buffer's size.
const uint8_t* viewBytes(const cgltf_buffer_view* view) {
    if (!view || !view->buffer || !view->buffer->data)
        return nullptr;
    cgltf_size end = 0;
    if (!addChecked(view->offset, view->size, &end) || end > view->buffer->size)
        return nullptr;
    return static_cast<const uint8_t*>(view->buffer->data) + view->offset;
}

// The last element starts at offset + stride x (count - 1) and needs one element's bytes, so with
// offset 0, stride 12, count 4 and size 12 the end is 48 and the view must hold at least 48 bytes.
// With count 0 only the offset is checked against the view.
const uint8_t* accessorBytes(const cgltf_accessor* accessor) {
    const uint8_t* bytes = viewBytes(accessor->buffer_view);
    cgltf_size size = elementSize(accessor->type, accessor->component_type);
    if (!bytes || size == 0)
        return nullptr;
    cgltf_size end = accessor->offset;
    if (accessor->count > 0) {
        cgltf_size span = 0;
        if (!multiplyChecked(accessor->stride, accessor->count - 1, &span) || !addChecked(end, span, &end) ||
            !addChecked(end, size, &end))
            return nullptr;
    }
    if (end > accessor->buffer_view->size)
        return nullptr;
    return bytes + accessor->offset;
}

namespace {

// One little-endian value from a position of any alignment.
template <typename T> T load(const uint8_t* at) {
    // memcpy lets the value sit at any byte of the buffer without an aligned access.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

// Floats and unknown types give 0; the sparse index loop of applySparse reads its indices through
// this.
uint64_t readInteger(const uint8_t* at, cgltf_component_type type) {
    switch (type) {
    case cgltf_component_type_r_8:
    case cgltf_component_type_r_8u:
        return at[0];
    case cgltf_component_type_r_16:
    case cgltf_component_type_r_16u:
        return load<uint16_t>(at);
    case cgltf_component_type_r_32u:
        return load<uint32_t>(at);
    default:
        return 0;
    }
}

namespace {

// One component as a float; normalised integers map to [0, 1] or [-1, 1] as glTF defines.
float toFloat(int8_t value, bool normalized) {
    // -128 / 127 falls just below -1, so it is clamped and -128 and -127 both map to -1.0.
    return normalized ? std::max(value / 127.0f, -1.0f) : value;
}
float toFloat(uint8_t value, bool normalized) {
    return normalized ? value / 255.0f : value;
}
float toFloat(int16_t value, bool normalized) {
    return normalized ? std::max(value / 32767.0f, -1.0f) : value;
}
float toFloat(uint16_t value, bool normalized) {
    return normalized ? value / 65535.0f : value;
}
// 32-bit unsigned values are never normalised: the flag is ignored and the value converted as it
// is.
float toFloat(uint32_t value, bool) {
    return static_cast<float>(value);
}
float toFloat(float value, bool) {
    return value;
}

template <typename Component> float readAs(const uint8_t* at, bool normalized) {
    return toFloat(load<Component>(at), normalized);
}

} // namespace

// Unknown component types read as 0.0 rather than failing, so a later element read still fills its
// slots.
float readFloat(const uint8_t* at, cgltf_component_type type, bool normalized) {
    switch (type) {
    case cgltf_component_type_r_8:
        return readAs<int8_t>(at, normalized);
    case cgltf_component_type_r_8u:
        return readAs<uint8_t>(at, normalized);
    case cgltf_component_type_r_16:
        return readAs<int16_t>(at, normalized);
    case cgltf_component_type_r_16u:
        return readAs<uint16_t>(at, normalized);
    case cgltf_component_type_r_32u:
        return readAs<uint32_t>(at, normalized);
    case cgltf_component_type_r_32f:
        return readAs<float>(at, normalized);
    default:
        return 0.0f;
    }
}

namespace {

// Each component's position comes from componentOffset, which skips matrix column padding, so this
// handles every layout that the packed path does not.
void readElement(const cgltf_accessor* accessor, const uint8_t* element, cgltf_size components, float* out) {
    for (cgltf_size n = 0; n < components; ++n) {
        const uint8_t* at = element + componentOffset(accessor->type, accessor->component_type, n);
        out[n] = readFloat(at, accessor->component_type, accessor->normalized != 0);
    }
}

// count elements whose components lie one after another (every layout but the padded matrix columns of 1- and
// 2-byte components), stride bytes apart.
template <typename Component>
void readPackedElements(const uint8_t* element, cgltf_size stride, cgltf_size count, cgltf_size components,
                        bool normalized, float* out) {
    // Tightly packed floats are the bytes of the output already.
    if constexpr (std::is_same_v<Component, float>) {
        // With a stride equal to the element size, e.g. 12 for a float VEC3, the elements are one
        // contiguous block and a single copy replaces the loop.
        if (stride == components * sizeof(float)) {
            std::memcpy(out, element, count * components * sizeof(float));
            return;
        }
    }
    // Other strides and types convert component by component, stepping stride bytes between
    // elements.
    for (cgltf_size k = 0; k < count; ++k, element += stride)
        for (cgltf_size n = 0; n < components; ++n)
            *out++ = readAs<Component>(element + n * sizeof(Component), normalized);
}

// The first count elements of an accessor whose elements all lie within its view.
void readElements(const cgltf_accessor* accessor, const uint8_t* element, cgltf_size count,
                  cgltf_size components, float* out) {
    const bool normalized = accessor->normalized != 0;
    const cgltf_size stride = accessor->stride;
    // The layout is packed when the last component sits where it would with no padding: a float
    // mat2's component 3 is at 8 + 4 = 12 = 3 x 4, but a byte mat2's is at 4 + 1 = 5, not 3.
    // components is never 0 because cgltf_num_components returns at least 1.
    const bool packed = componentOffset(accessor->type, accessor->component_type, components - 1) ==
                        (components - 1) * componentSize(accessor->component_type);
    if (packed) {
        switch (accessor->component_type) {
        case cgltf_component_type_r_8:
            return readPackedElements<int8_t>(element, stride, count, components, normalized, out);
        case cgltf_component_type_r_8u:
            return readPackedElements<uint8_t>(element, stride, count, components, normalized, out);
        case cgltf_component_type_r_16:
            return readPackedElements<int16_t>(element, stride, count, components, normalized, out);
        case cgltf_component_type_r_16u:
            return readPackedElements<uint16_t>(element, stride, count, components, normalized, out);
        case cgltf_component_type_r_32u:
            return readPackedElements<uint32_t>(element, stride, count, components, normalized, out);
        case cgltf_component_type_r_32f:
            return readPackedElements<float>(element, stride, count, components, normalized, out);
        // An unknown component type takes the component-by-component path below, where each value
        // reads as 0.
        default:
            break;
        }
    }
    // Padded matrix columns, and unknown types, go element by element through readElement.
    for (cgltf_size k = 0; k < count; ++k, element += stride)
        readElement(accessor, element, components, out + k * components);
}

// Writes each sparse value at its index times the component count in out, however many elements the base
// filled: out must hold every element of the accessor. An index at or past the accessor's count, which only
// data that failed validation has, is skipped. False when the sparse data cannot be read within its views.
bool applySparse(const cgltf_accessor* accessor, float* out) {
    const cgltf_accessor_sparse& sparse = accessor->sparse;
    cgltf_size components = cgltf_num_components(accessor->type);
    cgltf_size indexSize = componentSize(sparse.indices_component_type);
    cgltf_size valueSize = elementSize(accessor->type, accessor->component_type);
    const uint8_t* indices = viewBytes(sparse.indices_buffer_view);
    const uint8_t* values = viewBytes(sparse.values_buffer_view);
    cgltf_size indicesEnd = 0, valuesEnd = 0, indicesBytes = 0, valuesBytes = 0;
    // Both the index bytes (index size x count from the indices offset) and the value bytes
    // (element size x count from the values offset) must end inside their views: three 16-bit
    // indices at offset 2 need a view of at least 8 bytes.
    if (!indices || !values || indexSize == 0 || !multiplyChecked(indexSize, sparse.count, &indicesBytes) ||
        !addChecked(sparse.indices_byte_offset, indicesBytes, &indicesEnd) ||
        indicesEnd > sparse.indices_buffer_view->size ||
        !multiplyChecked(valueSize, sparse.count, &valuesBytes) ||
        !addChecked(sparse.values_byte_offset, valuesBytes, &valuesEnd) ||
        valuesEnd > sparse.values_buffer_view->size)
        return false;
    indices += sparse.indices_byte_offset;
    values += sparse.values_byte_offset;
    // Entries are applied in order, so a later entry with the same index overwrites an earlier
    // one.
    for (cgltf_size i = 0; i < sparse.count; ++i) {
        uint64_t index = readInteger(indices + i * indexSize, sparse.indices_component_type);
        if (index < accessor->count)
            readElement(accessor, values + i * valueSize, components, out + index * components);
    }
    return true;
}

// Each value is written through memcpy, so out needs no particular alignment; the result is always
// count.
template <typename In, typename Out>
cgltf_size convertIndices(const uint8_t* element, cgltf_size stride, cgltf_size count, void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (cgltf_size i = 0; i < count; ++i, element += stride) {
        const Out value = static_cast<Out>(load<In>(element));
        std::memcpy(bytes + i * sizeof(Out), &value, sizeof(Out));
    }
    return count;
}

// Copies count indices of type In, stride bytes apart, into out as outSize-byte values (cut to that size).
template <typename In>
cgltf_size widenIndices(const uint8_t* element, cgltf_size stride, cgltf_size count, void* out,
                        cgltf_size outSize) {
    // The caller admits only 1, 2 or 4 here, so anything that is neither 1 nor 2 is 4; narrowing
    // keeps the low bytes, so a 16-bit 300 written as one byte becomes 44.
    if (outSize == 1)
        return convertIndices<In, uint8_t>(element, stride, count, out);
    if (outSize == 2)
        return convertIndices<In, uint16_t>(element, stride, count, out);
    return convertIndices<In, uint32_t>(element, stride, count, out);
}

} // namespace

} // namespace gltf

using namespace gltf;

extern "C" {

// Counts exclude matrix padding (mat3 is 9, not 12), and an unknown type counts as one component.
cgltf_size cgltf_num_components(cgltf_type type) {
    switch (type) {
    case cgltf_type_scalar:
        return 1;
    case cgltf_type_vec2:
        return 2;
    case cgltf_type_vec3:
        return 3;
    case cgltf_type_vec4:
    case cgltf_type_mat2:
        return 4;
    case cgltf_type_mat3:
        return 9;
    case cgltf_type_mat4:
        return 16;
    default:
        return 1;
    }
}

cgltf_size cgltf_component_size(cgltf_component_type component_type) {
    return componentSize(component_type);
}

// Unlike cgltf_num_components times the component size, this includes column padding.
cgltf_size cgltf_calc_size(cgltf_type type, cgltf_component_type component_type) {
    return elementSize(type, component_type);
}

// The first attribute matching both semantic and set index wins; null when none matches.
const cgltf_accessor* cgltf_find_accessor(const cgltf_primitive* prim, cgltf_attribute_type type,
                                          cgltf_int index) {
    for (cgltf_size i = 0; i < prim->attributes_count; ++i) {
        const cgltf_attribute& attribute = prim->attributes[i];
        if (attribute.type == type && attribute.index == index)
            return attribute.data;
    }
    return nullptr;
}

// With a null out the caller learns how many floats to allocate; an overflowing count x components
// gives 0 in both cases.
cgltf_size cgltf_accessor_unpack_floats(const cgltf_accessor* accessor, cgltf_float* out,
                                        cgltf_size float_count) {
    cgltf_size components = cgltf_num_components(accessor->type);
    cgltf_size available = 0;
    if (!multiplyChecked(accessor->count, components, &available))
        return 0;
    if (!out)
        return available;
    // The base fills whole elements up to float_count; the sparse values land where their indices point
    // all the same, even when no whole element was asked for.
    cgltf_size elementCount = std::min(float_count, available) / components;
    // Without a view the base values are zeros before any sparse substitution; with a view that
    // fails its bounds check nothing is written and 0 is returned.
    if (accessor->buffer_view) {
        const uint8_t* element = accessorBytes(accessor);
        if (!element)
            return 0;
        readElements(accessor, element, elementCount, components, out);
    } else {
        std::fill(out, out + elementCount * components, 0.0f);
    }
    if (accessor->is_sparse && !applySparse(accessor, out))
        return 0;
    return elementCount * components;
}

// A null out returns the accessor's count so the caller can size its buffer; otherwise at most
// that many indices are copied.
cgltf_size cgltf_accessor_unpack_indices(const cgltf_accessor* accessor, void* out,
                                         cgltf_size out_component_size, cgltf_size index_count) {
    if (!out)
        return accessor->count;
    index_count = std::min(index_count, accessor->count);
    // Sparse index accessors, accessors without a view, signed or float component types and output
    // sizes other than 1, 2 or 4 all give 0 with nothing written.
    if (index_count == 0 || accessor->is_sparse || !accessor->buffer_view)
        return 0;
    if (accessor->component_type != cgltf_component_type_r_8u &&
        accessor->component_type != cgltf_component_type_r_16u &&
        accessor->component_type != cgltf_component_type_r_32u)
        return 0;
    if (out_component_size != 1 && out_component_size != 2 && out_component_size != 4)
        return 0;
    const uint8_t* element = accessorBytes(accessor);
    if (!element)
        return 0;
    // The checks above leave only r_32u for the default branch.
    switch (accessor->component_type) {
    case cgltf_component_type_r_8u:
        return widenIndices<uint8_t>(element, accessor->stride, index_count, out, out_component_size);
    case cgltf_component_type_r_16u:
        return widenIndices<uint16_t>(element, accessor->stride, index_count, out, out_component_size);
    default:
        return widenIndices<uint32_t>(element, accessor->stride, index_count, out, out_component_size);
    }
}

} // extern "C"
