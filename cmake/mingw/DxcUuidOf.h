#pragma once
// The DirectX Shader Compiler's API header (dxcapi.h) gives each interface its UUID with
// CROSS_PLATFORM_UUIDOF(interface, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"), which on Windows becomes
// __declspec(uuid(...)), the attribute that MSVC's __uuidof reads. GCC ignores that attribute: MinGW-w64's
// __uuidof (and so IID_PPV_ARGS) reads a __CRT_UUID_DECL instead. The header defines the macro only where it
// is not defined yet, so the MinGW toolchain file (cmake/mingw-w64-x86_64.cmake) force-includes this file
// into every C++ source: each interface is declared with the UUID the header itself states, parsed at compile
// time, and the program includes <dxcapi.h> unchanged. Nothing here is needed or used with MSVC.
#if defined(__MINGW32__) && defined(__cplusplus) && !defined(CROSS_PLATFORM_UUIDOF)

namespace lantern_mingw {

constexpr unsigned hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    throw "not a hexadecimal digit"; // Not a constant expression: a malformed UUID stops the compile.
}

// The value of `count` hexadecimal digits from `first` of a UUID in its registry form (36 characters with
// dashes after the 8th, 12th, 16th and 20th digit).
template <unsigned long Size>
constexpr unsigned long uuidField(const char (&text)[Size], unsigned first, unsigned count) {
    static_assert(Size == 37, "a UUID is written as xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "a UUID's groups are separated by dashes";
    unsigned long value = 0;
    for (unsigned i = first; i < first + count; ++i)
        value = value * 16 + hexDigit(text[i]);
    return value;
}

} // namespace lantern_mingw

// __CRT_UUID_DECL comes from MinGW-w64's _mingw.h, which windows.h includes before dxcapi.h is read.
#define CROSS_PLATFORM_UUIDOF(interface, spec)                                                               \
    struct interface;                                                                                        \
    __CRT_UUID_DECL(interface, lantern_mingw::uuidField(spec, 0, 8), lantern_mingw::uuidField(spec, 9, 4),   \
                    lantern_mingw::uuidField(spec, 14, 4), lantern_mingw::uuidField(spec, 19, 2),            \
                    lantern_mingw::uuidField(spec, 21, 2), lantern_mingw::uuidField(spec, 24, 2),            \
                    lantern_mingw::uuidField(spec, 26, 2), lantern_mingw::uuidField(spec, 28, 2),            \
                    lantern_mingw::uuidField(spec, 30, 2), lantern_mingw::uuidField(spec, 32, 2),            \
                    lantern_mingw::uuidField(spec, 34, 2))

// MinGW-w64's sal.h lacks one annotation the header uses; like the others there, it means nothing to the
// compiler.
#ifndef _Maybenull_
#define _Maybenull_
#endif

#endif
