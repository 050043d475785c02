#include "library/ArtworkCache.h"

#include <algorithm>

#include "engine/NamedThreadPool.h"
#include "library/DataFolder.h"
#include "online/OnlineMusic.h"
#include "ui/Theme.h"

namespace
{
constexpr int localSide = 256;
constexpr int remoteSide = 128;
constexpr double recheckSeconds = 3.0;
constexpr size_t localKept = 600; // tracks whose artwork is kept (256 KB at most each)
constexpr size_t remoteLimit = 600;
constexpr int fetchTimeoutMs = 12000;
constexpr int stopWaitMs = 4000;

// The picture reduced so that its longer side is at most `side` pixels,
// keeping its shape; smaller pictures stay as they are.
juce::Image shrinkTo (const juce::Image& image, int side)
{
    if (!image.isValid())
        return {};
    const auto larger = std::max (image.getWidth(), image.getHeight());
    if (larger <= side)
        return image;
    const auto scale = (double) side / larger;
    const auto width = std::max (1, juce::roundToInt (image.getWidth() * scale));
    const auto height = std::max (1, juce::roundToInt (image.getHeight() * scale));
    return image.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

juce::Image decodeFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return {};
    juce::BufferedInputStream buffered (in, 8192);
    return juce::ImageFileFormat::loadFrom (buffered);
}

// getInstance's state. The lock is re-entrant, so a call from inside the
// constructor finds the instance already promised and gets null.
juce::CriticalSection& instanceLock()
{
    static juce::CriticalSection lock;
    return lock;
}
std::atomic<ArtworkCache*> instance{ nullptr };
bool instanceMade = false; // under instanceLock
} // namespace

//==============================================================================
ArtworkCache* ArtworkCache::getInstanceIfMade() { return instance.load (std::memory_order_acquire); }

ArtworkCache* ArtworkCache::getInstance()
{
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock guard (instanceLock());
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;
    if (instanceMade)
        return nullptr; // deleted at shutdown, or being made right now by this thread
    instanceMade = true;
    auto* made = new ArtworkCache();
    instance.store (made, std::memory_order_release);
    return made;
}

