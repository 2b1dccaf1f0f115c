# pugixml, nlohmann's JSON, xxHash and GoogleTest: Debian's packages natively; built from source for the Windows world.
# There YX_PUGIXML_SOURCE_DIR names pugixml's unpacked source (scripts/fetch-windows-deps
# fetches it when it is not given) and YX_GOOGLETEST_SOURCE_DIR GoogleTest's (Debian's
# googletest package by default).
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
