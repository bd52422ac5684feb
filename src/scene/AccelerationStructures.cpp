/*
 * Builds ray-tracing acceleration structures for a loaded glTF scene: one bottom-level build per
 * mesh from its triangle primitives, then one top-level structure over the instances gathered from
 * the scene's root nodes. Every build goes through buildAccelerationStructure. It sizes its
 * buffers from the prebuild info, records the build on the shared command list, executes it and
 * waits before returning, so builds run one after another. The results live in the globals below:
 * the per-mesh structures, the top-level structure, its instance buffer (left mapped) and the
 * scratch for updating it.
 */
#include "scene/AccelerationStructures.h"

#include "core/Buffers.h"
#include "core/Globals.h"
#include "core/GpuSync.h"
#include "core/Report.h"
#include "scene/AttributeUnpack.h"

#include <dxguids/dxguids.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// One entry per mesh, appended in data->meshes order; an entry is null when its build reported no
// result size.
std::vector<ID3D12Resource*> blasList;
// Stays null when the scene yields no instances or the top-level prebuild reports no result size.
ID3D12Resource* tlas = nullptr;
ID3D12Resource* instanceDescBuffer = nullptr;
// CPU address of instanceDescBuffer's contents; writes through it reach the buffer the top-level
// structure was built from, without mapping again.
uint8_t* mappedInstanceDescs = nullptr;
// Number of D3D12_RAYTRACING_INSTANCE_DESC entries in instanceDescBuffer, and so in tlas.
uint32_t instanceDescCount = 0;
// Sized from the top-level prebuild's update scratch size, at least MIN_UPDATE_SCRATCH_WIDTH
// bytes, for updating tlas in place.
ID3D12Resource* tlasUpdateScratch = nullptr;

