# pugixml, nlohmann's JSON, xxHash, libzip and GoogleTest: Debian's packages natively; built from source for the Windows world.
# There YX_PUGIXML_SOURCE_DIR names pugixml's unpacked source and YX_LIBZIP_SOURCE_DIR libzip's
# (scripts/fetch-windows-deps fetches each when it is not given), and YX_GOOGLETEST_SOURCE_DIR
# GoogleTest's (Debian's googletest package by default). libzip links Debian's MinGW zlib.
# libzip from its own CMake project, as the bundle needs it and no more: static, deflate alone
# (zlib), no encryption, no tools, tests, examples or manual pages. The Windows world only.
macro(yx_windows_libzip)
    if(NOT YX_LIBZIP_SOURCE_DIR)
        execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-windows-deps" libzip
                        OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE fetchResult)
        if(NOT fetchResult EQUAL 0 OR NOT EXISTS "${fetched}/lib/zip_open.c")
            message(FATAL_ERROR "libzip's source could not be fetched: run scripts/fetch-windows-deps"
                                " libzip or set YX_LIBZIP_SOURCE_DIR")
        endif()
        set(YX_LIBZIP_SOURCE_DIR "${fetched}" CACHE PATH "libzip's unpacked source" FORCE)
    endif()
    # Debian's MinGW zlib, its static archive: nothing more to ship beside the binaries.
    find_path(ZLIB_INCLUDE_DIR zlib.h)
    find_library(ZLIB_LIBRARY NAMES libz.a)
    if(NOT ZLIB_INCLUDE_DIR OR NOT ZLIB_LIBRARY)
        message(FATAL_ERROR "MinGW's zlib is missing: run scripts/install-deps windows")
    endif()
    enable_language(C)
    include(YxLibzipChecks)
    foreach(option BUILD_SHARED_LIBS LIBZIP_DO_INSTALL BUILD_TOOLS BUILD_REGRESS BUILD_EXAMPLES
                   BUILD_DOC ENABLE_BZIP2 ENABLE_LZMA ENABLE_COMMONCRYPTO ENABLE_GNUTLS
                   ENABLE_MBEDTLS ENABLE_OPENSSL ENABLE_WINDOWS_CRYPTO)
        set(${option} OFF CACHE BOOL "" FORCE)
    endforeach()
    # Its static library takes the visibility it asks for, as CMake's newer policy has it.
    set(CMAKE_POLICY_DEFAULT_CMP0063 NEW)
    add_subdirectory("${YX_LIBZIP_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_libzip" EXCLUDE_FROM_ALL)
    target_compile_options(zip PRIVATE -w)
endmacro()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    if(NOT YX_PUGIXML_SOURCE_DIR)
        execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-windows-deps"
                        OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE fetchResult)
        if(NOT fetchResult EQUAL 0 OR NOT EXISTS "${fetched}/src/pugixml.cpp")
            message(FATAL_ERROR "pugixml's source could not be fetched: run scripts/fetch-windows-deps"
                                " or set YX_PUGIXML_SOURCE_DIR")
        endif()
        set(YX_PUGIXML_SOURCE_DIR "${fetched}" CACHE PATH "pugixml's unpacked source" FORCE)
    endif()
    add_library(pugixml STATIC "${YX_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    target_include_directories(pugixml SYSTEM PUBLIC "${YX_PUGIXML_SOURCE_DIR}/src")
    add_library(pugixml::pugixml ALIAS pugixml)
    yx_windows_libzip()
    # nlohmann's JSON is header-only: its directory alone, so that no other header of the
    # build machine comes into the cross build.
    set(yxNlohmannHeaders "${CMAKE_BINARY_DIR}/_header_only")
    if(NOT EXISTS /usr/include/nlohmann/json.hpp)
        message(FATAL_ERROR "nlohmann's JSON headers are missing: run scripts/install-deps windows")
    endif()
    file(COPY /usr/include/nlohmann DESTINATION "${yxNlohmannHeaders}")
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE "${yxNlohmannHeaders}")
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
    # xxHash is used header-only too: its one header, in a directory of its own.
    set(yxXxhashHeaders "${CMAKE_BINARY_DIR}/_header_only_xxhash")
    if(NOT EXISTS /usr/include/xxhash.h)
        message(FATAL_ERROR "xxHash's header is missing: run scripts/install-deps windows")
    endif()
    file(COPY /usr/include/xxhash.h DESTINATION "${yxXxhashHeaders}")
    add_library(yx_xxhash INTERFACE)
    target_include_directories(yx_xxhash SYSTEM INTERFACE "${yxXxhashHeaders}")
    if(YX_BUILD_TESTS)
        if(NOT YX_GOOGLETEST_SOURCE_DIR)
            set(YX_GOOGLETEST_SOURCE_DIR /usr/src/googletest)
        endif()
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory("${YX_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL)
        # GoogleTest 1.11 and later name its targets GTest::... itself.
        foreach(lib gtest gtest_main gmock)
            if(NOT TARGET GTest::${lib})
                add_library(GTest::${lib} ALIAS ${lib})
            endif()
        endforeach()
    endif()
else()
    find_package(pugixml REQUIRED)
    find_package(nlohmann_json 3 REQUIRED)
    # xxHash header-only, from the system's include directory.
    add_library(yx_xxhash INTERFACE)
    if(NOT TARGET pugixml::pugixml)
        add_library(pugixml::pugixml ALIAS pugixml)
    endif()
    if(YX_BUILD_TESTS)
        find_package(GTest REQUIRED)
    endif()
endif()
