/*
 * Gives UniqueHandle the empty value and closing call for three kinds of Windows handle. The empty
 * values match what the opening functions return on failure, INVALID_HANDLE_VALUE or null, so a
 * failed result can be wrapped directly and tests false.
 */
#pragma once

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace yx {

struct FindTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    // Search handles must be closed with FindClose, not CloseHandle.
    static void Close(Handle handle) { FindClose(handle); }
};
using UniqueFind = UniqueHandle<FindTraits>;

struct FileTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { CloseHandle(handle); }
};
using UniqueFile = UniqueHandle<FileTraits>;

struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { FreeLibrary(handle); }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

}  // namespace yx
