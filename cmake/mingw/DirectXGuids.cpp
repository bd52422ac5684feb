// The GUIDs that DirectX-Headers declares (IIDs, CLSIDs and the other DEFINE_GUID names of its headers),
// defined once: the library that DirectX-Headers' own build makes for this, Microsoft::DirectX-Guids, built
// for MinGW-w64, where no distribution ships it. With INITGUID, each DEFINE_GUID of the headers defines its
// GUID instead of declaring it.
#define INITGUID
#include <windows.h>

#include <directx/d3d12.h>
#include <directx/d3d12compatibility.h>
#include <directx/d3d12sdklayers.h>
#include <directx/d3d12shader.h>
#include <directx/d3d12video.h>
#include <directx/d3dcommon.h>
#include <directx/dxcore_interface.h>
