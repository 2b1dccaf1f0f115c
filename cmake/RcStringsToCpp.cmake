# Turns the STRINGTABLE and the DIALOGEX templates of a resource script into C++ tables:
#   cmake -DRC=script.rc -DHEADER=resource.h -DOUT=out.cpp -P RcStringsToCpp.cmake
# HEADER gives the #define values of the symbolic ids the templates use.
file(READ "${RC}" rc)
# CMake lists split on ";": keep a text's semicolons out of their way until it is written.
set(semicolon "@YX_SEMICOLON@")
string(REPLACE ";" "${semicolon}" rc "${rc}")

# A quoted resource text as the body of a u"" literal: a doubled quote is the resource
# compiler's escape for one quote; its other escapes (\n, \t, \\) mean the same in C++.
function(yx_rc_literal text out)
    string(REPLACE "\"\"" "\\\"" text "${text}")
    string(REPLACE "${semicolon}" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The numbers behind symbolic ids: the script's header, then what windows.h gives.
set(symbol_IDOK 1)
set(symbol_IDCANCEL 2)
set(symbol_IDC_STATIC -1)
if(HEADER)
    file(STRINGS "${HEADER}" defines REGEX "^#define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+-?[0-9]+")
    foreach(define IN LISTS defines)
        string(REGEX MATCH "^#define[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+(-?[0-9]+)" _ "${define}")
        set(symbol_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endforeach()
endif()
function(yx_rc_number name out)
    if(name MATCHES "^-?[0-9]+$")
        set(${out} ${name} PARENT_SCOPE)
    elseif(DEFINED symbol_${name})
        set(${out} ${symbol_${name}} PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${RC}: unknown resource id ${name}")
    endif()
endfunction()

string(REGEX MATCH "STRINGTABLE[^\n]*\nBEGIN\n(.*)\nEND" block "${rc}")
if(NOT block)
    message(FATAL_ERROR "no STRINGTABLE in ${RC}")
endif()
set(table "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" lines "${table}")
set(entries "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([0-9]+)[ \t]+\"(.*)\"[ \t]*$")
        set(id "${CMAKE_MATCH_1}")
        yx_rc_literal("${CMAKE_MATCH_2}" text)
        string(APPEND entries "        {${id}, u\"${text}\"},\n")
    endif()
endforeach()

# Each dialog: its caption, then every control that carries a text, in template order. A
# control statement names its text first ("text", id, ...); CONTROL puts its class after.
string(REPLACE "\n" ";" rc_lines "${rc}")
set(dialogs "")
set(dialog_id "")
foreach(line IN LISTS rc_lines)
    if(line MATCHES "^([A-Za-z_0-9]+)[ \t]+DIALOGEX[ \t]")
        yx_rc_number("${CMAKE_MATCH_1}" dialog_id)
        set(caption "")
        set(controls "")
        set(in_body FALSE)
    elseif(dialog_id STREQUAL "")
        continue()
    elseif(NOT in_body AND line MATCHES "^CAPTION[ \t]+\"(.*)\"[ \t]*$")
        yx_rc_literal("${CMAKE_MATCH_1}" caption)
    elseif(NOT in_body AND line MATCHES "^BEGIN")
        set(in_body TRUE)
    elseif(in_body AND line MATCHES "^END")
        string(APPEND dialogs
               "    if (dialogId == ${dialog_id}) {\n"
               "        return DialogTexts{u\"${caption}\", {\n${controls}        }};\n"
               "    }\n")
        set(dialog_id "")
    elseif(in_body AND line MATCHES "^[ \t]*[A-Z]+[ \t]+\"((\"\"|[^\"])*)\"[ \t]*,[ \t]*([A-Za-z_0-9-]+)")
        set(raw "${CMAKE_MATCH_1}")
        yx_rc_number("${CMAKE_MATCH_3}" control_id)
        yx_rc_literal("${raw}" text)
        string(APPEND controls "            {${control_id}, u\"${text}\"},\n")
    endif()
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from ${RC}; do not edit.
#include \"res/builtin_texts.h\"

#include <utility>

namespace yx {

std::optional<std::u16string_view> BuiltinText(std::uint32_t id) {
    static constexpr std::pair<std::uint32_t, std::u16string_view> kTexts[] = {
${entries}    };
    for (const auto& [textId, text] : kTexts) {
        if (textId == id) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<DialogTexts> BuiltinDialogTexts(std::uint32_t dialogId) {
${dialogs}    return std::nullopt;
}

}  // namespace yx
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
