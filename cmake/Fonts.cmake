# The typefaces come from Debian's font packages and are embedded at build
# time; the font files are never part of the repository.
set(TUNELARK_INTER_DIR /usr/share/fonts/opentype/inter)
set(TUNELARK_MONO_DIR /usr/share/fonts/truetype/jetbrains-mono)
set(TUNELARK_FONT_FILES
    ${TUNELARK_INTER_DIR}/Inter-Regular.otf
    ${TUNELARK_INTER_DIR}/Inter-Medium.otf
    ${TUNELARK_INTER_DIR}/Inter-SemiBold.otf
    ${TUNELARK_INTER_DIR}/Inter-Bold.otf
    ${TUNELARK_INTER_DIR}/Inter-ExtraBold.otf
    ${TUNELARK_INTER_DIR}/Inter-Black.otf
    ${TUNELARK_INTER_DIR}/Inter-BlackItalic.otf
    ${TUNELARK_MONO_DIR}/JetBrainsMono-Regular.ttf
    ${TUNELARK_MONO_DIR}/JetBrainsMono-SemiBold.ttf
    ${TUNELARK_MONO_DIR}/JetBrainsMono-Bold.ttf
    ${TUNELARK_MONO_DIR}/JetBrainsMono-ExtraBold.ttf)
foreach(font IN LISTS TUNELARK_FONT_FILES)
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "Missing font ${font}: run tools/setup")
    endif()
endforeach()
juce_add_binary_data(tunelark_fonts NAMESPACE TunelarkFonts SOURCES ${TUNELARK_FONT_FILES})
