# The kit for ORVIK's installer, made by every Windows build in its own directory: kit/ holds
# the library, its header and export list, the command yxmigrate.exe of the same bitness, a
# sample catalogue, a sample satellite and the integration note, and
# YxMiglib-VERSION-winNN-kit.zip beside it holds the same.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(YX_KIT_BITS 64)
    set(YX_KIT_OTHER_BITS 32)
    set(YX_KIT_MACHINE x64)
else()
    set(YX_KIT_BITS 32)
    set(YX_KIT_OTHER_BITS 64)
    set(YX_KIT_MACHINE x86)
endif()
set(YX_KIT_DIR "${CMAKE_BINARY_DIR}/kit")
set(YX_KIT_ZIP "${CMAKE_BINARY_DIR}/YxMiglib-${PROJECT_VERSION}-win${YX_KIT_BITS}-kit.zip")
set(YX_KIT_SATELLITE_DIR sample-translation-deu)

set(note "${CMAKE_BINARY_DIR}/kit-note/Integration.txt")
configure_file("${PROJECT_SOURCE_DIR}/packaging/kit/Integration.txt" "${note}" @ONLY
               NEWLINE_STYLE WIN32)

# What the kit holds, as the zip lists it.
set(YX_KIT_FILES
    YxMiglib.dll
    YxMiglib.h
    YxMiglib.def
    yxmigrate.exe
    Migrate-sample.xml
    Integration.txt
    ${YX_KIT_SATELLITE_DIR}/MigrateRes.dll)
set(kitSources
    "${PROJECT_SOURCE_DIR}/packaging/kit/YxMiglib.h"
    "${PROJECT_SOURCE_DIR}/res/YxMiglib.def"
    "${PROJECT_SOURCE_DIR}/packaging/kit/Migrate-sample.xml"
    "${note}")

add_custom_command(
    OUTPUT "${YX_KIT_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${YX_KIT_DIR}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${YX_KIT_DIR}/${YX_KIT_SATELLITE_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:YxMiglib>" "$<TARGET_FILE:yxmigrate_exe>"
            ${kitSources} "${YX_KIT_DIR}/"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:MigrateRes>"
            "${YX_KIT_DIR}/${YX_KIT_SATELLITE_DIR}/"
    # The installed files need no symbol table; the kit's copies are half the size without.
    COMMAND "${CMAKE_STRIP}" --strip-all "${YX_KIT_DIR}/YxMiglib.dll" "${YX_KIT_DIR}/yxmigrate.exe"
    COMMAND ${CMAKE_COMMAND} -E chdir "${YX_KIT_DIR}"
            ${CMAKE_COMMAND} -E tar cf "${YX_KIT_ZIP}" --format=zip -- ${YX_KIT_FILES}
    DEPENDS YxMiglib MigrateRes yxmigrate_exe ${kitSources}
    COMMENT "Making the installer's kit in ${YX_KIT_DIR}"
    VERBATIM)
add_custom_target(yx_kit ALL DEPENDS "${YX_KIT_ZIP}")
