# Every target of the project builds with the same strict warnings on both compilers.
function(yx_strict_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A library of many sources that share heavy templates (nlohmann's JSON above all) compiles
# them in batches: each template is then compiled once a batch rather than once a file.
function(yx_batched_sources target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
