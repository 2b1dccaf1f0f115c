# Every target of the project builds with the same strict warnings on both compilers.
function(yx_strict_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
