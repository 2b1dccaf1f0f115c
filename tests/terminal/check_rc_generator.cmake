# Runs the generator on a script and checks the C++ it writes, line by line.
execute_process(COMMAND ${CMAKE_COMMAND} -DRC=${RC} -DHEADER=${HEADER} -DOUT=${OUT} -P ${GENERATOR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the generator failed on ${RC}")
endif()
file(READ "${OUT}" generated)
set(expected
    "{5, u\"a \\\"quoted\\\"@SEMI@ text\"}"
    "if (dialogId == 7)"
    "DialogTexts{u\"Say \\\"hi\\\"@SEMI@ then go\""
    "{1, u\"&Yes@SEMI@ sure\"}"
    "{1201, u\"Früh \\\"da\\\"\"}"
    "{-1, u\"Über\"}"
    "if (dialogId == 9)"
    "DialogTexts{u\"Nine\""
    "{2, u\"Cancel\"}")
foreach(line IN LISTS expected)
    string(REPLACE "@SEMI@" ";" line "${line}")
    string(FIND "${generated}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing from the generated texts: ${line}\n${generated}")
    endif()
endforeach()
string(FIND "${generated}" "1200" combo)
if(NOT combo EQUAL -1)
    message(FATAL_ERROR "a control without text was taken:\n${generated}")
endif()
