// The FFmpeg side of a broadcast session: what a connection sends, opening
// it, sending one frame, and freeing it.

#include "broadcast/BroadcastSession.h"

#include "broadcast/FFmpegLog.h"
#include "broadcast/OverlayRenderer.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <linux/tcp.h> // its tcp_info reports the peer's window; glibc's copy is older
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>

namespace broadcast
{
const std::array<const char*, 6> videoEncoderNames{ "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libopenh264", "libx264" };

juce::String systemCaFile()
{
    return "/etc/ssl/certs/ca-certificates.crt";
}

namespace
{
    const char* const noH264 = "This computer has no H.264 video encoder Brindlemix can use. Try Icecast (audio only).";

    juce::String ffmpegError (int code)
    {
        char text[64] = {};
        if (av_strerror (code, text, sizeof (text)) < 0)
            text[0] = 0;
        return juce::String::fromUTF8 (text);
    }

    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // How long the goodbye to a connection may take.
    constexpr double closeDeadlineMs = 1000;

    // A server that has left this much of the stream unread and read nothing
    // more for this long has stopped taking it.
    constexpr juce::uint32 unreadBytes = 32 * 1024;
    constexpr double stalledSeconds = 5;
    // Sent data left unacknowledged this long: the packets are being dropped.
    constexpr juce::uint32 droppedSeconds = 5;

