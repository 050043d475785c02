#pragma once

// Registers the "Stem separation" section of the settings window (tab
// "General", order 20): the stem count of new splits, the installed models,
// the compute device, the runtime's version and the stem cache.
void registerStemSettings();
