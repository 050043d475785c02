#include "sampler/PadsScreen.h"

void PadsScreen::chopToPads() {}
