// Descriptor heaps and the device methods that write views into them.
#include "d3d12/DescriptorHeap.h"

#include "d3d12/Device.h"
#include "d3d12/Formats.h"
#include "d3d12/GpuState.h"
#include "d3d12/TextureViews.h"

namespace standin {

// Handle of slot i is the heap's start plus i times this size, for CPU and GPU handles alike. The
// 0 of an unknown type is what CreateDescriptorHeap rejects, and GetDescriptorHandleIncrementSize
// hands it out unchanged.
uint32_t descriptorIncrement(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    switch (type) {
    case D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV:
        return 32;
    case D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER:
        return 32;
    case D3D12_DESCRIPTOR_HEAP_TYPE_RTV:
        return 32;
    case D3D12_DESCRIPTOR_HEAP_TYPE_DSV:
        return 8;
    default:
        return 0;
    }
}

// Only for validation messages; an unknown type reads "unknown".
const char* heapTypeName(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    switch (type) {
    case D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV:
        return "CBV_SRV_UAV";
    case D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER:
        return "SAMPLER";
    case D3D12_DESCRIPTOR_HEAP_TYPE_RTV:
        return "RTV";
    case D3D12_DESCRIPTOR_HEAP_TYPE_DSV:
        return "DSV";
    default:
        return "unknown";
    }
}

// Under gpuMutex the storage gets its back pointer before it is registered, so a lookup that finds
// the heap by handle always finds its object too.
DescriptorHeap::DescriptorHeap(Device* owner, std::shared_ptr<HeapStorage> heap)
    : DeviceChild(owner), storage(std::move(heap)) {
    std::lock_guard lock(gpuMutex());
    storage->object = this;
    registerHeap(storage);
}

// Unregisters first and clears the back pointer second, both under the lock: holders of the shared
// storage then see object == nullptr, while handle lookups no longer find it.
DescriptorHeap::~DescriptorHeap() {
    std::lock_guard lock(gpuMutex());
    unregisterHeap(storage.get());
    storage->object = nullptr;
}

// Every listed interface answers with the same pointer; any other riid gets null.
void* DescriptorHeap::queryFor(REFIID riid) {
    if (isOneOf<IUnknown, ID3D12Object, ID3D12DeviceChild, ID3D12Pageable, ID3D12DescriptorHeap>(riid))
        return static_cast<ID3D12DescriptorHeap*>(this);
    return nullptr;
}

// Heaps not made by this device fail the dynamic_cast and give null instead of storage.
std::shared_ptr<HeapStorage> heapStorageOf(ID3D12DescriptorHeap* heap) {
    auto* ours = dynamic_cast<DescriptorHeap*>(heap);
    return ours ? ours->storage : nullptr;
}

// Callers hold gpuMutex while they use the returned slot, and problem must not be null. A handle
// inside a live heap of another type counts as outside, so a sampler handle passed as CBV_SRV_UAV
// is refused here.
Descriptor* cpuDescriptor(SIZE_T handle, D3D12_DESCRIPTOR_HEAP_TYPE type, std::string* problem) {
    uint32_t slot = 0;
    auto heap = findHeapByCpuHandle(handle, &slot);
    if (!heap || heap->desc.Type != type) {
        *problem = "the CPU descriptor handle " + std::to_string(handle) + " is outside every live " +
                   heapTypeName(type) + " descriptor heap";
        return nullptr;
    }
    return &heap->slots[slot];
}

// valid is always set. Only while the resource's storage still exists are resourceAlive and
// resourceName refreshed from it; once it has expired they keep the values copied from the slot.
DescriptorContents readDescriptor(const Descriptor& descriptor) {
    DescriptorContents contents = descriptor.contents;
    contents.valid = true;
    if (auto storage = descriptor.storage.lock()) {
        contents.resourceAlive = storage->object != nullptr;
        contents.resourceName = storage->name;
    }
    return contents;
}

// An injected failure returns before any check, so no validation error is reported for that call.
HRESULT Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) {
    if (HRESULT failure = injectedFailure("ID3D12Device::CreateDescriptorHeap"); failure != S_OK)
        return failure;
    // Checks run in this order and the first that fails decides the message: missing, unknown-type
    // or empty description; shader-visible RTV or DSV; shader-visible sampler heap over 2048; over
    // 1000000 descriptors of any type.
    if (!desc || descriptorIncrement(desc->Type) == 0 || desc->NumDescriptors == 0) {
        reportValidationError(
            "CreateDescriptorHeap: the description is missing, of an unknown type or empty");
        return E_INVALIDARG;
    }
    bool visible = desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    if (visible &&
        (desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV || desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV)) {
        reportValidationError("CreateDescriptorHeap: RTV and DSV heaps cannot be shader visible");
        return E_INVALIDARG;
    }
    if (desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER && visible && desc->NumDescriptors > 2048) {
        reportValidationError(
            "CreateDescriptorHeap: a shader-visible sampler heap holds at most 2048 descriptors");
        return E_INVALIDARG;
    }
    if (desc->NumDescriptors > 1'000'000) {
        reportValidationError("CreateDescriptorHeap: more than 1000000 descriptors");
        return E_INVALIDARG;
    }
    auto storage = std::make_shared<HeapStorage>();
    storage->desc = *desc;
    storage->increment = descriptorIncrement(desc->Type);
    storage->slots.resize(desc->NumDescriptors);
    // Example: 100 CBV_SRV_UAV descriptors span 100 * 32 = 3200 bytes of handle space. Handles are
    // reserved per heap, so no two live heaps overlap; a GPU range is reserved only for
    // shader-visible heaps.
    uint64_t span = uint64_t(desc->NumDescriptors) * storage->increment;
    storage->cpuStart = reserveDescriptorHandles(span);
    if (visible)
        storage->gpuStart = reserveDescriptorHandles(span);
    return handOut(new DescriptorHeap(this, storage), riid, heap);
}

