#include "app/RootComponent.h"

#include "ui/Theme.h"

RootComponent::RootComponent()
{
    setSize (1440, 900);
}

RootComponent::~RootComponent() = default;

void RootComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
}
