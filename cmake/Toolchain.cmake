# Compiler launcher, linker and sanitizer switches.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

set(TUNELARK_WARNINGS -Wall -Wextra)

if(TUNELARK_ASAN AND TUNELARK_TSAN)
    message(FATAL_ERROR "TUNELARK_ASAN and TUNELARK_TSAN can't be combined")
endif()
if(TUNELARK_ASAN)
    # JUCE's FLAC reader shifts negative samples left (well defined since C++20
    # and on every compiler we use), so that one check stays off.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=shift-base -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TUNELARK_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(TUNELARK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TUNELARK_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    if(TUNELARK_ASAN OR TUNELARK_TSAN)
        message(FATAL_ERROR "TUNELARK_FUZZ brings its own sanitizers")
    endif()
    # Everything is instrumented for coverage and checked by ASan and UBSan;
    # only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=shift-base -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
