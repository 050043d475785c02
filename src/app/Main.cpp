#include "app/TunelarkApplication.h"

START_JUCE_APPLICATION (TunelarkApplication)