ArtworkCache::ArtworkCache (Clock c) : clock (std::move (c))
{
    if (!clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
}

ArtworkCache::~ArtworkCache()
{
    // First, so that downloads and reads finishing from here on deliver nothing.
    alive->store (false);
    if (pool != nullptr)
        pool->removeAllJobs (true, stopWaitMs);
    if (filePool != nullptr)
        filePool->removeAllJobs (true, stopWaitMs);
    {
        const juce::ScopedLock guard (instanceLock());
        auto* self = this;
        instance.compare_exchange_strong (self, nullptr);
    }
    pool.reset();
    filePool.reset();
}

juce::Image ArtworkCache::forTrack (const juce::String& trackId)
{
    const auto now = clock();
    if (localImages.size() >= localKept && localImages.count (trackId) == 0)
    {
        // Paging through a large library meets a new track at every row: the
        // tracks asked for longest ago go (their pictures with them) and are
        // read again should they show again.
        std::vector<std::pair<juce::uint64, const juce::String*>> byAge;
        byAge.reserve (localImages.size());
        for (const auto& [id, entry] : localImages)
            byAge.emplace_back (entry.lastAsked, &id);
        const auto going = byAge.begin() + (std::ptrdiff_t) (localImages.size() - localKept * 3 / 4);
        std::nth_element (byAge.begin(), going, byAge.end());
        std::vector<juce::String> ids;
        for (auto it = byAge.begin(); it != going; ++it)
            ids.push_back (*it->second);
        for (const auto& id : ids)
            localImages.erase (id);
    }
    auto& entry = localImages[trackId];
    entry.lastAsked = ++localAsks;
    if (entry.lastCheck > 0 && now - entry.lastCheck < recheckSeconds)
        return entry.image;
    entry.lastCheck = now;

    const auto file = tunelark::findArtworkFile (trackId);
    if (file == juce::File())
    {
        entry.image = {};
        return {};
    }

    const auto time = file.getLastModificationTime().toMilliseconds();
    if (entry.image.isValid() && time == entry.modificationTime)
        return entry.image;

    // A file that doesn't decode leaves a null image, tried again at the next check.
    entry.image = shrinkTo (decodeFile (file), localSide);
    entry.modificationTime = time;
    return entry.image;
}

void ArtworkCache::forgetTrack (const juce::String& trackId)
{
    localImages.erase (trackId);
    // A read ahead begun before the new artwork was saved may bring the old.
    readingAhead.erase (trackId);
}

bool ArtworkCache::isKnown (const juce::String& trackId) const
{
    const auto found = localImages.find (trackId);
    return found != localImages.end() && found->second.lastCheck > 0 && clock() - found->second.lastCheck < recheckSeconds;
}

void ArtworkCache::readAhead (const juce::StringArray& trackIds)
{
    std::vector<ReadAhead> wanted;
    for (const auto& id : trackIds)
    {
        if (isKnown (id) || readingAhead.count (id) > 0)
            continue;
        ReadAhead r;
        r.trackId = id;
        if (const auto found = localImages.find (id); found != localImages.end() && found->second.image.isValid())
            r.knownTime = found->second.modificationTime;
        wanted.push_back (std::move (r));
    }
    if (wanted.empty())
        return;
    const auto read = ++readsAhead;
    for (const auto& r : wanted)
        readingAhead[r.trackId] = read;
    if (filePool == nullptr)
        filePool = std::make_unique<tunelark::NamedThreadPool> ("Tunelark artwork files", 1);
    // The job touches nothing of the cache; what it read is handed over on
    // the message thread, once the flag says the cache lives.
    filePool->addJob (
        [cache = this, flag = alive, read, askedAt = clock(), wanted = std::move (wanted)]() mutable
        {
            for (auto& r : wanted)
            {
                if (!flag->load() || tunelark::NamedThreadPool::currentJobShouldExit())
                    return;
                const auto file = tunelark::findArtworkFile (r.trackId);
                r.found = file != juce::File();
                if (!r.found)
                    continue;
                r.time = file.getLastModificationTime().toMilliseconds();
                if (r.knownTime == 0 || r.time != r.knownTime)
                {
                    r.image = shrinkTo (decodeFile (file), localSide);
                    r.decoded = true;
                }
            }
            juce::MessageManager::callAsync (
                [cache, flag, read, askedAt, found = std::move (wanted)]() mutable
                {
                    if (flag->load())
                        cache->readArrived (read, askedAt, found);
                });
        });
}

void ArtworkCache::readArrived (juce::uint64 read, double askedAt, std::vector<ReadAhead>& found)
{
    for (auto& r : found)
    {
        // Dropped when the track was forgotten since, or read here meanwhile.
        const auto reading = readingAhead.find (r.trackId);
        if (reading == readingAhead.end() || reading->second != read)
            continue;
        readingAhead.erase (reading);
        auto& entry = localImages[r.trackId];
        if (entry.lastCheck >= askedAt)
            continue;
        if (!r.found)
            entry.image = {};
        else if (r.decoded)
            entry.image = std::move (r.image), entry.modificationTime = r.time;
        else if (!entry.image.isValid() || entry.modificationTime != r.time)
            continue; // the picture it would have kept is gone: left for forTrack to read
        entry.lastCheck = askedAt;
        entry.lastAsked = ++localAsks;
    }
    readsLanded.sendSynchronousChangeMessage();
}

juce::Image ArtworkCache::remote (const juce::String& url)
{
    if (url.isEmpty())
        return {};
    if (const auto found = remoteImages.find (url); found != remoteImages.end())
        return found->second;
    if (!tunelark::OnlineMusic::isWebAddress (url))
        return {};
    if (!pending.insert (url).second)
        return {};

    if (pool == nullptr)
        pool = std::make_unique<tunelark::NamedThreadPool> ("Tunelark artwork", 4);

    // The job touches nothing of the cache but the shared flag; the cache is
    // reached again only on the message thread, after the flag says it lives.
    pool->addJob (
        [cache = this, url, flag = alive]
        {
            if (!flag->load())
                return;
            const auto body = tunelark::OnlineMusic::fetch (url, fetchTimeoutMs);
            juce::Image image;
            if (body.getSize() > 0)
                image = shrinkTo (juce::ImageFileFormat::loadFrom (body.getData(), body.getSize()), remoteSide);
            if (!flag->load())
                return;
            juce::MessageManager::callAsync (
                [cache, url, image, flag]
                {
                    if (flag->load())
                        cache->arrived (url, image);
                });
        });
    return {};
}

void ArtworkCache::arrived (const juce::String& url, const juce::Image& image)
{
    pending.erase (url);
    if (remoteImages.size() > remoteLimit)
        remoteImages.clear();
    remoteImages[url] = image;
    sendChangeMessage();
}

//==============================================================================
void drawArtwork (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image)
{
    const auto radius = area.getWidth() * 0.12f;

    if (!image.isValid())
    {
        g.setColour (Theme::control);
        g.fillRoundedRectangle (area, radius);

        // A record: outer ring, label ring and spindle hole.
        g.setColour (Theme::textFaint);
        const auto thickness = std::max (area.getWidth() / 30.0f, 1.0f);
        const auto outer = juce::Rectangle<float> (area.getWidth() * 0.5f, area.getHeight() * 0.5f).withCentre (area.getCentre());
        g.drawEllipse (outer, thickness);
        g.drawEllipse (outer.withSizeKeepingCentre (outer.getWidth() * 0.62f, outer.getHeight() * 0.62f), thickness * 0.6f);
        g.fillEllipse (outer.withSizeKeepingCentre (outer.getWidth() * 0.16f, outer.getHeight() * 0.16f));
        return;
    }

    const juce::Graphics::ScopedSaveState saved (g);
    juce::Path tile;
    tile.addRoundedRectangle (area, radius);
    g.reduceClipRegion (tile);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);

    const auto width = (float) image.getWidth();
    const auto height = (float) image.getHeight();
    const auto scale = std::max (area.getWidth() / width, area.getHeight() / height);
    const auto x = area.getX() + (area.getWidth() - width * scale) / 2.0f;
    const auto y = area.getY() + (area.getHeight() - height * scale) / 2.0f;
    g.drawImageTransformed (image, juce::AffineTransform::scale (scale).translated (x, y));
}
