# Libraries the program's own code calls directly.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavdevice libavcodec libavutil libswresample libswscale)
# The desktop keyring (Secret Service over D-Bus) for stored secrets.
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Volume labels of the export drives where udev has none.
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
# Game controllers: SDL2's game-controller API, started without its video.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Resampling of files at other rates to the analysis rate.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
# Right-to-left text: the bidirectional algorithm and Arabic joining.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)

add_library(tunelark_deps INTERFACE)
target_link_libraries(tunelark_deps INTERFACE PkgConfig::FFMPEG PkgConfig::SECRET PkgConfig::BLKID PkgConfig::SDL2 PkgConfig::SOXR PkgConfig::FRIBIDI)

include(${CMAKE_CURRENT_LIST_DIR}/OnnxRuntime.cmake)
