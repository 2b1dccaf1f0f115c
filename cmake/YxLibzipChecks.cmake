# What libzip's configure would find out about MinGW-w64, given beforehand: each of its probes
# is a compile of its own, and they would cost the cross build's configure most of its time.
# A probe whose variable is set is not run. The same for both architectures but size_t's size.
foreach(found _CLOSE _DUP _FDOPEN _FILENO _SETMODE _SNPRINTF _STRDUP _STRICMP _STRTOI64
              _STRTOUI64 _UNLINK FILENO FSEEKO FTELLO SETMODE SNPRINTF STRCASECMP STRDUP
              STRICMP STRTOLL STRTOULL STDBOOL_H STRINGS_H UNISTD_H INTTYPES_H_LIBZIP
              STDINT_H_LIBZIP SYS_TYPES_H_LIBZIP)
    set(HAVE_${found} 1 CACHE INTERNAL "")
endforeach()
foreach(missing ARC4RANDOM CLONEFILE EXPLICIT_BZERO EXPLICIT_MEMSET GETPROGNAME LOCALTIME_R
                FTS_H FICLONERANGE NULLABLE)
    set(HAVE_${missing} "" CACHE INTERNAL "")
endforeach()
set(HAVE_LIB_FTS "" CACHE INTERNAL "")
set(FTS_LIB "" CACHE INTERNAL "")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(yxSizeT 8)
else()
    set(yxSizeT 4)
endif()
foreach(sized __INT8_LIBZIP=1 INT8_T_LIBZIP=1 UINT8_T_LIBZIP=1 __INT16_LIBZIP=2 INT16_T_LIBZIP=2
              UINT16_T_LIBZIP=2 __INT32_LIBZIP=4 INT32_T_LIBZIP=4 UINT32_T_LIBZIP=4
              __INT64_LIBZIP=8 INT64_T_LIBZIP=8 UINT64_T_LIBZIP=8 SHORT_LIBZIP=2 INT_LIBZIP=4
              LONG_LIBZIP=4 LONG_LONG_LIBZIP=8 SIZEOF_OFF_T=4 SIZEOF_SIZE_T=${yxSizeT})
    string(REPLACE "=" ";" pair "${sized}")
    list(GET pair 0 name)
    list(GET pair 1 size)
    set(HAVE_${name} TRUE CACHE INTERNAL "")
    set(${name} ${size} CACHE INTERNAL "")
endforeach()