UINT Device::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    return descriptorIncrement(type);
}

namespace {

// Writes a view into the slot at `handle`, reporting what is wrong with the arguments.
void writeView(const char* call, D3D12_DESCRIPTOR_HEAP_TYPE heapType, D3D12_CPU_DESCRIPTOR_HANDLE handle,
               ID3D12Resource* resource, const DescriptorContents& contents, const std::string& problem) {
    // The resource's storage is looked up before the lock is taken. Later checks overwrite error,
    // so a missing slot replaces the caller's problem and a foreign resource replaces both: only
    // the last problem found is reported.
    auto storage = storageOf(resource);
    std::string error = problem;
    std::unique_lock lock(gpuMutex());
    Descriptor* slot = cpuDescriptor(handle.ptr, heapType, &error);
    if (resource && !storage)
        error = "the resource was not made by this device";
    // An empty error implies a slot, since cpuDescriptor always fills the problem when it returns
    // null. On any error the slot keeps its old contents and the report is made after the lock is
    // released.
    if (!error.empty()) {
        lock.unlock();
        reportValidationError(std::string(call) + ": " + error);
        return;
    }
    // The storage is kept beside the raw pointer so readDescriptor can later tell whether the
    // resource still lives.
    slot->contents = contents;
    slot->contents.resource = resource;
    slot->storage = storage;
}

// What is wrong with a view's resource and description before the view's own fields are checked: a null
// view needs a description, and the resource must allow the kind of view.
std::string viewProblem(ID3D12Resource* resource, const void* desc, D3D12_RESOURCE_FLAGS needed,
                        const char* flagName) {
    // A null resource is a null view and is fine only with a description. A resource made
    // elsewhere returns no problem here; writeView reports it. needed == 0, as the shader-resource
    // view passes, skips the flag check.
    if (!resource)
        return desc ? "" : "a null view needs a description";
    auto storage = storageOf(resource);
    if (storage && needed && !(storage->desc.Flags & needed))
        return std::string("the resource lacks ") + flagName;
    return "";
}

// Copies a view description into the slot's contents, when there is one.
template <class Desc>
void keepDesc(DescriptorContents& contents, Desc DescriptorContents::*field, const Desc* desc) {
    // Without a description hasDesc stays false and the slot's field keeps its default.
    if (desc) {
        contents.hasDesc = true;
        contents.*field = *desc;
    }
}

// Null or foreign resources pass here, the latter being reported by writeView. Example:
// FirstElement 10, NumElements 6, stride 16 reach byte 256, so the buffer's Width must be at least
// 256.
std::string checkBufferRange(ID3D12Resource* resource, uint64_t first, uint64_t count, uint64_t stride) {
    auto storage = storageOf(resource);
    if (!storage || !storage->isBuffer())
        return storage ? "a buffer view of a texture" : "";
    if ((first + count) * stride > storage->desc.Width)
        return "the view's elements reach past the end of the buffer";
    return "";
}

// A structure stride wins over everything, a raw view counts 4-byte words, and otherwise the
// format's bytes per block decide.
uint64_t elementStride(DXGI_FORMAT format, UINT structureStride, bool raw) {
    if (structureStride)
        return structureStride;
    if (raw)
        return 4;
    return formatInfo(format).bytesPerBlock;
}

// What is wrong with the format a shader-resource view reads in: the description's, or the resource's when
// the description leaves it open (no description, or DXGI_FORMAT_UNKNOWN in a texture view). No view reads a
// typeless or a depth format, but for R32_TYPELESS in a raw buffer view, which reads 32-bit words.
std::string shaderResourceFormatProblem(ID3D12Resource* resource,
                                        const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
    // A buffer view keeps its own format even when it is UNKNOWN, as a structured view's is; only
    // texture views, or a missing description, fall back to the resource's format.
    const bool bufferView = desc && desc->ViewDimension == D3D12_SRV_DIMENSION_BUFFER;
    DXGI_FORMAT format = desc ? desc->Format : DXGI_FORMAT_UNKNOWN;
    if (format == DXGI_FORMAT_UNKNOWN && !bufferView)
        if (auto storage = storageOf(resource))
            format = storage->desc.Format;
    const std::string named =
        std::string(desc && desc->Format != DXGI_FORMAT_UNKNOWN ? "the view's" : "the resource's") +
        " format " + std::to_string(int(format));
    // Depth is checked before the raw-buffer exception, so a depth format is refused in every kind
    // of view.
    if (formatInfo(format).depth)
        return named + " is a depth format; a view reads depth through a colour format of its size";
    if (bufferView && (desc->Buffer.Flags & D3D12_BUFFER_SRV_FLAG_RAW) && format == DXGI_FORMAT_R32_TYPELESS)
        return "";
    if (isTypeless(format))
        return named + " is typeless; a view needs a typed format";
    return "";
}

} // namespace

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::ConstantBufferView;
    std::string problem;
    ID3D12Resource* resource = nullptr;
    if (!desc) {
        problem = "the description is missing";
    } else {
        contents.hasDesc = true;
        contents.constantBufferView = *desc;
        // The alignment problem can still be replaced by the range problem below. Example:
        // SizeInBytes 300 fails, 512 passes.
        if (desc->BufferLocation % 256 || desc->SizeInBytes % 256 || desc->SizeInBytes > 65536)
            problem = "BufferLocation and SizeInBytes must be multiples of 256, the size at most 65536";
        // The lock guards only the buffer lookup; writeView takes it again for the slot.
        std::lock_guard lock(gpuMutex());
        auto buffer = desc->BufferLocation ? findBuffer(desc->BufferLocation) : nullptr;
        // A BufferLocation of 0 is a null view and skips the lookup. Example: a 512-byte buffer at
        // 0x10000 with location 0x10100 and size 512 ends at 0x10300, past 0x10200, and is
        // refused.
        if (desc->BufferLocation &&
            (!buffer || desc->BufferLocation + desc->SizeInBytes > buffer->gpuAddress + buffer->desc.Width))
            problem = "the view's range is not inside one live buffer";
        // The slot records the buffer's object as its resource, so a CBV is tied to the resource
        // it points into.
        if (buffer)
            resource = buffer->object;
    }
    writeView("CreateConstantBufferView", D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, handle, resource, contents,
              problem);
}

