#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's palette. Everything on screen takes its colours from here or
// derives them from these.
namespace Theme
{
inline const juce::Colour bg { 0xff101113 };
inline const juce::Colour panel { 0xff191a1d };
inline const juce::Colour control { 0xff25272b };
inline const juce::Colour controlHover { 0xff303238 };
inline const juce::Colour outline { 0xff383a40 };
inline const juce::Colour text { 0xfff2f3f5 };
inline const juce::Colour textDim { 0xffa0a3aa };
inline const juce::Colour textFaint { 0xff8a8e96 };
inline const juce::Colour red { 0xffe53935 };
inline const juce::Colour deckA { 0xffff713b };
inline const juce::Colour deckB { 0xff40d77a };
inline const juce::Colour hairline { 0x1affffff };
inline const juce::Colour textSoft { 0xffc4c7cd };
inline const juce::Colour textMuted { 0xff8a8e96 };
inline const juce::Colour info { 0xff8cc9f2 };
inline const juce::Colour warning { 0xfffaa63d };
inline const juce::Colour error { 0xffff291f };
inline const juce::Colour success { 0xff4cf259 };
inline const juce::Colour accent { 0xff2f7cf6 };
} // namespace Theme
