// FFmpeg's warnings and errors reach standard error with every secret of the
// broadcast masked; its information lines never do.

#include "broadcast/FFmpegLog.h"
#include "broadcast/IngestServers.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavutil/log.h>
}

namespace
{
juce::String logged (const std::function<void()>& lines)
{
    broadcast::installFFmpegLog();
    ingest::CapturedOutput out;
    lines();
    return out.text();
}
} // namespace

TEST (FFmpegLog, ForwardsWarningsAndErrorsOnlyUnmaskedBeforeAnyBroadcast)
{
    const auto text = logged ([] {
        av_log (nullptr, AV_LOG_INFO, "info line %d\n", 1);
        av_log (nullptr, AV_LOG_VERBOSE, "verbose line\n");
        av_log (nullptr, AV_LOG_DEBUG, "debug line\n");
        av_log (nullptr, AV_LOG_WARNING, "warning to rtmp://host/app/%s\n", "key123");
        av_log (nullptr, AV_LOG_ERROR, "error line\n");
    });
    EXPECT_FALSE (text.contains ("info line"));
    EXPECT_FALSE (text.contains ("verbose line"));
    EXPECT_FALSE (text.contains ("debug line"));
    EXPECT_TRUE (text.contains ("FFmpeg: warning to rtmp://host/app/key123\n")) << text;
    EXPECT_TRUE (text.contains ("FFmpeg: error line\n")) << text;
}

TEST (FFmpegLog, MasksTheAddressBeforeTheKeyAndEscapedAndShortSecrets)
{
    const juce::String url = "icecast://source:p%40ss%3Aword@radio:8000/live";
    broadcast::setLogSecrets ({ url, "live_key", "p@ss:word", "k9", "" });
    const auto list = broadcast::logSecrets();
    ASSERT_FALSE (list.isEmpty());
    EXPECT_LT (list.indexOf (url), list.indexOf ("p@ss:word")) << "longest first";
    EXPECT_LT (list.indexOf ("p@ss:word"), list.indexOf ("k9"));
    EXPECT_FALSE (list.contains (""));

    const auto text = logged ([&] {
        av_log (nullptr, AV_LOG_ERROR, "Cannot open %s\n", url.toRawUTF8());
        av_log (nullptr, AV_LOG_WARNING, "key live_key in rtmp://h/app/live_key\n");
        av_log (nullptr, AV_LOG_WARNING, "raw password p@ss:word and escaped p%%40ss%%3Aword\n");
        av_log (nullptr, AV_LOG_WARNING, "short one: k9.\n");
        av_log (nullptr, AV_LOG_INFO, "info with live_key\n");
    });
    EXPECT_TRUE (text.contains ("FFmpeg: Cannot open ***\n")) << text;
    EXPECT_TRUE (text.contains ("FFmpeg: key *** in rtmp://h/app/***\n")) << text;
    EXPECT_TRUE (text.contains ("FFmpeg: raw password *** and escaped ***\n")) << text;
    EXPECT_TRUE (text.contains ("FFmpeg: short one: ***.\n")) << text;
    for (auto* secret : { "live_key", "p@ss", "%40ss", "k9", "radio:8000" })
        EXPECT_FALSE (text.contains (secret)) << secret << "\n" << text;

    // A new broadcast replaces the list.
    broadcast::setLogSecrets ({ "other" });
    const auto later = logged ([] { av_log (nullptr, AV_LOG_WARNING, "live_key and other\n"); });
    EXPECT_TRUE (later.contains ("FFmpeg: live_key and ***\n")) << later;
}
