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
