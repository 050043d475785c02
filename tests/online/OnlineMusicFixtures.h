/*
 * Holds sample JSON answers from six music catalogues as string literals, for parsers to be tested
 * without a network. Complete entries stand beside sparse or irregular ones, with fields missing,
 * empty or sent in another type. The functions are inline so that several test files can include
 * them, and the returned pointers refer to static text that callers must not free.
 */
#pragma once

// One answer of each catalogue, in the shapes the services send, small
// enough to read whole. The tests next to this file say what each entry is for.
namespace fixtures
{
inline const char* archiveAnswer()
{
    // The raw literal ends at the first closing bracket directly followed by a quote, so the JSON
    // must not contain that pair.
    return R"({"responseHeader": {"status": 0}, "response": {"numFound": 4, "start": 0, "docs": [
        {"identifier": "live-park", "title": "Live at the Park", "creator": ["Kim", "Lee"],
         "licenseurl": "https://creativecommons.org/licenses/by-nc-sa/4.0/", "year": "1999-04-01",
         "subject": ["techno", "live"], "downloads": 5000},
        {"title": "no identifier"},
        {"identifier": "untitled-tape", "creator": "Solo", "licenseurl": "http://creativecommons.org/publicdomain/zero/1.0/",
         "year": "99", "subject": []},
        {"identifier": "one-subject", "title": "Ambient Works", "subject": "ambient", "year": 2004}
    ]}})";
}

// All four entries have a download address, so the address alone doesn't show permission: the flag
// is true, false, absent and 1 in turn. Durations come as a number, as "0" and as "12.5", and the
// last id is a number instead of text. The second entry's album image is empty, leaving only
// `image`.
inline const char* jamendoAnswer()
{
    return R"({"headers": {"status": "success", "code": 0, "error_message": "", "results_count": 4}, "results": [
        {"id": "1001", "name": "Sunrise", "duration": 215, "artist_name": "Nova", "album_name": "First Light",
         "releasedate": "2012-03-04", "license_ccurl": "http://creativecommons.org/licenses/by-sa/3.0/",
         "shareurl": "https://jamendo.test/track/1001", "audio": "https://stream.test/1001.mp3",
         "audiodownload": "https://dl.test/1001.mp3", "audiodownload_allowed": true,
         "album_image": "https://img.test/album.jpg", "image": "https://img.test/track.jpg",
         "musicinfo": {"tags": {"genres": ["electronic", "ambient"]}}},
        {"id": "1002", "name": "Closed", "duration": "0", "releasedate": "12-03",
         "audiodownload": "https://dl.test/1002.mp3", "audiodownload_allowed": false,
         "album_image": "", "image": "https://img.test/track.jpg", "musicinfo": {"tags": {"genres": []}}},
        {"id": "1003", "name": "Open", "audiodownload": "https://dl.test/1003.mp3", "musicinfo": {}},
        {"id": 1004, "name": "Allowed", "duration": "12.5", "audiodownload": "https://dl.test/1004.mp3", "audiodownload_allowed": 1}
    ]})";
}

// `readable` appears as true, false, null and absent, so a parser has to tell an explicit false
// from an unknown value. One entry is an album and one has no id, yet `total` counts all six.
inline const char* deezerAnswer()
{
    return R"({"data": [
        {"id": 3135556, "readable": true, "title": "Harder, Better", "duration": "224", "link": "https://deezer.test/track/3135556",
         "preview": "https://cdn.test/preview.mp3", "artist": {"id": 27, "name": "Duo"},
         "album": {"title": "Discovery", "cover_medium": "https://cdn.test/cover-medium.jpg"}, "type": "track"},
        {"id": 1, "title": "An album", "type": "album"},
        {"title": "no id", "type": "track"},
        {"id": 2, "title": "Unreadable", "readable": false, "type": "track"},
        {"id": 3, "title": "Unknown", "readable": null, "type": "track"},
        {"id": 42, "title": "Short", "duration": 0, "type": "track"}
    ], "total": 6})";
}

// Track length is in milliseconds here: 215000 is 215 seconds. The last entry has its id as text,
// a price of -1, which can't be a real amount, and an artwork address without the "100x100" size
// that the first one carries.
inline const char* appleAnswer()
{
    return R"({"resultCount": 4, "results": [
        {"wrapperType": "track", "kind": "song", "trackId": 1440857781, "artistName": "M83", "collectionName": "Hurry Up",
         "trackName": "Midnight City", "trackViewUrl": "https://music.test/song/1440857781?uo=4",
         "previewUrl": "https://audio.test/preview.m4a", "artworkUrl100": "https://art.test/100x100bb.jpg",
         "trackPrice": 1.29, "currency": "USD", "releaseDate": "2011-08-16T07:00:00Z", "trackTimeMillis": 215000,
         "primaryGenreName": "Electronic"},
        {"kind": "music-video", "trackId": 5, "trackName": "Video"},
        {"kind": "song", "trackName": "no id"},
        {"kind": "song", "trackId": "7", "trackViewUrl": "https://music.test/song/7", "artworkUrl100": "https://art.test/cover.jpg",
         "trackPrice": -1}
    ]})";
}

// The first id starts with a zero and would become 7070001 if read as a number. Three others
// contain a hyphen, a dot or a slash. Descriptions are padded, missing or empty, and durations
// come as 5250, "5250" and 500.0.
inline const char* bbcAnswer()
{
    return R"({"total": 7, "results": [
        {"id": "07070001", "description": "  Rain on a tin roof ", "duration": 5250, "recordedDate": "1985-06-01",
         "additionalMetadata": {"recordist": "Jane Field", "locationText": "Norfolk"},
         "categories": [{"className": "Weather"}, {"className": "Nature"}]},
        {"id": "NHU05001", "duration": "5250", "recordedDate": "1900-12-31", "categories": []},
        {"id": "bad-id", "description": "hyphen"},
        {"id": "a.b", "description": "dot"},
        {"id": "a/b", "description": "slash"},
        {"id": "X1", "description": "", "recordedDate": "85"},
        {"id": "Y2", "description": "Wind", "duration": 500.0, "recordedDate": "1901"}
    ]})";
}

// Prices are in cents, so 199 is 1.99. The second entry is marked free although it has a price,
// and its `owned` is the text "true", not a boolean. Tempo comes as 124.5, "124" and 124. One mix
// name is padded and another is only spaces. The isrc has lower-case letters, hyphens and a space
// around its twelve significant characters.
inline const char* storeAnswer()
{
    return R"({"items": [
        {"id": "t1", "slug": "night-drive", "title": "Night Drive", "mix_name": " Extended Mix ", "artist": {"name": "Kai"},
         "genre": "ukg", "bpm": 124.5, "key": "8a", "duration_sec": 312, "release_date": "2023-05-01",
         "isrc": "gb-abc 23-00001", "licence": "cc_by", "price_cents": 199, "is_free": false,
         "artwork_url": "https://store.test/a.jpg", "preview_start_sec": 30, "page_url": "https://store.test/t/night-drive",
         "owned": true},
        {"id": "t2", "title": "Free One", "mix_name": "  ", "genre": "drum-and-bass", "bpm": "124", "price_cents": 199,
         "is_free": true, "duration_sec": 0, "release_date": "23-05", "owned": "true"},
        {"title": "no id"},
        {"id": "t3", "title": "Plain", "bpm": 124, "licence": "exclusive", "release_date": ""},
        {"id": "t4", "title": "Paid", "genre": "hip-hop", "licence": "promo", "price_cents": 1000}
    ]})";
}
} // namespace fixtures
