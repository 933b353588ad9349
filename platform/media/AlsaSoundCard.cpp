// The sound card through ALSA's default devices. Capture and playback each
// run on a thread of their own, in pieces of a twentieth of a second, so
// that a stop is noticed within one piece.
#include "platform/media/SoundCard.h"

#if INKVALE_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform::media {

namespace {

// The library's own messages would go to standard error; a missing card is
// an answer, not news.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

// Null when the device cannot be opened or refuses the format. The handle passes to the calling
// method's thread, which closes it. Any width but 8 bits is opened as 16-bit little-endian.
snd_pcm_t* openPcm(const WaveFormat& format, snd_pcm_stream_t direction)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", direction, 0) < 0)
        return nullptr;
    const snd_pcm_format_t sampleFormat = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 allows resampling in software; 200000 is the wanted latency in microseconds, 0.2 s or
    // four pieces.
    if (snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.sampleRate, 1,
                           200000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

class AlsaCard final : public SoundCard {
public:
    // Both threads use this object's members, and destroying a std::thread that is still joinable
    // ends the process.
    ~AlsaCard() override
    {
        stopCapture();
        stopPlayback();
    }

    bool startCapture(const WaveFormat& format, SoundSink sink) override
    {
        // The old thread is joined before the flag is cleared below; otherwise it could miss its
        // stop.
        stopCapture();
        snd_pcm_t* pcm = openPcm(format, SND_PCM_STREAM_CAPTURE);
        if (!pcm)
            return false;
        stopCapture_ = false;
        capture_ = std::thread([this, pcm, format, sink = std::move(sink)] {
            // At 44100 Hz a piece is 2205 frames; the minimum of 1 covers rates below 20.
            const snd_pcm_uframes_t piece = std::max<snd_pcm_uframes_t>(1, format.sampleRate / 20);
            std::vector<uint8_t> buffer(piece * format.frameBytes());
            while (!stopCapture_) {
                snd_pcm_sframes_t got = snd_pcm_readi(pcm, buffer.data(), piece);
                // A recovered error gives 0, so the sink is skipped and the loop reads again.
                if (got < 0)
                    got = snd_pcm_recover(pcm, int(got), 1);
                if (got < 0)
                    break;
                // The sink runs on this thread and the buffer is reused by the next read. It must
                // not call stopCapture, which would join its own thread.
                if (got > 0)
                    sink(buffer.data(), size_t(got) * format.frameBytes());
            }
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
        });
        return true;
    }

    void stopCapture() override
    {
        stopCapture_ = true;
        if (capture_.joinable())
            capture_.join();
    }

    bool startPlayback(const WaveFormat& format, std::shared_ptr<const std::vector<uint8_t>> samples) override
    {
        stopPlayback();
        snd_pcm_t* pcm = openPcm(format, SND_PCM_STREAM_PLAYBACK);
        if (!pcm)
            return false;
        stopPlayback_ = false;
        // Set before the thread exists, so a very short playback cannot have its final false
        // overwritten.
        playing_ = true;
        playback_ = std::thread([this, pcm, format, samples = std::move(samples)] {
            const size_t frameBytes = format.frameBytes();
            // A trailing partial frame is dropped: 10 bytes at 4 per frame give 2 frames.
            const size_t frames = samples->size() / frameBytes;
            const snd_pcm_uframes_t piece = std::max<snd_pcm_uframes_t>(1, format.sampleRate / 20);
            size_t done = 0;
            while (!stopPlayback_ && done < frames) {
                const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(piece, frames - done);
                snd_pcm_sframes_t put = snd_pcm_writei(pcm, samples->data() + done * frameBytes, n);
                // After a recovery put is 0, so done stays and the same frames are written again.
                if (put < 0)
                    put = snd_pcm_recover(pcm, int(put), 1);
                if (put < 0)
                    break;
                done += size_t(put);
            }
            // A stop discards what is still buffered; otherwise drain waits until it has been
            // played, and playing_ stays true until then.
            if (stopPlayback_)
                snd_pcm_drop(pcm);
            else
                snd_pcm_drain(pcm);
            snd_pcm_close(pcm);
            playing_ = false;
        });
        return true;
    }

    void stopPlayback() override
    {
        stopPlayback_ = true;
        if (playback_.joinable())
            playback_.join();
    }

    bool playbackRunning() override { return playing_; }

private:
    std::thread capture_, playback_;
    std::atomic<bool> stopCapture_{false}, stopPlayback_{false}, playing_{false};
};

} // namespace

std::unique_ptr<SoundCard> createAlsaCard()
{
    // The handler is process-wide, so it is installed once, on the first call.
    static const bool quiet = [] { return snd_lib_error_set_handler(quietErrors) == 0; }();
    (void)quiet;
    return std::make_unique<AlsaCard>();
}

} // namespace platform::media

#else

namespace platform::media {

// Without ALSA there is no card object, so callers must check for null.
std::unique_ptr<SoundCard> createAlsaCard() { return nullptr; }

} // namespace platform::media

#endif