    bool tcpInfo (int fd, tcp_info& info)
    {
        socklen_t length = sizeof (info);
        if (getsockopt (fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            return false;
        // Kernels before the peer's window was reported fill less.
        return length >= offsetof (tcp_info, tcpi_snd_wnd) + sizeof (info.tcpi_snd_wnd);
    }

    // Whether the server of a connection has stopped reading: its receive
    // window shrinks by what it leaves unread and grows again whenever it
    // reads, so a window that only shrinks, by more than a blip, is a server
    // that took nothing in that time. Asked by the send loop and, while a
    // send waits, by the interrupt callback; real time, whatever the
    // session's clock says.
    bool stalled (BroadcastSession::Encoder& e)
    {
        const double now = nowMs() / 1000.0;
        if (!e.connected || e.socket < 0)
            return false;
        if (now - e.lastLook < 0.1)
            return e.lost != 0;
        e.lastLook = now;
        tcp_info info{};
        if (!tcpInfo (e.socket, info))
        {
            e.socket = -1;
            return false;
        }
        const auto window = info.tcpi_snd_wnd;
        e.windowMax = std::max (e.windowMax, window);
        if (window > e.lastWindow)
            e.unreadSince = -1;
        else if (e.unreadSince < 0 && e.windowMax - window >= unreadBytes)
            e.unreadSince = now;
        e.lastWindow = window;
        e.lost = BroadcastSession::connectionVerdict (now, e.unreadSince, info.tcpi_unacked, info.tcpi_last_ack_recv);
        return e.lost != 0;
    }

    // The inodes of the TCP sockets on this machine, from the kernel's tables.
    std::unordered_set<unsigned long> tcpInodes()
    {
        std::unordered_set<unsigned long> inodes;
        for (const auto* table : { "/proc/self/net/tcp", "/proc/self/net/tcp6" })
        {
            juce::StringArray lines;
            juce::File (table).readLines (lines);
            for (int i = 1; i < lines.size(); ++i) // below the heading
            {
                const auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
                juce::StringArray words;
                for (const auto& f : fields)
                    if (f.isNotEmpty())
                        words.add (f);
                if (words.size() > 9)
                    inodes.insert ((unsigned long) words[9].getLargeIntValue());
            }
        }
        inodes.erase (0); // a socket on its way out
        return inodes;
    }

    // The TCP sockets this process has open, each as its descriptor and its
    // inode. Read by name from /proc, never through the descriptors: those
    // belong to other threads too, which may be closing them meanwhile.
    std::vector<std::pair<int, unsigned long>> tcpSockets()
    {
        std::vector<std::pair<int, unsigned long>> found;
        const auto tcp = tcpInodes();
        if (auto* dir = opendir ("/proc/self/fd"))
        {
            const int own = dirfd (dir);
            while (const auto* entry = readdir (dir))
            {
                if (entry->d_name[0] == '.')
                    continue;
                char target[64] = {};
                const auto length = readlinkat (own, entry->d_name, target, sizeof (target) - 1);
                unsigned long inode = 0;
                if (length > 0 && std::sscanf (target, "socket:[%lu]", &inode) == 1 && tcp.count (inode) > 0)
                    found.emplace_back (juce::String (entry->d_name).getIntValue(), inode);
            }
            closedir (dir);
        }
        return found;
    }

    // About a second of the stream, within what the kernel accepts.
    int sendBufferBytes (const BroadcastSession::OutputSpec& spec)
    {
        const int kbps = (spec.video ? spec.videoKbps : 0) + spec.audioKbps;
        return juce::jlimit (16 * 1024, 512 * 1024, kbps * 1000 / 8);
    }

    // The sentence and the usage code for a connection that didn't open.
    std::pair<juce::String, juce::String> connectFailure (int code, const ConnectNotes& notes, const BroadcastSession::OutputSpec& spec)
    {
        if (code == AVERROR_EXIT || code == AVERROR (ETIMEDOUT))
            return { "Couldn't connect to the server (" + ffmpegError (code) + "). Check the server and stream key.", "connect_timeout" };
        if (notes.resolveFailed)
            return { "Couldn't find the server " + juce::URL (spec.url).getDomain().quoted() +
                         ". Check the server address and this computer's internet connection.",
                     "unknown_host" };
        if (spec.icecast && (code == AVERROR_HTTP_UNAUTHORIZED || code == AVERROR_HTTP_FORBIDDEN))
            return { "The Icecast server refused the source user or password. Check them and try again.", "password_refused" };
        if (spec.icecast && code == AVERROR_HTTP_NOT_FOUND)
            return { "The Icecast server has no such mount point. Check the mount.", "mount" };
        // The server heard the key and then refused it or hung up: the key is what it didn't like.
        if (notes.serverError.isNotEmpty() || (!spec.icecast && notes.publishSent))
            return { "The server refused the stream key. Copy it again from your streaming service.", "key_refused" };
        if (code == AVERROR (ECONNREFUSED))
            return { "Nothing answers at that server address. Check the server and its port.", "connect" };
        return { "Couldn't connect to the server (" + ffmpegError (code) + "). Check the server and stream key.", "connect" };
    }

    void setEncoderOptions (const juce::String& name, AVCodecContext* c, AVDictionary** options)
    {
        if (name == "h264_nvenc")
        {
            av_dict_set (options, "preset", "p4", 0);
            av_dict_set (options, "tune", "ll", 0);
            av_dict_set (options, "rc", "cbr", 0);
        }
        else if (name == "h264_qsv")
            av_dict_set (options, "preset", "veryfast", 0);
        else if (name == "h264_amf")
        {
            av_dict_set (options, "usage", "lowlatency", 0);
            av_dict_set (options, "rc", "cbr", 0);
        }
        else if (name == "h264_mf")
        {
            av_dict_set (options, "rate_control", "cbr", 0);
            av_dict_set (options, "scenario", "live_streaming", 0);
        }
        else if (name == "libopenh264")
        {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set (options, "allow_skip_frames", "1", 0);
        }
        else if (name == "libx264")
        {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set (options, "preset", "veryfast", 0);
            av_dict_set (options, "tune", "zerolatency", 0);
            av_dict_set (options, "nal-hrd", "cbr", 0);
        }
    }

    AVSampleFormat audioSampleFormat (const AVCodec* codec)
    {
        if (codec->sample_fmts == nullptr || codec->sample_fmts[0] == AV_SAMPLE_FMT_NONE)
            return AV_SAMPLE_FMT_FLTP;
        for (auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP)
                return AV_SAMPLE_FMT_FLTP;
        return codec->sample_fmts[0];
    }
} // namespace

BroadcastSession::OutputSpec BroadcastSession::outputSpec() const
{
    OutputSpec spec;
    const auto& d = config.destination;
    spec.url = outputUrl (d);
    spec.icecast = d.dest == 5;
    if (spec.icecast)
    {
        const bool haveMp3 = avcodec_find_encoder_by_name ("libmp3lame") != nullptr;
        spec.format = haveMp3 ? "mp3" : "adts";
        spec.audioKbps = haveMp3 ? 192 : 160;
    }
    else
    {
        spec.format = "flv";
        spec.audioKbps = 160;
    }
    spec.iceName = d.name;
    spec.iceGenre = d.genre;
    spec.tls = d.tls;
    spec.inputSampleRate = config.inputSampleRate;

    spec.video = !spec.icecast && overlay != nullptr;
    if (spec.video)
    {
        spec.width = overlay->width;
        spec.height = overlay->height;
        spec.fps = overlay->fps;
        static const double factors[]{ 1.0, 0.75, 0.55, 0.4 };
        const auto step = juce::jlimit (0, 3, bitrateStep.load());
        spec.videoKbps = (int) ((config.quality == 1 ? 1200 : 2500) * factors[step] + 1.0e-9);
    }
    return spec;
}

int BroadcastSession::interruptCallback (void* opaque)
{
    auto* e = static_cast<Encoder*> (opaque);
    const auto deadline = e->ioDeadlineMs.load();
    if (deadline > 0 && nowMs() > deadline)
    {
        // A send that waited out its deadline: the other end took nothing.
        if (e->connected && e->lost == 0)
            e->lost = 2;
        return 1;
    }
    // A send to a server that stopped reading waits for nothing.
    if (stalled (*e))
        return 1;
    return e->shouldStop && e->shouldStop() ? 1 : 0;
}

bool BroadcastSession::connect (juce::String& error, juce::String& errorCode)
{
    installFFmpegLog();

    auto& e = *encoder;
    const auto spec = outputSpec();
    closeEncoder();
    e.spec = spec;
    e.shouldStop = [this] { return stopRequested.load() || threadShouldExit(); };

    const auto fail = [&] (const juce::String& text, const juce::String& code)
    {
        if (text.isNotEmpty())
            error = text;
        errorCode = code;
        closeEncoder();
        return false;
    };

    if (spec.url.isEmpty())
    {
        const auto problem = destinationError (config.destination);
        return fail (problem.isNotEmpty() ? problem : juce::String ("Couldn't start the stream."), "bad_url");
    }

    e.packet = av_packet_alloc();
    if (e.packet == nullptr || avformat_alloc_output_context2 (&e.muxer, nullptr, spec.format.toRawUTF8(), nullptr) < 0 ||
        e.muxer == nullptr)
        return fail ("Couldn't start the stream.", "muxer");

    e.muxer->interrupt_callback.callback = interruptCallback;
    e.muxer->interrupt_callback.opaque = &e;
    e.muxer->max_interleave_delta = 1000000;
    const bool globalHeader = (e.muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    if (spec.video)
    {
        for (const auto* name : videoEncoderNames)
        {
            if (e.unusableEncoders.contains (name))
                continue;
            const AVCodec* codec = avcodec_find_encoder_by_name (name);
            if (codec == nullptr)
                continue;
            AVCodecContext* c = avcodec_alloc_context3 (codec);
            if (c == nullptr)
                continue;
            c->width = spec.width;
            c->height = spec.height;
            c->time_base = AVRational{ 1, spec.fps };
            c->framerate = AVRational{ spec.fps, 1 };
            c->gop_size = 2 * spec.fps;
            c->max_b_frames = 0;
            c->bit_rate = (int64_t) spec.videoKbps * 1000;
            c->rc_max_rate = c->bit_rate;
            c->rc_buffer_size = (int) (2 * c->bit_rate);
            c->pix_fmt = AV_PIX_FMT_NV12;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_range = AVCOL_RANGE_MPEG;
            // A software encoder takes a thread per core unless told. One thread
            // encodes 720p at 30 frames in a fraction of each frame's time, for
            // less in all than several; larger pictures get one more per
            // 720p30's worth, up to a quarter of the cores, so the rest stays
            // with the decks and the screen.
            const double pixelRate = (double) spec.width * spec.height * spec.fps;
            c->thread_count = juce::jlimit (1, juce::jmax (1, juce::SystemStats::getNumCpus() / 4),
                                            (int) std::ceil (pixelRate / (1280.0 * 720.0 * 30.0) - 0.01));
            if (globalHeader)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

            AVDictionary* options = nullptr;
            setEncoderOptions (name, c, &options);
            const int opened = avcodec_open2 (c, codec, &options);
            av_dict_free (&options);
            if (opened < 0)
            {
                // A hardware encoder that isn't there says so once, not at every reconnect.
                e.unusableEncoders.add (name);
                avcodec_free_context (&c);
                continue;
            }
            e.videoCodec = c;
            e.videoEncoderName = codec->name;
            break;
        }
        if (e.videoCodec == nullptr)
            return fail (noH264, "no_h264");

        e.videoStream = avformat_new_stream (e.muxer, nullptr);
        if (e.videoStream == nullptr || avcodec_parameters_from_context (e.videoStream->codecpar, e.videoCodec) < 0)
            return fail ("Couldn't start the stream.", "muxer");
        e.videoStream->time_base = e.videoCodec->time_base;
        e.videoStream->avg_frame_rate = e.videoCodec->framerate;

        e.scaler = sws_getContext (spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height, e.videoCodec->pix_fmt, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
        if (e.scaler != nullptr)
            sws_setColorspaceDetails (e.scaler, sws_getCoefficients (SWS_CS_DEFAULT), 1, sws_getCoefficients (SWS_CS_ITU709), 0, 0, 1 << 16,
                                      1 << 16);
        e.videoFrame = av_frame_alloc();
        if (e.videoFrame != nullptr)
        {
            e.videoFrame->format = e.videoCodec->pix_fmt;
            e.videoFrame->width = spec.width;
            e.videoFrame->height = spec.height;
        }
        // Without a converter the encoder has nothing to encode: say so,
        // rather than leaving the user with an empty "Couldn't go live".
        if (e.scaler == nullptr || e.videoFrame == nullptr || av_frame_get_buffer (e.videoFrame, 0) < 0)
            return fail (noH264, "no_h264");
    }

    const bool mp3 = spec.format == "mp3";
    const AVCodec* audio = avcodec_find_encoder_by_name (mp3 ? "libmp3lame" : "aac");
    if (audio == nullptr)
        return fail (mp3 ? "MP3 isn't in this build." : "AAC isn't in this build.", "audio_encoder");
    e.audioCodec = avcodec_alloc_context3 (audio);
    if (e.audioCodec == nullptr)
        return fail ("Couldn't start the audio encoder ().", "audio_encoder");
    auto* a = e.audioCodec;
    a->sample_fmt = audioSampleFormat (audio);
    a->sample_rate = 48000;
    av_channel_layout_default (&a->ch_layout, 2);
    a->bit_rate = (int64_t) spec.audioKbps * 1000;
    a->time_base = AVRational{ 1, 48000 };
    if (globalHeader)
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int opened = avcodec_open2 (a, audio, nullptr); opened < 0)
        return fail ("Couldn't start the audio encoder (" + ffmpegError (opened) + ").", "audio_encoder");
    e.audioEncoderName = audio->name;
    e.audioStream = avformat_new_stream (e.muxer, nullptr);
    if (e.audioStream == nullptr || avcodec_parameters_from_context (e.audioStream->codecpar, a) < 0)
        return fail ("Couldn't start the stream.", "muxer");
    e.audioStream->time_base = a->time_base;

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2 (&e.resampler, &a->ch_layout, a->sample_fmt, 48000, &stereo, AV_SAMPLE_FMT_FLTP, (int) spec.inputSampleRate, 0,
                             nullptr) < 0 ||
        e.resampler == nullptr || swr_init (e.resampler) < 0)
        return fail ("Couldn't start the resampler.", "audio_encoder");

    e.audioFifo = av_audio_fifo_alloc (a->sample_fmt, 2, 48000);
    e.audioFrame = av_frame_alloc();
    if (e.audioFifo == nullptr || e.audioFrame == nullptr)
        return fail ("Couldn't start the resampler.", "audio_encoder");
    e.audioFrame->nb_samples = a->frame_size > 0 ? a->frame_size : 1152;
    e.audioFrame->format = a->sample_fmt;
    e.audioFrame->sample_rate = 48000;
    av_channel_layout_copy (&e.audioFrame->ch_layout, &a->ch_layout);
    if (av_frame_get_buffer (e.audioFrame, 0) < 0)
        return fail ("Couldn't start the resampler.", "audio_encoder");

    // The network. FFmpeg trusts any TLS peer unless told otherwise, which
    // would hand the key or the password to whoever answers: check it
    // against the system's authorities.
    // FFmpeg matches protocol names case-sensitively, while the scheme a
    // user types passes validation in any case.
    auto url = spec.url;
    if (const auto scheme = url.upToFirstOccurrenceOf ("://", false, false); url.contains ("://"))
        url = scheme.toLowerCase() + url.substring (scheme.length());
    AVDictionary* options = nullptr;
    av_dict_set (&options, "rw_timeout", "10000000", 0);
    const bool tls = spec.icecast ? spec.tls : url.startsWithIgnoreCase ("rtmps://");
    if (spec.icecast)
    {
        av_dict_set (&options, "content_type", mp3 ? "audio/mpeg" : "audio/aac", 0);
        av_dict_set (&options, "user_agent", "Tunelark", 0);
        juce::String iceHeaders;
        if (spec.iceName.isNotEmpty())
            iceHeaders << "Ice-Name: " << spec.iceName << "\r\n";
        if (spec.iceGenre.isNotEmpty())
            iceHeaders << "Ice-Genre: " << spec.iceGenre << "\r\n";
        iceHeaders << "Ice-Public: 0\r\n";
        // Icecast's HTTP source protocol is spoken directly rather than
        // through FFmpeg's Icecast output: that output keeps its own options
        // from the connection below it, so neither a certificate check nor
        // the interrupt callback reaches it, and a server that accepts and
        // then stalls would hold Stop and quit for as long as it liked.
        url = (tls ? "https://" : "http://") + url.fromFirstOccurrenceOf ("://", false, false);
        av_dict_set (&options, "method", "PUT", 0);
        av_dict_set (&options, "auth_type", "basic", 0);
        av_dict_set (&options, "headers", iceHeaders.toRawUTF8(), 0);
        av_dict_set (&options, "chunked_post", "0", 0);
        av_dict_set (&options, "send_expect_100", "1", 0);
    }
    if (tls)
    {
        av_dict_set (&options, "tls_verify", "1", 0);
        av_dict_set (&options, "ca_file", config.caFile.toRawUTF8(), 0);
    }

    // A small send buffer: a server that stops reading fills it within a
    // second or two, so the stall shows as a send that waits, rather than
    // hiding for half a minute in megabytes of socket buffer.
    av_dict_set (&options, "send_buffer_size", juce::String (sendBufferBytes (spec)).toRawUTF8(), 0);

    const auto socketsBefore = tcpSockets();
    ConnectNotes notes;
    noteConnectLines (&notes);
    e.ioDeadlineMs = nowMs() + 15000;
    const int opened = avio_open2 (&e.muxer->pb, url.toRawUTF8(), AVIO_FLAG_WRITE, &e.muxer->interrupt_callback, &options);
    av_dict_free (&options);
    e.ioDeadlineMs = 0;
    noteConnectLines (nullptr);
    if (opened < 0)
    {
        if (e.shouldStop())
            return fail ("Stopped.", "aborted");
        const auto why = connectFailure (opened, notes, spec);
        return fail (why.first, why.second);
    }

    // FFmpeg doesn't hand out its socket: the one TCP socket that came with
    // the connection is it. Its kernel tells how much the server has read,
    // which a send doesn't until megabytes of buffer are full.
    {
        std::vector<int> fresh;
        for (const auto& [fd, inode] : tcpSockets())
            if (std::none_of (socketsBefore.begin(), socketsBefore.end(), [inode = inode] (const auto& s) { return s.second == inode; }))
                fresh.push_back (fd);
        e.socket = fresh.size() == 1 ? fresh.front() : -1;
        e.windowMax = e.lastWindow = 0;
        e.unreadSince = -1;
        e.lastLook = 0;
        e.lost = 0;
    }

    AVDictionary* headerOptions = nullptr;
    if (spec.format == "flv")
        av_dict_set (&headerOptions, "flvflags", "no_duration_filesize", 0);
    notes = {};
    noteConnectLines (&notes);
    e.ioDeadlineMs = nowMs() + 10000;
    const int written = avformat_write_header (e.muxer, &headerOptions);
    av_dict_free (&headerOptions);
    e.ioDeadlineMs = 0;
    noteConnectLines (nullptr);
    if (written < 0)
    {
        if (notes.serverError.isNotEmpty())
            return fail ("The server refused the stream key. Copy it again from your streaming service.", "key_refused");
        return fail ("The server didn't accept the stream (" + ffmpegError (written) + "). Check the stream key.", "header");
    }

    e.connected = true;
    e.audioSamplesSent = 0;
    e.videoFramesSent = 0;
    e.nextKeyframe = 0;
    return true;
}

int BroadcastSession::connectionVerdict (double now, double unreadSince, juce::uint32 unacknowledged, juce::uint32 msSinceAcknowledged)
{
    // A server that stops reading still acknowledges (its window probes),
    // so silence from the other end is the network losing what is sent.
    if (unacknowledged > 0 && msSinceAcknowledged >= droppedSeconds * 1000)
        return 3;
    if (unreadSince >= 0 && now - unreadSince >= stalledSeconds)
        return 2;
    return 0;
}

bool BroadcastSession::serverStalled()
{
    return stalled (*encoder);
}

bool BroadcastSession::encodeAndWrite (AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    auto& e = *encoder;
    if (avcodec_send_frame (codec, frame) < 0)
        return false;
    for (;;)
    {
        const int received = avcodec_receive_packet (codec, e.packet);
        if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        av_packet_rescale_ts (e.packet, codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        e.ioDeadlineMs = nowMs() + 10000;
        const int written = av_interleaved_write_frame (e.muxer, e.packet);
        e.ioDeadlineMs = 0;
        if (written < 0)
            return false;
    }
}

void BroadcastSession::closeEncoder()
{
    auto& e = *encoder;
    if (e.resampled != nullptr)
    {
        av_freep (&e.resampled[0]);
        av_freep (&e.resampled);
    }
    e.resampledCapacity = 0;
    av_packet_free (&e.packet);
    av_frame_free (&e.audioFrame);
    av_frame_free (&e.videoFrame);
    e.picture = {};
    if (e.audioFifo != nullptr)
        av_audio_fifo_free (e.audioFifo);
    e.audioFifo = nullptr;
    swr_free (&e.resampler);
    sws_freeContext (e.scaler);
    e.scaler = nullptr;
    avcodec_free_context (&e.audioCodec);
    avcodec_free_context (&e.videoCodec);
    if (e.muxer != nullptr)
    {
        // Closing flushes and says goodbye to the server: a stalled one would
        // hold that for as long as the network allows.
        e.ioDeadlineMs = nowMs() + closeDeadlineMs;
        if (e.muxer->oformat != nullptr && (e.muxer->oformat->flags & AVFMT_NOFILE) == 0)
            avio_closep (&e.muxer->pb);
        e.ioDeadlineMs = 0;
        avformat_free_context (e.muxer);
        e.muxer = nullptr;
    }
    e.connected = false;
    e.socket = -1;
    e.audioStream = nullptr;
    e.videoStream = nullptr;
}
} // namespace broadcast
