#pragma once
// For the syntax check of scripts/check-windows.sh only, which compiles the sources against the project's own
// declaration of the compiler's API (platform/include/dxcapi.h): that takes its basic types from
// DirectX-Headers' Linux adapter, which on Windows are the Windows headers' own. The cross-build uses the
// compiler's real dxcapi.h instead.
#include <windows.h>
#include <unknwn.h>
