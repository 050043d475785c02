#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Anonymous usage reports: small named events ("app_open", "screen_view", ...)
// posted one at a time on a background thread to a collector that speaks the
// GA4 Measurement Protocol. They are on by default, switched off by the user's
// privacy setting, off when the program runs with a data folder of its own
// (unless TUNELARK_ANALYTICS or TUNELARK_ANALYTICS_DEBUG is "1"), and off when
// the installation names no collector credentials.
//
// Reports carry a random installation id, a session id, the version, the
// operating system, the channel and the caller's few parameters; never names,
// addresses, file names or titles.
namespace Analytics
{
// Run once by the root component after its screens are built (message thread):
// reads the switches, the settings and the installation's credentials.
void start (juce::PropertiesFile& settings);

// True when the installation names both collector credentials (after start).
bool isConfigured();

// True when usage reports may be sent; callers test it before send(). Any thread.
bool isEnabled();

// The user allows reports and the environment does too, and start has run;
// credentials are not looked at.
bool hasConsent();

// Builds one event's report on the calling thread and queues its POST;
// returns at once. Callers test isEnabled first. Any thread.
void send (const juce::String& name, const juce::NamedValueSet& params);

// The user's switch (message thread). Switching off sends "analytics_off" first.
void setEnabled (bool on);

// At quit: drops reports not yet started and gives the one being sent this long.
void waitForPending (int timeoutMs);

// The distribution channel: TUNELARK_CHANNEL, else channel.txt shipped with
// the program, else "direct". Worked out once.
juce::String installChannel();

// The channel from these sources: the variable's value, then each file in
// turn (trimmed, lower-cased, letters a to z only), then "direct".
juce::String channelFrom (const juce::String& variable, const juce::Array<juce::File>& files);

// This installation's persistent random id; empty before start.
juce::String clientId();

// A user property's value object, {"value": value}.
juce::var userProperty (const juce::String& value);

// The report for one event as it is posted, on one line.
juce::String reportJson (const juce::String& name, const juce::NamedValueSet& params);
} // namespace Analytics
