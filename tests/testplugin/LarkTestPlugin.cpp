// The tests' VST3 plug-in. One build, many copies: a copy acts by the name of
// its file ("LarkGain.so", "LarkStall.so", ...), so one bundle copied under
// other names gives every kind of plug-in the host must cope with:
//   gain     a gain with state (the default)
//   monoout  stereo in, mono out
//   monoin   mono in, stereo out (the right side is the left inverted)
//   noout    stereo in, no outputs
//   editor   the gain with an editor of its own
//   crash    crashes when it is made
//   hang     never returns when it is made
//   stall    stays in processing while TUNELARK_TEST_PLUGIN_STALL names a file that exists
// The gain's state, when its "Crash on reopen" switch was on, crashes the
// plug-in when it is given back. Lines of what happens go to the file that
// TUNELARK_TEST_PLUGIN_LOG names.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{
juce::String copyName()
{
    Dl_info info{};
    if (dladdr (reinterpret_cast<void*> (&copyName), &info) != 0 && info.dli_fname != nullptr)
    {
        auto name = juce::File (info.dli_fname).getFileNameWithoutExtension().toLowerCase();
        if (name.startsWith ("lark"))
            name = name.substring (4);
        return name;
    }
    return "gain";
}

void logLine (const juce::String& mode, const juce::String& event)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("TUNELARK_TEST_PLUGIN_LOG", {});
    if (juce::File::isAbsolutePath (path))
        juce::File (path).appendText (mode + " " + event + "\n");
}

class LarkEditor : public juce::AudioProcessorEditor
{
public:
    explicit LarkEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (360, 220); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2a3440));
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawText ("Lark Test editor", getLocalBounds(), juce::Justification::centred);
    }
};

class LarkTest : public juce::AudioProcessor
{
public:
    LarkTest() : LarkTest (copyName()) {}

    explicit LarkTest (const juce::String& m) : juce::AudioProcessor (busesFor (m)), mode (m)
    {
        if (mode == "crash")
            std::abort();
        if (mode == "hang")
            for (;;)
                juce::Thread::sleep (1000);
        addParameter (gain = new juce::AudioParameterFloat ("gain", "Gain", 0.0f, 1.0f, 0.5f));
        addParameter (crashOnReopen = new juce::AudioParameterBool ("crashOnReopen", "Crash on reopen", false));
        stallFile = juce::SystemStats::getEnvironmentVariable ("TUNELARK_TEST_PLUGIN_STALL", {}).toStdString();
        logLine (mode, "made");
        // The first call's line is written without allocating, so the
        // host's real-time checks see only what the host does.
        const auto path = juce::SystemStats::getEnvironmentVariable ("TUNELARK_TEST_PLUGIN_LOG", {});
        if (juce::File::isAbsolutePath (path))
            logFd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        processLine = (mode + " process\n").toStdString();
    }

    ~LarkTest() override
    {
        if (logFd >= 0)
            ::close (logFd);
        logLine (mode, "destroyed");
    }

    static BusesProperties busesFor (const juce::String& mode)
    {
        using Set = juce::AudioChannelSet;
        if (mode == "monoout")
            return BusesProperties().withInput ("In", Set::stereo(), true).withOutput ("Out", Set::mono(), true);
        if (mode == "monoin")
            return BusesProperties().withInput ("In", Set::mono(), true).withOutput ("Out", Set::stereo(), true);
        if (mode == "noout")
            return BusesProperties().withInput ("In", Set::stereo(), true);
        return BusesProperties().withInput ("In", Set::stereo(), true).withOutput ("Out", Set::stereo(), true);
    }

    const juce::String getName() const override { return "LarkTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto own = busesFor (mode);
        const auto in = own.inputLayouts.isEmpty() ? juce::AudioChannelSet::disabled() : own.inputLayouts[0].defaultLayout;
        const auto out = own.outputLayouts.isEmpty() ? juce::AudioChannelSet::disabled() : own.outputLayouts[0].defaultLayout;
        return layout.getMainInputChannelSet() == in && layout.getMainOutputChannelSet() == out;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (!calledOnce)
        {
            calledOnce = true;
            if (logFd >= 0) [[maybe_unused]]
                const auto written = ::write (logFd, processLine.data(), processLine.size());
        }
        if (mode == "stall")
            while (!stallFile.empty() && ::access (stallFile.c_str(), F_OK) == 0)
                juce::Thread::sleep (1);

        const float g = gain->get();
        const int n = buffer.getNumSamples();
        if (mode == "noout")
            return;
        if (mode == "monoin")
        {
            buffer.applyGain (0, 0, n, g);
            if (buffer.getNumChannels() > 1)
            {
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
                buffer.applyGain (1, 0, n, -1.0f);
            }
            return;
        }
        if (mode == "monoout")
        {
            buffer.applyGain (0, 0, n, g);
            return;
        }
        buffer.applyGain (g);
    }

    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return mode == "editor"; }
    juce::AudioProcessorEditor* createEditor() override { return mode == "editor" ? new LarkEditor (*this) : nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::XmlElement xml ("LARKSTATE");
        xml.setAttribute ("gain", (double) gain->get());
        if (crashOnReopen->get())
            xml.setAttribute ("crash", 1);
        copyXmlToBinary (xml, data);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (const auto xml = getXmlFromBinary (data, size))
        {
            if (xml->getIntAttribute ("crash") == 1)
            {
                logLine (mode, "crashing on its state");
                std::abort();
            }
            *gain = (float) xml->getDoubleAttribute ("gain", 0.5);
        }
    }

private:
    const juce::String mode;
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterBool* crashOnReopen = nullptr;
    std::string stallFile;
    bool calledOnce = false;
    int logFd = -1;
    std::string processLine;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LarkTest();
}
