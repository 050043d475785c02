#include "online/OnlineMusic.h"

#include "app/Env.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace tunelark
{
namespace OnlineMusic
{
    juce::String sourceName (int source)
    {
        switch (source)
        {
            case archive: return "Internet Archive";
            case jamendo: return "Jamendo";
            case apple: return "Apple Music";
            case bbc: return "BBC Sound Effects";
            case deezer: return "Deezer";
            case store: return "Brindlemix Store";
            default: return {};
        }
    }

    juce::String licenceName (const juce::String& address)
    {
        const auto lower = address.toLowerCase();
        if (lower.contains ("publicdomain/zero"))
            return "CC0";
        if (lower.contains ("publicdomain"))
            return "Public domain";
        if (lower.contains ("/licenses/"))
        {
            juce::StringArray pieces;
            pieces.addTokens (lower.fromFirstOccurrenceOf ("/licenses/", false, false), "/", {});
            for (int i = pieces.size(); --i >= 0;)
                if (pieces[i].trim().isEmpty())
                    pieces.remove (i);
            if (pieces.isEmpty())
                return "Creative Commons";
            auto label = "CC " + pieces[0].toUpperCase();
            if (pieces.size() > 1 && juce::CharacterFunctions::isDigit (pieces[1][0]))
                label << " " << pieces[1];
            return label;
        }
        return address.isNotEmpty() ? address : juce::String ("Unknown licence");
    }

    juce::String percentEncode (const juce::String& text)
    {
        static const char* const unchanged = "-._~!$&'()*+,;=:@/";
        static const char* const hex = "0123456789ABCDEF";
        std::string out;
        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            const auto byte = (unsigned char) *p;
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                std::strchr (unchanged, byte) != nullptr)
                out += (char) byte;
            else
            {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        }
        return out;
    }

    namespace
    {
        const juce::String notJson{ "The catalogue returned an unexpected response (not JSON)." };

        // How deeply the text nests arrays and objects, counted the way the
        // framework's parser reads it: brackets inside strings (either quote)
        // don't count. Stops counting once past the limit.
        int nestingDepth (const char* p, int limit)
        {
            int depth = 0, deepest = 0;
            char quote = 0;
            for (; *p != 0; ++p)
            {
                const auto c = *p;
                if (quote != 0)
                {
                    if (c == '\\' && p[1] != 0)
                        ++p;
                    else if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '[' || c == '{')
                {
                    deepest = std::max (deepest, ++depth);
                    if (deepest > limit)
                        break;
                }
                else if (c == ']' || c == '}')
                    --depth;
            }
            return deepest;
        }
    } // namespace

    juce::var parseJson (const juce::String& body)
    {
        if (body.trim().isEmpty() || nestingDepth (body.toRawUTF8(), maxJsonDepth) > maxJsonDepth)
            throw OnlineMusicError (notJson);
        juce::var result;
        if (juce::JSON::parse (body, result).failed() || result.isVoid())
            throw OnlineMusicError (notJson);
        return result;
    }

    void unexpected (const juce::String& detail)
    {
        throw OnlineMusicError ("The catalogue returned an unexpected response (" + detail + ").");
    }

    juce::String text (const juce::var& value)
    {
        if (value.isString())
            return value.toString();
        if (value.isArray())
        {
            juce::StringArray strings;
            for (const auto& element : *value.getArray())
                if (element.isString())
                    strings.add (element.toString());
            return strings.joinIntoString (", ");
        }
        if (value.isInt() || value.isInt64())
            return juce::String ((juce::int64) value);
        if (value.isDouble())
        {
            const auto d = (double) value;
            if (d == std::floor (d) && std::abs (d) < 1e15)
                return juce::String ((juce::int64) d);
            // The default form of an output stream: six significant digits.
            std::ostringstream out;
            out.imbue (std::locale::classic());
            out << d;
            return out.str();
        }
        if (value.isBool())
            return (bool) value ? "true" : "false";
        return {};
    }

    int yearOf (const juce::String& date)
    {
        if (date.length() < 4)
            return 0;
        const auto first = date.substring (0, 4);
        return first.containsOnly ("0123456789") ? first.getIntValue() : 0;
    }

    void sortItemFiles (std::vector<ItemFile>& files)
    {
        std::stable_sort (files.begin(), files.end(),
                          [] (const ItemFile& a, const ItemFile& b)
                          {
                              if (a.first != b.first)
                                  return a.first < b.first;
                              return std::strcmp (a.second.title.toRawUTF8(), b.second.title.toRawUTF8()) < 0;
                          });
    }

    namespace
    {
        juce::String serviceAddress (const char* variable, const char* builtIn)
        {
            auto address = getEnv (variable).trim();
            if (address.isEmpty())
                address = builtIn;
            while (address.endsWithChar ('/'))
                address = address.dropLastCharacters (1);
            return address;
        }
    } // namespace

    juce::String archiveServer()
    {
        return serviceAddress ("TUNELARK_ARCHIVE_SERVER", "https://archive.org");
    }
    juce::String jamendoServer()
    {
        return serviceAddress ("TUNELARK_JAMENDO_SERVER", "https://api.jamendo.com");
    }
    juce::String itunesServer()
    {
        return serviceAddress ("TUNELARK_ITUNES_SERVER", "https://itunes.apple.com");
    }
    juce::String deezerServer()
    {
        return serviceAddress ("TUNELARK_DEEZER_SERVER", "https://api.deezer.com");
    }
    juce::String bbcServer()
    {
        return serviceAddress ("TUNELARK_BBC_SERVER", "https://sound-effects-api.bbcrewind.co.uk");
    }
    juce::String bbcMediaBase()
    {
        return serviceAddress ("TUNELARK_BBC_MEDIA_SERVER", "https://sound-effects-media.bbcrewind.co.uk");
    }
    juce::String storeServer()
    {
        return serviceAddress ("TUNELARK_STORE_SERVER", "https://store.brindlemix.example");
    }

    juce::File downloadsFolder()
    {
        const auto named = getEnv ("TUNELARK_DOWNLOADS");
        if (named.isNotEmpty())
            return juce::File::isAbsolutePath (named) ? juce::File (named) : juce::File::getCurrentWorkingDirectory().getChildFile (named);
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark").getChildFile ("Downloads");
    }
} // namespace OnlineMusic
} // namespace tunelark
