# ONNX Runtime is opened at run time (dlopen), so nothing links against it:
# the build only tells the binding where tools/setup put the library, as the
# place it looks after the folder beside the program and before the system's
# own library search. Only that one source sees the path, so finding the
# library later rebuilds nothing else.
find_file(TUNELARK_ONNXRUNTIME_LIBRARY libonnxruntime.so.1
    PATHS ${CMAKE_CURRENT_SOURCE_DIR}/third_party/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64
    NO_DEFAULT_PATH)
if(NOT TUNELARK_ONNXRUNTIME_LIBRARY)
    find_library(TUNELARK_ONNXRUNTIME_LIBRARY NAMES libonnxruntime.so.1 onnxruntime)
endif()

if(TUNELARK_ONNXRUNTIME_LIBRARY)
    message(STATUS "ONNX Runtime: ${TUNELARK_ONNXRUNTIME_LIBRARY}")
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/stems/OnnxRuntime.cpp PROPERTIES
        COMPILE_DEFINITIONS TUNELARK_ONNXRUNTIME_LIBRARY="${TUNELARK_ONNXRUNTIME_LIBRARY}")
else()
    message(STATUS "ONNX Runtime: not found (tools/setup installs it); stem separation will say so")
endif()
target_link_libraries(tunelark_deps INTERFACE ${CMAKE_DL_LIBS})

# The program looks for the runtime in its own folder first, so a copied or
# installed build that takes the library along keeps finding it after the
# source tree is gone. The build puts a copy there and renews it whenever
# tools/setup brings another version.
function(tunelark_place_onnxruntime_beside target)
    if(NOT TUNELARK_ONNXRUNTIME_LIBRARY)
        return()
    endif()
    get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT folder)
        set(folder ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(beside ${folder}/libonnxruntime.so.1)
    add_custom_command(OUTPUT ${beside}
        COMMAND ${CMAKE_COMMAND} -E copy ${TUNELARK_ONNXRUNTIME_LIBRARY} ${beside}
        DEPENDS ${TUNELARK_ONNXRUNTIME_LIBRARY}
        COMMENT "Placing libonnxruntime.so.1 beside ${target}"
        VERBATIM)
    add_custom_target(${target}_onnxruntime ALL DEPENDS ${beside})
    add_dependencies(${target} ${target}_onnxruntime)
endfunction()
