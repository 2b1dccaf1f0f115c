# Writes the simple case mappings of the Unicode data as C++ tables, for the case folding of
# registry and file names. Run as a script on the build host, also for the cross build:
#   cmake -DINPUT=UnicodeData.txt -DOUTPUT=case_fold_table.inc -P UnicodeCaseTable.cmake
# Only the basic plane: names are compared one UTF-16 code unit at a time, as Windows does.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${INPUT}")
    message(FATAL_ERROR "No Unicode data at ${INPUT}")
endif()
file(READ "${INPUT}" data)
# Fields are separated by ";", which CMake lists would split on.
string(REPLACE ";" "," data "\n${data}")
set(field "[^,\n]*,")
set(skip "${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}")
set(code "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]")
# Field 12 is the simple upper-case mapping, field 13 the simple lower-case one.
string(REGEX MATCHALL "\n${code},${skip}${code}," upper "${data}")
string(REGEX MATCHALL "\n${code},${skip}[0-9A-F]*,${code}," lower "${data}")

function(pairs lines column out)
    set(text "")
    set(count 0)
    foreach(line IN LISTS lines)
        string(REPLACE "," ";" fields "${line}")
        list(GET fields 0 from)
        list(GET fields ${column} to)
        string(STRIP "${from}" from)
        string(APPEND text "    {0x${from}, 0x${to}},\n")
        math(EXPR count "${count} + 1")
    endforeach()
    if(count LESS 1000)
        message(FATAL_ERROR "Only ${count} case mappings in ${INPUT}: not the Unicode data")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
pairs("${upper}" 12 upperPairs)
pairs("${lower}" 13 lowerPairs)

file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT} by cmake/UnicodeCaseTable.cmake; not to be edited.
// Pairs of (code unit, its simple upper-case mapping) and (code unit, its simple lower-case
// mapping), in code order.
constexpr CasePair kSimpleUpperCase[] = {
${upperPairs}};
constexpr CasePair kSimpleLowerCase[] = {
${lowerPairs}};
")
# Replaced only when it changed, so that a rerun rebuilds nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