void Device::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::ShaderResourceView;
    // D3D12_RESOURCE_FLAG_NONE is 0, so no resource flag is required; format problems are checked
    // only once the resource and description pass.
    std::string problem = viewProblem(resource, desc, D3D12_RESOURCE_FLAG_NONE, "");
    if (problem.empty())
        problem = shaderResourceFormatProblem(resource, desc);
    // The description is copied before the range and dimension checks, but writeView stores it
    // only when they find nothing.
    keepDesc(contents, &DescriptorContents::shaderResourceView, desc);
    if (desc && problem.empty()) {
        if (desc->ViewDimension == D3D12_SRV_DIMENSION_BUFFER) {
            // A structure stride with a typed format is refused before any range is computed.
            if (desc->Buffer.StructureByteStride && desc->Format != DXGI_FORMAT_UNKNOWN)
                problem = "a structured buffer view needs DXGI_FORMAT_UNKNOWN";
            else
                problem = checkBufferRange(resource, desc->Buffer.FirstElement, desc->Buffer.NumElements,
                                           elementStride(desc->Format, desc->Buffer.StructureByteStride,
                                                         desc->Buffer.Flags & D3D12_BUFFER_SRV_FLAG_RAW));
        } else if (auto storage = storageOf(resource)) {
            // An acceleration-structure view is the one non-buffer dimension allowed on a buffer;
            // every other texture dimension there is refused, and texture dimensions on textures
            // go to textureViewProblem.
            if (storage->isBuffer() &&
                desc->ViewDimension != D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE)
                problem = "a texture view of a buffer";
            else
                problem = textureViewProblem(*storage, *desc);
        }
    }
    writeView("CreateShaderResourceView", D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, handle, resource, contents,
              problem);
}

