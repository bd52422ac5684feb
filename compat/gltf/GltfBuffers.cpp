// Buffer loading: the GLB BIN chunk for a first buffer without a URI, base64 "data:" URIs, and files named
// relative to the glTF file (its folder taken up to the last '/' or '\', the URI percent-decoded).
#include "GltfInternal.h"

#include <string>

namespace gltf {
namespace {

// Gives a hex digit's value in either case, or -1. This lets cgltf_decode_uri tell an escape such
// as "%41" from a stray '%'.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Gives the position in the standard base64 alphabet. The padding '=' and every other character
// give -1, which fails the decode only if the loop reaches it.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes the first size bytes of base64 text; trailing text (padding included) is not read.
cgltf_result decodeBase64(Storage& storage, std::string_view text, cgltf_size size, void** out) {
    cgltf_size bits = 0;
    // Each character carries 6 bits, so size bytes need ceil(size*8/6) characters: 4 bytes are 32
    // bits, and (32+5)/6 = 6 characters. Checking this first keeps every text[next++] inside the
    // view.
    if (!multiplyChecked(size, 8, &bits) || (bits + 5) / 6 > text.size())
        return cgltf_result_io_error;
    auto* bytes = storage.allocate<uint8_t>(size);
    uint32_t buffer = 0;
    int bufferBits = 0;
    size_t next = 0;
    for (cgltf_size i = 0; i < size; ++i) {
        // Refills 6 bits at a time until a whole byte is held. Leftovers are 0, 2 or 4 bits, so
        // the buffer never holds more than 12.
        while (bufferBits < 8) {
            int value = base64Value(text[next++]);
            if (value < 0)
                return cgltf_result_io_error;
            buffer = (buffer << 6) | static_cast<uint32_t>(value);
            bufferBits += 6;
        }
        // Takes the top 8 of the held bits as the next byte.
        bytes[i] = static_cast<uint8_t>(buffer >> (bufferBits - 8));
        bufferBits -= 8;
        // Keeps only the bits not yet written out, so older bits never shift upward into a later
        // byte.
        buffer &= (1u << bufferBits) - 1;
    }
    *out = bytes;
    return cgltf_result_success;
}

cgltf_result loadDataUri(Storage& storage, const char* uri, cgltf_size size, void** out) {
    std::string_view text(uri);
    size_t comma = text.find(',');
    // Requires ";base64" just before the first comma. "data:application/octet-stream;base64,AAAA"
    // passes, while a data URI without it gives unknown_format.
    if (comma == std::string_view::npos || comma < 7 || text.substr(comma - 7, 7) != ";base64")
        return cgltf_result_unknown_format;
    return decodeBase64(storage, text.substr(comma + 1), size, out);
}

cgltf_result loadFileUri(Storage& storage, const char* gltfPath, const char* uri, cgltf_size size,
                         void** out) {
    std::string_view base(gltfPath);
    size_t slash = base.find_last_of("/\\");
    // Keeps the glTF file's folder with its separator, so "models/a.gltf" and "b.bin" give
    // "models/b.bin". With no separator, the decoded URI is used as it is.
    std::string path(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
    std::string decoded(uri);
    // Decodes in place, then trims the string to the returned length, since decoding can only
    // shorten it.
    decoded.resize(cgltf_decode_uri(decoded.data()));
    path += decoded;
    // Copies the size because readFile may rewrite it; the buffer's declared size limits what is
    // read.
    cgltf_size readSize = size;
    return readFile(storage, path.c_str(), &readSize, out);
}

cgltf_result loadBuffer(Storage& storage, cgltf_buffer& buffer, const char* gltfPath) {
    void* bytes = nullptr;
    cgltf_result result = cgltf_result_success;
    // Anything that is not a "data:" URI and contains "://" names some other scheme and is
    // refused.
    const bool fromFile = std::strncmp(buffer.uri, "data:", 5) != 0;
    if (!fromFile)
        result = loadDataUri(storage, buffer.uri, buffer.size, &bytes);
    else if (std::strstr(buffer.uri, "://"))
        result = cgltf_result_unknown_format;
    else
        result = loadFileUri(storage, gltfPath, buffer.uri, buffer.size, &bytes);
    if (result != cgltf_result_success)
        return result;
    // Set only on success, so a failed buffer keeps null data and a later call tries it again.
    buffer.data = bytes;
    // As cgltf marks them: bytes read from a file go back through the file release, decoded ones through
    // free.
    buffer.data_free_method =
        fromFile ? cgltf_data_free_method_file_release : cgltf_data_free_method_memory_free;
    return cgltf_result_success;
}

} // namespace

} // namespace gltf

using namespace gltf;

extern "C" {

cgltf_size cgltf_decode_uri(char* uri) {
    char* write = uri;
    const char* read = uri;
    // The write position never passes the read position, so decoding in place works. For example,
    // "a%20b" becomes "a b", while "%zz" is copied unchanged.
    while (*read) {
        if (read[0] == '%') {
            // read[2] is looked at only when read[1] is a hex digit, so the terminator is never passed.
            int high = hexValue(read[1]);
            int low = high >= 0 ? hexValue(read[2]) : -1;
            if (low >= 0) {
                *write++ = static_cast<char>(high * 16 + low);
                read += 3;
                continue;
            }
        }
        *write++ = *read++;
    }
    *write = '\0';
    // The length excludes the terminator.
    return static_cast<cgltf_size>(write - uri);
}

cgltf_result cgltf_load_buffers(const cgltf_options* options, cgltf_data* data, const char* gltf_path) {
    if (!options || !data)
        return cgltf_result_invalid_options;
    Storage& storage = *storageOf(data);
    try {
        // In a GLB, the first buffer without a URI takes the BIN chunk directly. Its free method
        // is none because it does not own those bytes.
        if (data->buffers_count && !data->buffers[0].data && !data->buffers[0].uri && data->bin) {
            // The BIN chunk may be longer than the buffer, for example through padding, but not
            // shorter.
            if (data->bin_size < data->buffers[0].size)
                return cgltf_result_data_too_short;
            data->buffers[0].data = const_cast<void*>(data->bin);
            data->buffers[0].data_free_method = cgltf_data_free_method_none;
        }
        for (cgltf_size i = 0; i < data->buffers_count; ++i) {
            cgltf_buffer& buffer = data->buffers[i];
            // Skips buffers that already have bytes, whether from the BIN chunk or an earlier
            // call, and buffers with no URI.
            if (buffer.data || !buffer.uri)
                continue;
            // Only file URIs need a folder, so a null gltf_path still allows data URIs.
            if (!gltf_path && std::strncmp(buffer.uri, "data:", 5) != 0)
                return cgltf_result_invalid_options;
            cgltf_result result = loadBuffer(storage, buffer, gltf_path);
            if (result != cgltf_result_success)
                return result;
        }
    } catch (const std::bad_alloc&) {
        // Storage reports a failed allocation as bad_alloc; buffers loaded before it keep their
        // bytes.
        return cgltf_result_out_of_memory;
    }
    return cgltf_result_success;
}

} // extern "C"