namespace {

// A driver may report a scratch size of 0; a buffer cannot be 0 bytes wide.
constexpr uint64_t MIN_SCRATCH_WIDTH = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;
// Keeps the update scratch buffer from being 0 bytes when the prebuild reports no update scratch.
constexpr uint64_t MIN_UPDATE_SCRATCH_WIDTH = 8;

struct PrimitiveCounts {
    uint32_t vertexCount;
    uint32_t indexCount; // whole triangles only
};

// The vertex count comes from the first attribute, so a primitive without one has none; an index count that
// is not a multiple of 3 loses its partial triangle, and one left with no triangle is not used.
bool acceptPrimitive(const cgltf_primitive& primitive, PrimitiveCounts* counts) {
    // Only indexed triangle lists whose first attribute has data are built; buildBottomLevel
    // reports and skips anything else.
    if (primitive.type != cgltf_primitive_type_triangles || !primitive.indices ||
        primitive.attributes_count == 0 || !primitive.attributes[0].data)
        return false;
    const cgltf_size vertexCount = primitive.attributes[0].data->count;
    // Trims to whole triangles: 10 indices become 9, and 2 become 0, so the primitive is refused.
    const cgltf_size indexCount = primitive.indices->count - primitive.indices->count % 3;
    // The geometry description holds both counts as 32-bit values, so larger ones are refused
    // rather than truncated.
    if (vertexCount == 0 || indexCount == 0 || vertexCount > UINT32_MAX || indexCount > UINT32_MAX)
        return false;
    *counts = {uint32_t(vertexCount), uint32_t(indexCount)};
    return true;
}

// The primitive's indices and positions in buffers of their own (never released: the build reads them), and
// the geometry that describes them.
D3D12_RAYTRACING_GEOMETRY_DESC makeGeometry(const cgltf_primitive& primitive, PrimitiveCounts counts) {
    // Three floats a vertex; what the unpacking does not write stays 0.
    const cgltf_accessor* accessor = cgltf_find_accessor(&primitive, cgltf_attribute_type_position, 0);
    // The vertex count comes from attributes[0], which need not be the position accessor; with no
    // position accessor every vertex stays at the origin.
    std::vector<float> positions(size_t(counts.vertexCount) * 3, 0.0f);
    if (accessor)
        unpackAttribute(*accessor, positions.data(), counts.vertexCount, 3);
    // A sparse index accessor, or one without a buffer view, is not unpacked and leaves the indices 0.
    std::vector<uint32_t> indices(counts.indexCount, 0);
    // Indices are widened to 32 bits whatever their stored type, matching the R32_UINT index
    // format set below.
    cgltf_accessor_unpack_indices(primitive.indices, indices.data(), sizeof(uint32_t), indices.size());

    const StructuredBuffer indexBuffer =
        createStructuredBuffer(reinterpret_cast<const uint8_t*>(indices.data()), counts.indexCount,
                               sizeof(uint32_t), false, nullptr);
    const StructuredBuffer positionBuffer =
        createStructuredBuffer(reinterpret_cast<const uint8_t*>(positions.data()), counts.vertexCount,
                               3 * sizeof(float), false, nullptr);

    D3D12_RAYTRACING_GEOMETRY_DESC geometry = {};
    geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
    // Opaque geometry: any-hit shaders are not invoked for it.
    geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
    // No per-geometry transform; placement comes only from the instance transforms in the
    // top-level structure.
    geometry.Triangles.Transform3x4 = 0;
    geometry.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
    geometry.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
    geometry.Triangles.IndexCount = counts.indexCount;
    geometry.Triangles.VertexCount = counts.vertexCount;
    geometry.Triangles.IndexBuffer = indexBuffer.resource->GetGPUVirtualAddress();
    geometry.Triangles.VertexBuffer.StartAddress = positionBuffer.resource->GetGPUVirtualAddress();
    geometry.Triangles.VertexBuffer.StrideInBytes = 3 * sizeof(float);
    return geometry;
}

// Each accepted primitive becomes one geometry, in primitive order. When some primitives are
// skipped, a geometry's index in the structure is therefore its place among the accepted
// primitives, not its glTF primitive index.
ID3D12Resource* buildBottomLevel(const cgltf_mesh& mesh) {
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
    for (cgltf_size p = 0; p < mesh.primitives_count; ++p) {
        PrimitiveCounts counts;
        if (acceptPrimitive(mesh.primitives[p], &counts))
            geometries.push_back(makeGeometry(mesh.primitives[p], counts));
        else
            std::printf("Invalid primitive type or no indices\n");
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    inputs.NumDescs = UINT(geometries.size());
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // With no accepted primitive the build has zero descriptions, and the pointer is null rather
    // than an empty vector's data().
    inputs.pGeometryDescs = geometries.empty() ? nullptr : geometries.data();
    return buildAccelerationStructure(&inputs);
}

// Copies the instances into instanceDescBuffer, which stays mapped, and builds tlas over them.
void buildTopLevel(const std::vector<D3D12_RAYTRACING_INSTANCE_DESC>& instances) {
    instanceDescCount = uint32_t(instances.size());
    const D3D12_HEAP_PROPERTIES uploadHeap = heapOfType(D3D12_HEAP_TYPE_UPLOAD);
    // 64 bytes per instance description: three instances need a 192-byte buffer.
    const D3D12_RESOURCE_DESC instanceDesc = bufferDesc(
        uint64_t(instanceDescCount) * sizeof(D3D12_RAYTRACING_INSTANCE_DESC), D3D12_RESOURCE_FLAG_NONE);
    CHECK(device->CreateCommittedResource(&uploadHeap, D3D12_HEAP_FLAG_NONE, &instanceDesc,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                          IID_PPV_ARGS(&instanceDescBuffer)));
    // Mapped once and never unmapped, so mappedInstanceDescs stays valid for later writes.
    CHECK(instanceDescBuffer->Map(0, nullptr, reinterpret_cast<void**>(&mappedInstanceDescs)));
    std::memcpy(mappedInstanceDescs, instances.data(), instances.size() * sizeof(instances[0]));

    uint64_t updateScratchSize = 0;
    // The top-level build reads the instances straight from the upload buffer, so the memcpy must
    // come first.
    tlas = buildTopLevelAccelerationStructure(instanceDescBuffer, instanceDescCount, &updateScratchSize);

    const D3D12_HEAP_PROPERTIES defaultHeap = heapOfType(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC updateScratchDesc = bufferDesc(
        std::max(updateScratchSize, MIN_UPDATE_SCRATCH_WIDTH), D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    CHECK(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &updateScratchDesc,
                                          D3D12_RESOURCE_STATE_COMMON, nullptr,
                                          IID_PPV_ARGS(&tlasUpdateScratch)));
}

} // namespace

// Builds one structure synchronously: a scratch buffer and a result buffer are sized from the
// prebuild info, then the build is recorded on commandList and executed. The call waits before
// releasing the scratch, so the returned structure is complete and no scratch outlives the call.
// The caller owns the result.
ID3D12Resource* buildAccelerationStructure(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* inputs,
                                           uint64_t* updateScratchSize) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuildInfo = {};
    device->GetRaytracingAccelerationStructurePrebuildInfo(inputs, &prebuildInfo);
    // The update scratch size is reported even when nothing is built.
    if (updateScratchSize)
        *updateScratchSize = prebuildInfo.UpdateScratchDataSizeInBytes;
    // Nothing to build: no buffer of 0 bytes is made and nothing refers to a structure at address 0.
    if (prebuildInfo.ResultDataMaxSizeInBytes == 0)
        return nullptr;

    const D3D12_HEAP_PROPERTIES defaultHeap = heapOfType(D3D12_HEAP_TYPE_DEFAULT);
    // A reported scratch size of 0 still gets a buffer of MIN_SCRATCH_WIDTH bytes.
    const D3D12_RESOURCE_DESC scratchDesc =
        bufferDesc(std::max(prebuildInfo.ScratchDataSizeInBytes, MIN_SCRATCH_WIDTH),
                   D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    ID3D12Resource* scratch = nullptr;
    CHECK(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &scratchDesc,
                                          D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(&scratch)));
    const D3D12_RESOURCE_DESC resultDesc =
        bufferDesc(prebuildInfo.ResultDataMaxSizeInBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    ID3D12Resource* result = nullptr;
    // Acceleration-structure buffers are created in the RAYTRACING_ACCELERATION_STRUCTURE state
    // and stay in it.
    CHECK(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &resultDesc,
                                          D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, nullptr,
                                          IID_PPV_ARGS(&result)));

    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC buildDesc = {};
    buildDesc.DestAccelerationStructureData = result->GetGPUVirtualAddress();
    buildDesc.Inputs = *inputs;
    // No source structure: a full build, not an update.
    buildDesc.SourceAccelerationStructureData = 0;
    buildDesc.ScratchAccelerationStructureData = scratch->GetGPUVirtualAddress();

    // Only the list is reset: the allocator may hold earlier uploads' commands, which have all executed.
    CHECK(commandList->Reset(commandAllocators[frameIndex], nullptr));
    commandList->BuildRaytracingAccelerationStructure(&buildDesc, 0, nullptr);
    CHECK(commandList->Close());
    ID3D12CommandList* lists[] = {commandList};
    commandQueue->ExecuteCommandLists(1, lists);
    // The scratch is released only after this wait, since the build writes into it on the GPU.
    waitForUpload();

    scratch->Release();
    return result;
}

ID3D12Resource* buildTopLevelAccelerationStructure(ID3D12Resource* instanceBuffer, uint32_t count,
                                                   uint64_t* updateScratchSize) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    // ALLOW_UPDATE lets tlas be updated later with tlasUpdateScratch instead of rebuilt; the
    // bottom-level builds use PREFER_FAST_TRACE without it.
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    inputs.NumDescs = count;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    inputs.InstanceDescs = instanceBuffer->GetGPUVirtualAddress();
    return buildAccelerationStructure(&inputs, updateScratchSize);
}

void buildAccelerationStructures(const cgltf_data* data) {
    // Indexed like data->meshes, so collectInstances gets the structures in mesh order; null
    // entries stand for meshes with nothing built.
    std::vector<ID3D12Resource*> meshTable(data->meshes_count, nullptr);
    for (cgltf_size m = 0; m < data->meshes_count; ++m) {
        meshTable[m] = buildBottomLevel(data->meshes[m]);
        // blasList is appended to, never cleared, so each call adds its meshes after any earlier
        // ones.
        blasList.push_back(meshTable[m]);
    }

    std::vector<D3D12_RAYTRACING_INSTANCE_DESC> instances;
    if (data->scene) {
        for (cgltf_size r = 0; r < data->scene->nodes_count; ++r) {
            // Each root node starts from the identity transform.
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            collectInstances(data->scene->nodes[r], identity, data, meshTable, instances);
        }
    }
    // Without a scene or any instance, no top-level structure, instance buffer or update scratch
    // is made, and those globals keep their values.
    if (instances.empty()) {
        std::printf("No instances gefunden!\n");
        return;
    }
    buildTopLevel(instances);
}
