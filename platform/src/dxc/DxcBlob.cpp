// Blobs, file loading and the default include handler of the stand-in shader compiler.
#include "common/FileContents.h"
#include "dxc/DxcInternal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace standin::dxc {

// The message goes to stderr on every call; callers with out-parameters use the template overload,
// which clears them first.
HRESULT notImplemented(const char* method) {
    std::fprintf(stderr, "stand-in: %s not implemented\n", method);
    return E_NOTIMPL;
}

// Encodes wide characters, each taken as one code point, as UTF-8. A null pointer gives an empty
// string.
std::string narrow(const wchar_t* text) {
    std::string result;
    if (!text)
        return result;
    for (; *text; ++text) {
        auto code = static_cast<uint32_t>(*text);
        // Values above U+10FFFF and lone surrogate values have no UTF-8 form, so each one becomes
        // U+FFFD.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        // The code point's size picks 1 to 4 bytes. Example: U+00E9 (233) gives 0xC0 | (233 >> 6)
        // = 0xC3, then 0x80 | (233 & 0x3F) = 0xA9.
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

// Decodes UTF-8 into wide characters and never fails: each bad byte is replaced with U+FFFD.
std::wstring widen(const std::string& text) {
    std::wstring result;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. A stray continuation byte or an invalid lead
        // gives 0.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        // A bad lead or a sequence cut off by the end of the text costs one U+FFFD and one byte,
        // then decoding resumes at the next byte.
        if (length == 0 || i + length > text.size()) {
            result += L'\uFFFD';
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead. Example: 0xC3 0xA9 has length 2, so code = 0xC3 &
        // 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // If any continuation byte lacks the 10xxxxxx form, only the lead is consumed, so the
        // following bytes get decoded again on their own.
        result += valid ? static_cast<wchar_t>(code) : L'\uFFFD';
        i += valid ? length : 1;
    }
    return result;
}

namespace {

// A COM blob that owns its bytes; the reference count starts at 1 in ComObject, which goes to the
// creator.
class Blob final : public IDxcBlobUtf8, public ComObject {
public:
    Blob(std::string bytes, bool known, UINT32 codePage, bool countsTerminator)
        : bytes(std::move(bytes)), known(known), codePage(codePage), countsTerminator(countsTerminator) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // IDxcBlobUtf8 is only handed out when the encoding is known to be UTF-8; other blobs
        // answer as IDxcBlobEncoding at most.
        if (known && codePage == DXC_CP_UTF8)
            return answerQuery(riid, object, static_cast<IUnknown*>(this), static_cast<IDxcBlob*>(this),
                               static_cast<IDxcBlobEncoding*>(this), static_cast<IDxcBlobUtf8*>(this));
        return answerQuery(riid, object, static_cast<IUnknown*>(this), static_cast<IDxcBlob*>(this),
                           static_cast<IDxcBlobEncoding*>(this));
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes.data(); }
    // Text blobs count the NUL that std::string keeps after the data, so the buffer size is one
    // more than the string length.
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes.size() + (countsTerminator ? 1 : 0); }

    HRESULT STDMETHODCALLTYPE GetEncoding(BOOL* pKnown, UINT32* pCodePage) override {
        if (pKnown)
            *pKnown = known ? TRUE : FALSE;
        if (pCodePage)
            *pCodePage = codePage;
        return S_OK;
    }

    // std::string keeps a NUL after its last byte, so the text is always terminated.
    LPCSTR STDMETHODCALLTYPE GetStringPointer() override { return bytes.c_str(); }
    SIZE_T STDMETHODCALLTYPE GetStringLength() override { return bytes.size(); }

private:
    std::string bytes;
    bool known;
    UINT32 codePage;
    bool countsTerminator;
};

// Reads includes from the file system through loadFileBlob.
class DefaultIncludeHandler final : public IDxcIncludeHandler, public ComObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return answerQuery(riid, object, static_cast<IUnknown*>(this),
                           static_cast<IDxcIncludeHandler*>(this));
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    // The out-parameter is cleared before the load, so a failed load leaves it null.
    HRESULT STDMETHODCALLTYPE LoadSource(LPCWSTR pFilename, IDxcBlob** ppIncludeSource) override {
        if (!ppIncludeSource)
            return E_POINTER;
        *ppIncludeSource = nullptr;
        IDxcBlobEncoding* blob = nullptr;
        // No code page is passed, so byte-order marks decide the encoding. The new blob's initial
        // reference passes to the caller.
        HRESULT result = loadFileBlob(pFilename, nullptr, &blob);
        *ppIncludeSource = blob;
        return result;
    }
};

// Why a file cannot be read, as the Windows file functions would say it.
HRESULT missingFileResult(const std::filesystem::path& path) {
    // A parent that is missing or not a folder yields path-not-found; a query error also counts as
    // not a folder. Example: "a/b.hlsl" with no folder "a" gives pathNotFound, while a bare
    // "b.hlsl" always gives fileNotFound.
    std::error_code error;
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, error))
        return pathNotFound;
    return fileNotFound;
}

} // namespace

// Binary or non-text blobs: the size excludes the terminating NUL.
IDxcBlobUtf8* createBlob(std::string bytes, bool known, UINT32 codePage) {
    return new Blob(std::move(bytes), known, codePage, false);
}

// Always UTF-8 with the NUL counted in the buffer size.
IDxcBlobUtf8* createTextBlob(std::string text) {
    return new Blob(std::move(text), true, DXC_CP_UTF8, true);
}

HRESULT loadFileBlob(LPCWSTR fileName, const UINT32* codePage, IDxcBlobEncoding** blob) {
    if (!blob)
        return E_POINTER;
    *blob = nullptr;
    if (!fileName || !*fileName)
        return E_INVALIDARG;
    std::string name = narrow(fileName);
    // Backslashes become forward slashes so Windows-style paths resolve here.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path path(name);

    std::error_code error;
    // A query error counts as absent too.
    if (!std::filesystem::exists(path, error))
        return missingFileResult(path);
    // A folder, a pipe or anything else but a regular file is refused by the reader.
    std::string bytes;
    if (!readFileContents(path, bytes))
        return accessDenied;

    // An explicit code page wins, even over a byte-order mark. Without one the page defaults to
    // DXC_CP_ACP, marked unknown.
    bool known = codePage != nullptr;
    UINT32 page = codePage ? *codePage : DXC_CP_ACP;
    // Only the UTF-8 and UTF-16 little-endian byte-order marks are recognised. A file shorter than
    // the mark compares unequal. The mark stays in the blob's bytes.
    if (!codePage && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        known = true;
        page = DXC_CP_UTF8;
    } else if (!codePage && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        known = true;
        page = DXC_CP_UTF16;
    }
    *blob = createBlob(std::move(bytes), known, page);
    return S_OK;
}

IDxcIncludeHandler* createDefaultIncludeHandler() {
    return new DefaultIncludeHandler();
}

} // namespace standin::dxc