void Device::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                       const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                       D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::UnorderedAccessView;
    // The counter resource is stored as given; no check below looks at it.
    contents.counterResource = counter;
    std::string problem = viewProblem(resource, desc, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                      "D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS");
    keepDesc(contents, &DescriptorContents::unorderedAccessView, desc);
    // Only buffer views get a range check here; texture UAV descriptions are stored after the flag
    // check alone.
    if (desc && problem.empty() && desc->ViewDimension == D3D12_UAV_DIMENSION_BUFFER)
        problem = checkBufferRange(resource, desc->Buffer.FirstElement, desc->Buffer.NumElements,
                                   elementStride(desc->Format, desc->Buffer.StructureByteStride,
                                                 desc->Buffer.Flags & D3D12_BUFFER_UAV_FLAG_RAW));
    writeView("CreateUnorderedAccessView", D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, handle, resource, contents,
              problem);
}

void Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::RenderTargetView;
    std::string problem = viewProblem(resource, desc, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                      "D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET");
    keepDesc(contents, &DescriptorContents::renderTargetView, desc);
    writeView("CreateRenderTargetView", D3D12_DESCRIPTOR_HEAP_TYPE_RTV, handle, resource, contents, problem);
}

void Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::DepthStencilView;
    std::string problem = viewProblem(resource, desc, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                      "D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL");
    keepDesc(contents, &DescriptorContents::depthStencilView, desc);
    // Only a given description's format is checked; without one the resource's format is not
    // looked at here.
    if (desc && problem.empty() && !formatInfo(desc->Format).depth)
        problem = "the view format is not a depth format";
    writeView("CreateDepthStencilView", D3D12_DESCRIPTOR_HEAP_TYPE_DSV, handle, resource, contents, problem);
}

void Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    DescriptorContents contents;
    contents.kind = DescriptorKind::Sampler;
    std::string problem;
    if (!desc)
        problem = "the description is missing";
    else {
        contents.hasDesc = true;
        contents.sampler = *desc;
    }
    // No resource, so writeView's resource check never applies; only the handle and a missing
    // description can fail.
    writeView("CreateSampler", D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, handle, nullptr, contents, problem);
}

void Device::CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE destination,
                                   D3D12_CPU_DESCRIPTOR_HANDLE source, D3D12_DESCRIPTOR_HEAP_TYPE type) {
    // The lock is held over the whole loop, so no heap can be destroyed between slots. The source
    // handle is resolved first and its message wins; on the first bad pair the copy stops, and
    // descriptors copied before it stay copied.
    std::unique_lock lock(gpuMutex());
    uint32_t increment = descriptorIncrement(type);
    for (UINT i = 0; i < count; ++i) {
        std::string problem;
        Descriptor* from = cpuDescriptor(source.ptr + SIZE_T(i) * increment, type, &problem);
        Descriptor* to =
            from ? cpuDescriptor(destination.ptr + SIZE_T(i) * increment, type, &problem) : nullptr;
        if (!to) {
            lock.unlock();
            reportValidationError("CopyDescriptorsSimple: " + problem);
            return;
        }
        *to = *from;
    }
}

void Device::CopyDescriptors(UINT destinationRanges, const D3D12_CPU_DESCRIPTOR_HANDLE* destinationStarts,
                             const UINT* destinationSizes, UINT sourceRanges,
                             const D3D12_CPU_DESCRIPTOR_HANDLE* sourceStarts, const UINT* sourceSizes,
                             D3D12_DESCRIPTOR_HEAP_TYPE type) {
    // Walk both range lists in step, one descriptor at a time.
    UINT di = 0, dOffset = 0, si = 0, sOffset = 0;
    // Example: destination sizes {3} and source sizes {2, 1} copy source 0 slots 0 and 1 to
    // destination slots 0 and 1, then source 1 slot 0 to destination slot 2. Null size arrays make
    // every range one descriptor long, and copying stops when either list runs out.
    uint32_t increment = descriptorIncrement(type);
    while (di < destinationRanges && si < sourceRanges) {
        UINT dSize = destinationSizes ? destinationSizes[di] : 1;
        UINT sSize = sourceSizes ? sourceSizes[si] : 1;
        // Each descriptor is a separate call that takes the lock and may report, so a bad pair
        // reports and the walk goes on with the next one.
        CopyDescriptorsSimple(1, {destinationStarts[di].ptr + SIZE_T(dOffset) * increment},
                              {sourceStarts[si].ptr + SIZE_T(sOffset) * increment}, type);
        if (++dOffset >= dSize) {
            ++di;
            dOffset = 0;
        }
        if (++sOffset >= sSize) {
            ++si;
            sOffset = 0;
        }
    }
}

} // namespace standin
