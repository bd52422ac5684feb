// What passes between the stages of a graphics pipeline: the amplification shader's payload to the mesh
// shader, and the attributes of the last stage before rasterisation to the pixel shader.
#include "d3d12/ShaderBindings.h"

#include <bit>
#include <cstdint>
#include <strings.h>

namespace standin {

namespace {

std::string stageName(const ShaderReflection& reflection) {
    const std::string& stage = reflection.entries.front().stage;
    return stage == "ms" ? "mesh" : stage == "gs" ? "geometry" : stage == "ds" ? "domain" : "vertex";
}

// The pixel shader's inputs that the stage before it must write: its own attributes, and the system values
// that stage passes on (position, clip and cull distances, render-target array and viewport indices). The
// rasteriser makes the others (front face, sample index, coverage, ...).
bool passedOn(const SignatureElement& input) {
    switch (input.systemValue) {
    case D3D_NAME_UNDEFINED:
    case D3D_NAME_POSITION:
    case D3D_NAME_CLIP_DISTANCE:
    case D3D_NAME_CULL_DISTANCE:
    case D3D_NAME_RENDER_TARGET_ARRAY_INDEX:
    case D3D_NAME_VIEWPORT_ARRAY_INDEX:
        return true;
    default:
        return false;
    }
}

std::string semanticOf(const SignatureElement& element) {
    return element.semanticName + std::to_string(element.semanticIndex);
}

// "register 1 (xy, float)".
std::string placeOf(const SignatureElement& element) {
    std::string components;
    for (int i = 0; i < 4; ++i)
        if (element.mask & (1u << i))
            components += "xyzw"[i];
    const char* type = element.componentType == D3D_REGISTER_COMPONENT_UINT32    ? "uint"
                       : element.componentType == D3D_REGISTER_COMPONENT_SINT32  ? "int"
                       : element.componentType == D3D_REGISTER_COMPONENT_FLOAT32 ? "float"
                                                                                 : "other";
    return "register " + std::to_string(element.registerIndex) + " (" + components + ", " + type + ")";
}

// What a vertex, geometry or domain shader writes under the semantic of `input`. These stages link by
// register: the pixel shader must read each attribute in the register the stage before it wrote it to.
const SignatureElement* findOutput(const ShaderEntry& stage, const SignatureElement& input) {
    for (const SignatureElement& output : stage.outputs)
        if (strcasecmp(output.semanticName.c_str(), input.semanticName.c_str()) == 0 &&
            output.semanticIndex == input.semanticIndex)
            return &output;
    return nullptr;
}

// A mesh shader links by semantic: a system value by its kind and index, an attribute by its name (in any
// case) and index. Registers and component positions need not agree, since the mesh shader packs its vertex
// and primitive attributes in signatures of their own and the pixel shader packs its inputs in one.
bool linksTo(const SignatureElement& output, const SignatureElement& input) {
    if (input.systemValue != D3D_NAME_UNDEFINED)
        return output.systemValue == input.systemValue && output.semanticIndex == input.semanticIndex;
    return output.systemValue == D3D_NAME_UNDEFINED &&
           strcasecmp(output.semanticName.c_str(), input.semanticName.c_str()) == 0 &&
           output.semanticIndex == input.semanticIndex;
}

const SignatureElement* findLinked(const std::vector<SignatureElement>& outputs,
                                   const SignatureElement& input) {
    for (const SignatureElement& output : outputs)
        if (linksTo(output, input))
            return &output;
    return nullptr;
}

// A mask moved down to the element's first component: "zw" of a packed register compares as "xy".
uint32_t fromFirstComponent(uint32_t mask, uint32_t declared) {
    return declared ? mask >> std::countr_zero(declared) : mask;
}

std::string checkMeshToPixel(const ShaderEntry& mesh, const ShaderEntry& pixel) {
    for (const SignatureElement& input : pixel.inputs) {
        if (!passedOn(input))
            continue;
        const SignatureElement* vertex = findLinked(mesh.outputs, input);
        const SignatureElement* primitive = findLinked(mesh.primitiveOutputs, input);
        if (!vertex && !primitive)
            return "the pixel shader reads " + semanticOf(input) + ", which the mesh shader does not write";
        // The pixel shader's signature does not mark an input per primitive; only the mesh shader's two
        // signatures tell, and a semantic written in both leaves it undecided.
        if (vertex && primitive)
            return "the pixel shader reads " + semanticOf(input) +
                   ", which the mesh shader writes both per vertex and per primitive";
        const SignatureElement& output = vertex ? *vertex : *primitive;
        const uint32_t read = fromFirstComponent(input.usedMask, input.mask);
        if (output.componentType != input.componentType ||
            (read & ~fromFirstComponent(output.mask, output.mask)))
            return "the pixel shader reads " + semanticOf(input) + " at " + placeOf(input) +
                   ", but the mesh shader writes it " + (primitive ? "per primitive " : "") + "at " +
                   placeOf(output);
    }
    return "";
}

} // namespace

std::string checkStageInterfaces(const ShaderReflection& amplification, const ShaderReflection& mesh,
                                 const ShaderReflection& beforePixel, const ShaderReflection& pixel) {
    if (amplification.valid && mesh.valid &&
        amplification.entries.front().payloadSize != mesh.entries.front().payloadSize)
        return "the amplification shader's payload is " +
               std::to_string(amplification.entries.front().payloadSize) +
               " bytes, but the mesh shader's is " + std::to_string(mesh.entries.front().payloadSize);
    if (!pixel.valid || !beforePixel.valid)
        return "";
    if (beforePixel.entries.front().stage == "ms")
        return checkMeshToPixel(beforePixel.entries.front(), pixel.entries.front());
    const std::string before = "the " + stageName(beforePixel) + " shader";
    for (const SignatureElement& input : pixel.entries.front().inputs) {
        if (!passedOn(input))
            continue;
        const SignatureElement* output = findOutput(beforePixel.entries.front(), input);
        if (!output)
            return "the pixel shader reads " + semanticOf(input) + ", which " + before + " does not write";
        if (output->registerIndex != input.registerIndex || output->componentType != input.componentType ||
            (input.mask & ~output->mask) != 0)
            return "the pixel shader reads " + semanticOf(input) + " at " + placeOf(input) + ", but " +
                   before + " writes it at " + placeOf(*output);
    }
    return "";
}

} // namespace standin
