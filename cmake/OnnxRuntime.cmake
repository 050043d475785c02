# ONNX Runtime is opened at run time (dlopen), so nothing links against it:
# the build only tells the program where tools/setup put the library, as the
# place it looks after the folder beside the program and before the system's
# own library search.
find_file(TUNELARK_ONNXRUNTIME_LIBRARY libonnxruntime.so.1
    PATHS ${CMAKE_CURRENT_SOURCE_DIR}/third_party/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64
    NO_DEFAULT_PATH)
if(NOT TUNELARK_ONNXRUNTIME_LIBRARY)
    find_library(TUNELARK_ONNXRUNTIME_LIBRARY NAMES libonnxruntime.so.1 onnxruntime)
endif()

if(TUNELARK_ONNXRUNTIME_LIBRARY)
    message(STATUS "ONNX Runtime: ${TUNELARK_ONNXRUNTIME_LIBRARY}")
    target_compile_definitions(tunelark_deps INTERFACE TUNELARK_ONNXRUNTIME_LIBRARY="${TUNELARK_ONNXRUNTIME_LIBRARY}")
else()
    message(STATUS "ONNX Runtime: not found (tools/setup installs it); stem separation will say so")
endif()
target_link_libraries(tunelark_deps INTERFACE ${CMAKE_DL_LIBS})
