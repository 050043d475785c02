# Libraries the program's own code calls directly.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswresample)

add_library(tunelark_deps INTERFACE)
target_link_libraries(tunelark_deps INTERFACE PkgConfig::FFMPEG)
