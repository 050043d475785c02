# The JUCE modules compiled once into one static library. JUCE's module
# targets are INTERFACE libraries that add their sources to whoever links
# them, so they are linked PRIVATE here and their definitions and include
# directories are handed on through generator expressions.
find_package(JUCE CONFIG REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake)

set(TUNELARK_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp juce_cryptography)

add_library(juce_bundle STATIC)
foreach(module IN LISTS TUNELARK_JUCE_MODULES)
    target_link_libraries(juce_bundle PRIVATE juce::${module})
endforeach()
target_link_libraries(juce_bundle PRIVATE juce::juce_recommended_config_flags)

target_compile_definitions(juce_bundle PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XSHM=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_compile_definitions(juce_bundle INTERFACE
    $<TARGET_PROPERTY:juce_bundle,COMPILE_DEFINITIONS>)
target_include_directories(juce_bundle INTERFACE
    $<TARGET_PROPERTY:juce_bundle,INCLUDE_DIRECTORIES>)

find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib freetype2 alsa libcurl fontconfig)
find_package(Threads REQUIRED)
target_link_libraries(juce_bundle PUBLIC PkgConfig::JUCE_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)

# JUCE's GIF decoder reads two bytes before its buffer on its first block
# (GifDecoder::getCode), and the dragging-hand cursor is a GIF: the sanitizer
# build would stop at the first window that shows that cursor. That one
# check is left out of JUCE's graphics module only.
# Likewise JUCE's JSON parser reads a whole number of 19 digits or more by
# letting its int64 overflow (JSONParser::parseNumber), and the library file's
# direct reader gives the same wrapped value on purpose: that one check is left
# out of JUCE's core module only. Answers, manifests and kits are tamed before
# they reach that parser.
if(TUNELARK_ASAN)
    set_source_files_properties("${TUNELARK_JUCE_PATCHED_DIR}/juce_graphics/juce_graphics.cpp"
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=bounds")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=signed-integer-overflow")
endif()
