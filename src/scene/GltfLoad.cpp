#include "scene/GltfLoad.h"

#include "core/Paths.h"
#include "core/Report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void stop(const char* message, cgltf_data* data, const std::string& detail = {}) {
    cgltf_free(data);
    std::puts(message);
    if (!detail.empty())
        std::puts(detail.c_str());
    endProgram(1);
}

// The first buffer that a buffer view uses but that has no bytes after loading, or null. cgltf_load_buffers
// loads only a buffer with a URI, or a GLB's first buffer from its BIN chunk, and passes over any other
// without a word; its views would then read as zeros. A buffer no view uses is never read.
const cgltf_buffer* bufferWithoutData(const cgltf_data* data) {
    for (cgltf_size i = 0; i < data->buffer_views_count; ++i) {
        const cgltf_buffer* buffer = data->buffer_views[i].buffer;
        if (buffer && !buffer->data)
            return buffer;
    }
    return nullptr;
}

// The line that names a buffer without bytes: its index, and its name when it has one. Such a buffer has no
// URI (loading fails on any URI it cannot read), so what is missing is always the same.
std::string describeBufferWithoutData(const cgltf_data* data, const cgltf_buffer* buffer) {
    std::string line = "Buffer " + std::to_string(buffer - data->buffers);
    if (buffer->name)
        line += std::string(" \"") + buffer->name + "\"";
    return line + " has no data (no uri, and no GLB BIN chunk for it)";
}

} // namespace

cgltf_data* loadGltf(const char* filePath) {
    cgltf_options options = {};
    std::string path = toNativePath(filePath);
    cgltf_data* data = nullptr;
    if (cgltf_parse_file(&options, path.c_str(), &data) != cgltf_result_success)
        stop("cgltf_parse_file(&options, filePath, &data) failed", data);
    if (cgltf_load_buffers(&options, data, path.c_str()) != cgltf_result_success)
        stop("cgltf_load_buffers(&options, data, filePath) failed", data);
    if (const cgltf_buffer* empty = bufferWithoutData(data))
        stop("cgltf_load_buffers(&options, data, filePath) failed", data,
             describeBufferWithoutData(data, empty));
    if (cgltf_validate(data) != cgltf_result_success)
        stop("cgltf_validate(data) failed", data);
    return data;
}

void releaseGltfBuffers(cgltf_data* data) {
    // As cgltf_free releases them: a file's bytes through the data's file release, or, where that is null (as
    // cgltf leaves it with zeroed options), as cgltf's default file release does, through the memory free
    // function or else free(); loaded bytes through the memory free function, or free() where it is null.
    void (*memoryFree)(void*, void*) = data->memory.free_func;
    if (!memoryFree)
        memoryFree = [](void*, void* bytes) { std::free(bytes); };
    for (cgltf_size i = 0; i < data->buffers_count; ++i) {
        cgltf_buffer& buffer = data->buffers[i];
        if (!buffer.data)
            continue;
        if (buffer.data_free_method == cgltf_data_free_method_file_release && data->file.release)
            data->file.release(&data->memory, &data->file, buffer.data);
        else if (buffer.data_free_method == cgltf_data_free_method_file_release ||
                 buffer.data_free_method == cgltf_data_free_method_memory_free)
            memoryFree(data->memory.user_data, buffer.data);
        else
            continue;
        buffer.data = nullptr;
        buffer.data_free_method = cgltf_data_free_method_none;
    }
}
