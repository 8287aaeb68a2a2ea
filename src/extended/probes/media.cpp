// Audio and video probes: MPEG audio and ADTS frames walked, the brands of
// an ISO base media file, Matroska's DocType, MPEG transport stream packets.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "extended/probes/leads.h"
#include "extended/probes/probe_util.h"

using fi_ext::readAt;

// ---- MPEG audio frames -----------------------------------------------------------

namespace {

struct MpegFrame {
    uint8_t version;     // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    uint8_t layer;       // 1, 2 or 3
    uint8_t rateIndex;
    uint32_t length;     // bytes, header included
};

// An MPEG audio frame header: 11 sync bits, a version and layer that exist,
// a bit rate that is neither free nor the bad index, a sampling rate that
// exists, emphasis not the reserved value.
bool mpegFrame(const uint8_t* h, MpegFrame* f) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const uint8_t version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const uint8_t rate = h[2] >> 4, freq = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || rate == 0 || rate == 15 || freq == 3 || (h[3] & 3) == 2)
        return false;
    static constexpr uint16_t kbps[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr uint32_t hz[3] = {44100, 48000, 32000};
    f->version = version;
    f->layer = static_cast<uint8_t>(4 - layerBits);
    f->rateIndex = freq;
    const uint32_t sampleRate = hz[freq] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint32_t bitrate = kbps[version == 3 ? 0 : 1][f->layer - 1][rate] * 1000u;
    if (f->layer == 1) f->length = (12 * bitrate / sampleRate + pad) * 4;
    else if (f->layer == 3 && version != 3) f->length = 72 * bitrate / sampleRate + pad;
    else f->length = 144 * bitrate / sampleRate + pad;
    return f->length >= 4;
}

constexpr int FramesWanted = 3;

}  // namespace

// mpegaudio=1|2|3: MPEG audio of that layer starting at offset 0 (a file
// with an ID3v2 tag is told by the tag): three consecutive frame headers of
// one version, layer and sampling rate, or two when the file ends exactly
// after the second.
bool FIProbeMpegAudio(const FIProbeInput& in, std::string_view arg) {
    if (arg.size() != 1 || arg[0] < '1' || arg[0] > '3') return false;
    const uint8_t layer = static_cast<uint8_t>(arg[0] - '0');
    const uint64_t size = fi_ext::fileSize(in);
    uint64_t at = 0;
    MpegFrame first{};
    for (int k = 0; k < FramesWanted; ++k) {
        if (k == 2 && at == size) return true;
        uint8_t h[4];
        if (!readAt(in, at, h, 4)) return false;
        MpegFrame f{};
        if (!mpegFrame(h, &f) || f.layer != layer) return false;
        if (k == 0) first = f;
        else if (f.version != first.version || f.rateIndex != first.rateIndex) return false;
        at += f.length;
    }
    return true;
}

// adts: AAC in ADTS frames: sync 0xFFF, layer 0, a sampling index that
// exists, a frame length of at least the header; three consecutive frames
// of one profile and sampling index, or two ending the file.
bool FIProbeAdts(const FIProbeInput& in, std::string_view) {
    const uint64_t size = fi_ext::fileSize(in);
    uint64_t at = 0;
    uint8_t firstKey = 0;
    for (int k = 0; k < FramesWanted; ++k) {
        if (k == 2 && at == size) return true;
        uint8_t h[7];
        if (!readAt(in, at, h, 7)) return false;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return false;
        const uint8_t freq = (h[2] >> 2) & 0xF;
        if (freq > 12) return false;
        const uint32_t length = (h[3] & 3u) << 11 | static_cast<uint32_t>(h[4]) << 3 | h[5] >> 5;
        if (length < ((h[1] & 1) ? 7u : 9u)) return false;
        const uint8_t key = static_cast<uint8_t>(h[2] & 0xFC);
        if (k == 0) firstKey = key;
        else if (key != firstKey) return false;
        at += length;
    }
    return true;
}

// ---- ISO base media file brands ----------------------------------------------

namespace {

// A brand of the arg list: up to four characters, a shorter one matching
// every brand it begins ("3gp" takes 3gp4, 3gp5...; "qt" takes "qt  ").
bool brandIs(const uint8_t* brand, std::string_view item) {
    if (item.size() > 4) return false;
    for (size_t i = 0; i < item.size(); ++i)
        if (brand[i] != static_cast<uint8_t>(item[i])) return false;
    return true;
}

}  // namespace

// ftyp=BRAND[,BRAND...]: a first box "ftyp" of 16 to 1024 bytes (its size a
// multiple of four) whose major brand is one of these; an item written
// *BRAND also matches among the compatible brands. "ftyp=*" takes any brand.
bool FIProbeFtyp(const FIProbeInput& in, std::string_view arg) {
    if (in.headLength < 16) return false;
    const uint8_t* h = in.head;
    if (h[4] != 'f' || h[5] != 't' || h[6] != 'y' || h[7] != 'p') return false;
    const uint32_t box = fi_ext::be32(h);
    if (box < 16 || box > 1024 || box % 4 != 0) return false;
    if (arg == "*") return true;
    const uint32_t end = box < in.headLength ? box : in.headLength;
    return fi_ext::anyItem(arg, [&](std::string_view item) {
        const bool compatible = item[0] == '*';
        if (compatible) item.remove_prefix(1);
        if (item.empty()) return false;
        if (brandIs(h + 8, item)) return true;
        if (!compatible) return false;
        for (uint32_t at = 16; at + 4 <= end; at += 4)
            if (brandIs(h + at, item)) return true;
        return false;
    });
}

// ---- Matroska --------------------------------------------------------------------

namespace {

// An EBML variable-length number at p[0..n): its length in *len, its value
// with the marker bit removed; false when the first byte is 0 or it runs past n.
bool ebmlNumber(const uint8_t* p, uint32_t n, uint32_t* len, uint64_t* value) {
    if (n == 0 || p[0] == 0) return false;
    uint32_t l = 1;
    while (!(p[0] & (0x80 >> (l - 1)))) ++l;
    if (l > n) return false;
    uint64_t v = p[0] & (0xFFu >> l);
    for (uint32_t i = 1; i < l; ++i) v = v << 8 | p[i];
    *len = l;
    *value = v;
    return true;
}

}  // namespace

// ebml=DOCTYPE: an EBML header (1A 45 DF A3) whose DocType element (42 82)
// is this text; the header's elements are walked within the head.
bool FIProbeEbml(const FIProbeInput& in, std::string_view arg) {
    const uint8_t* h = in.head;
    const uint32_t n = in.headLength;
    if (n < 8 || h[0] != 0x1A || h[1] != 0x45 || h[2] != 0xDF || h[3] != 0xA3) return false;
    uint32_t len = 0;
    uint64_t headerSize = 0;
    if (!ebmlNumber(h + 4, n - 4, &len, &headerSize)) return false;
    uint32_t at = 4 + len;
    const uint64_t end64 = at + headerSize;
    const uint32_t end = end64 < n ? static_cast<uint32_t>(end64) : n;
    for (int k = 0; k < 32 && at + 2 < end; ++k) {
        // Element identifiers keep their marker bits: 42 82 is DocType.
        uint32_t idLen = 0;
        uint64_t id = 0;
        if (!ebmlNumber(h + at, end - at, &idLen, &id)) return false;
        const uint16_t raw = static_cast<uint16_t>(h[at] << 8 | (idLen > 1 ? h[at + 1] : 0));
        at += idLen;
        uint32_t sizeLen = 0;
        uint64_t size = 0;
        if (!ebmlNumber(h + at, end - at, &sizeLen, &size)) return false;
        at += sizeLen;
        if (size > end - at) return false;
        if (idLen == 2 && raw == 0x4282) {
            std::string_view doc(reinterpret_cast<const char*>(h + at), static_cast<size_t>(size));
            while (!doc.empty() && doc.back() == '\0') doc.remove_suffix(1);
            return doc == arg;
        }
        at += static_cast<uint32_t>(size);
    }
    return false;
}

// ---- MPEG transport stream -------------------------------------------------------

// mpegts=188|192: packets of that size with the sync byte 0x47 (at offset 0
// of each 188-byte packet, at 4 of each 192-byte one): five packets in a
// row, or every packet of a shorter file (at least two).
bool FIProbeMpegTs(const FIProbeInput& in, std::string_view arg) {
    const uint32_t packet = arg == "192" ? 192 : 188;
    const uint32_t first = packet == 192 ? 4 : 0;
    const uint64_t size = fi_ext::fileSize(in);
    int seen = 0;
    for (uint64_t at = first; seen < 5; at += packet) {
        uint8_t b;
        if (at >= size) return seen >= 2 && size % packet == 0;
        if (!readAt(in, at, &b, 1) || b != 0x47) return false;
        ++seen;
    }
    return true;
}

// ---- Ogg streams ---------------------------------------------------------------

// ogg=video: the pages that open an Ogg file's logical streams (the first
// pages, each marked as a stream's beginning) name a video codec among their
// streams: Theora, Daala, Dirac, VP8 or OGM video.
// ogg=audio: those pages name an audio codec (Vorbis, Opus, FLAC, Speex or
// OGM audio) and no video codec, and end before the head does. At most 16
// pages are read.
bool FIProbeOgg(const FIProbeInput& in, std::string_view arg) {
    if (arg != "video" && arg != "audio") return false;
    static constexpr std::string_view video[] = {std::string_view("\x80theora", 7), std::string_view("\x80" "daala", 6),
                                                 std::string_view("BBCD\0", 5), std::string_view("OVP80", 5),
                                                 std::string_view("\x01video", 6)};
    static constexpr std::string_view audio[] = {std::string_view("\x01vorbis", 7), std::string_view("OpusHead", 8),
                                                 std::string_view("\x7F" "FLAC", 5), std::string_view("Speex   ", 8),
                                                 std::string_view("\x01" "audio", 6)};
    bool sound = false;
    uint64_t at = 0;
    for (int k = 0; k < 16; ++k) {
        uint8_t page[27 + 255];
        if (!readAt(in, at, page, 27)) return false;
        if (std::string_view(reinterpret_cast<const char*>(page), 4) != "OggS" || page[4] != 0) return false;
        if (!(page[5] & 0x02)) return arg == "audio" && sound;  // past the opening pages
        const uint32_t segments = page[26];
        if (!readAt(in, at + 27, page + 27, segments)) return false;
        uint64_t body = 0;
        for (uint32_t i = 0; i < segments; ++i) body += page[27 + i];
        uint8_t start[8] = {};
        const uint32_t have = body < 8 ? static_cast<uint32_t>(body) : 8;
        if (!readAt(in, at + 27 + segments, start, have)) return false;
        const std::string_view packet(reinterpret_cast<const char*>(start), have);
        for (std::string_view v : video)
            if (packet.substr(0, v.size()) == v) return arg == "video";
        for (std::string_view a : audio) sound = sound || packet.substr(0, a.size()) == a;
        at += 27 + segments + body;
    }
    return false;
}

// ---- Matroska tracks -------------------------------------------------------------

namespace {

// An EBML element's header at offset at: its identifier with the marker bits
// kept, the size (UINT64_MAX when unknown) and the header's length.
struct EbmlElement {
    uint32_t id;
    uint64_t size;
    uint32_t headerLength;
};

bool ebmlElementAt(const FIProbeInput& in, uint64_t at, EbmlElement* e) {
    uint8_t b[12] = {};
    const uint32_t got = fi_ext::readUpTo(in, at, b, sizeof b);
    if (got < 2 || b[0] == 0 || b[0] < 0x10) return false;  // identifiers are 1 to 4 bytes
    uint32_t idLen = 1;
    while (!(b[0] & (0x80 >> (idLen - 1)))) ++idLen;
    uint32_t id = 0;
    for (uint32_t i = 0; i < idLen; ++i) id = id << 8 | b[i];
    uint32_t sizeLen = 0;
    uint64_t size = 0;
    if (!ebmlNumber(b + idLen, got - idLen, &sizeLen, &size)) return false;
    if (size == (uint64_t{1} << (7 * sizeLen)) - 1) size = UINT64_MAX;
    *e = {id, size, idLen + sizeLen};
    return true;
}

}  // namespace

// ebmlaudio=DOCTYPE: a Matroska file of that DocType whose Tracks element
// (a child of the Segment, found by walking the Segment's first children)
// holds at least one audio track and no video track.
bool FIProbeEbmlAudio(const FIProbeInput& in, std::string_view arg) {
    if (!FIProbeEbml(in, arg)) return false;
    EbmlElement e{};
    if (!ebmlElementAt(in, 0, &e) || e.size == UINT64_MAX) return false;
    uint64_t at = e.headerLength + e.size;
    if (!ebmlElementAt(in, at, &e) || e.id != 0x18538067) return false;  // Segment
    at += e.headerLength;
    for (int k = 0; k < 16; ++k) {
        if (!ebmlElementAt(in, at, &e) || e.size == UINT64_MAX) return false;
        if (e.id == 0x1F43B675) return false;  // a Cluster before any Tracks
        if (e.id != 0x1654AE6B) {
            at += e.headerLength + e.size;
            continue;
        }
        uint8_t tracks[4096];
        const uint32_t want = e.size < sizeof tracks ? static_cast<uint32_t>(e.size) : sizeof tracks;
        const uint32_t n = fi_ext::readUpTo(in, at + e.headerLength, tracks, want);
        int audio = 0;
        // Track entries (AE) and, inside each, the track type (83); other
        // elements between the entries are passed over.
        for (uint32_t p = 0; p + 2 <= n;) {
            uint32_t idLen = 0, sizeLen = 0;
            uint64_t id = 0, size = 0;
            if (!ebmlNumber(tracks + p, n - p, &idLen, &id)) break;
            if (!ebmlNumber(tracks + p + idLen, n - p - idLen, &sizeLen, &size)) break;
            const uint32_t body = p + idLen + sizeLen;
            const uint32_t end = size < n - body ? body + static_cast<uint32_t>(size) : n;
            if (idLen != 1 || tracks[p] != 0xAE) {  // a CRC-32 or Void element among the entries
                if (size >= n - body) break;
                p = end;
                continue;
            }
            for (uint32_t q = body; q + 3 <= end;) {
                uint32_t il = 0, sl = 0;
                uint64_t cid = 0, csize = 0;
                if (!ebmlNumber(tracks + q, end - q, &il, &cid)) break;
                if (!ebmlNumber(tracks + q + il, end - q - il, &sl, &csize)) break;
                if (il == 1 && tracks[q] == 0x83 && csize == 1 && q + il + sl < end) {
                    const uint8_t type = tracks[q + il + sl];
                    if (type == 1) return false;
                    if (type == 2) ++audio;
                    break;
                }
                if (csize > end - q) break;
                q += il + sl + static_cast<uint32_t>(csize);
            }
            if (size >= n - body) break;
            p = end;
        }
        return audio > 0;
    }
    return false;
}

// ---- ISO base media tracks -------------------------------------------------------

namespace {

// A box header at offset at within [at, limit): its type and whole size.
bool boxAt(const FIProbeInput& in, uint64_t at, uint64_t limit, uint32_t* type, uint64_t* size) {
    uint8_t b[16];
    if (at + 8 > limit || !readAt(in, at, b, 8)) return false;
    uint64_t s = fi_ext::be32(b);
    *type = fi_ext::be32(b + 4);
    if (s == 1) {
        if (!readAt(in, at + 8, b + 8, 8)) return false;
        s = fi_ext::be64(b + 8);
        if (s < 16) return false;
    } else if (s == 0) {
        s = limit - at;
    } else if (s < 8) {
        return false;
    }
    *size = s;
    return s <= limit - at;
}

constexpr uint32_t fourcc(const char (&c)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint8_t>(c[3]);
}

// The first child of type want inside the box at [from, to): its offset and size.
bool childBox(const FIProbeInput& in, uint64_t from, uint64_t to, uint32_t want, uint64_t* at, uint64_t* size,
              int* budget) {
    for (uint64_t p = from; p < to && *budget > 0; --*budget) {
        uint32_t type = 0;
        uint64_t s = 0;
        if (!boxAt(in, p, to, &type, &s)) return false;
        if (type == want) {
            *at = p;
            *size = s;
            return true;
        }
        p += s;
    }
    return false;
}

}  // namespace

// asfaudio: an ASF file whose header object, read within the head, holds at
// least one stream properties object and every one of them of an audio
// stream. A header that runs past the head tells nothing. At most 256
// objects are read.
bool FIProbeAsfAudio(const FIProbeInput& in, std::string_view) {
    static constexpr uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static constexpr uint8_t kStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static constexpr uint8_t kAudioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                                0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    const uint8_t* b = in.head;
    const uint32_t n = in.headLength;
    if (n < 30 || std::memcmp(b, kHeader, 16) != 0) return false;
    const uint64_t headerSize = fi_ext::le64(b + 16);
    const uint32_t count = fi_ext::le32(b + 24);
    if (headerSize < 30 || headerSize > n || count == 0 || count > 256) return false;
    uint64_t at = 30;
    int audio = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (headerSize - at < 24) return false;
        const uint64_t size = fi_ext::le64(b + at + 16);
        if (size < 24 || size > headerSize - at) return false;
        if (std::memcmp(b + at, kStreamProperties, 16) == 0) {
            if (size < 40 || std::memcmp(b + at + 24, kAudioMedia, 16) != 0) return false;
            ++audio;
        }
        at += size;
    }
    return audio > 0;
}

// mp4audio: an ISO base media file whose movie box (found among the first
// top-level boxes, wherever it lies) has at least one track whose media
// handler is sound and none whose handler is video. At most 256 boxes are
// read.
bool FIProbeMp4Audio(const FIProbeInput& in, std::string_view) {
    if (!FIProbeFtyp(in, "*")) return false;
    const uint64_t size = fi_ext::fileSize(in);
    int budget = 256;
    uint64_t moov = 0, moovSize = 0;
    if (!childBox(in, 0, size, fourcc("moov"), &moov, &moovSize, &budget)) return false;
    const uint64_t moovEnd = moov + moovSize;
    int sound = 0;
    for (uint64_t p = moov + 8; p < moovEnd && budget > 0; --budget) {
        uint32_t type = 0;
        uint64_t s = 0;
        if (!boxAt(in, p, moovEnd, &type, &s)) return false;
        if (type == fourcc("trak")) {
            uint64_t mdia = 0, mdiaSize = 0, hdlr = 0, hdlrSize = 0;
            uint8_t handler[4];
            if (childBox(in, p + 8, p + s, fourcc("mdia"), &mdia, &mdiaSize, &budget) &&
                childBox(in, mdia + 8, mdia + mdiaSize, fourcc("hdlr"), &hdlr, &hdlrSize, &budget) &&
                hdlrSize >= 20 && readAt(in, hdlr + 16, handler, 4)) {
                const uint32_t h = fi_ext::be32(handler);
                if (h == fourcc("vide")) return false;
                if (h == fourcc("soun")) ++sound;
            }
        }
        p += s;
    }
    return sound > 0;
}

// ---- GSM 06.10 frames --------------------------------------------------------------

// gsm: raw GSM 06.10 full-rate audio, as FFmpeg and SoX write it: 33-byte
// frames, each opening with the signature nibble D. The file's size is a
// whole number of frames, at least eight, and every frame in the head opens
// with the nibble (eight frames make the 32 bits of a strong line).
bool FIProbeGsm(const FIProbeInput& in, std::string_view) {
    constexpr uint32_t kFrame = 33, kLeast = 8;
    if (!fi_ext::sizeKnown(in)) return false;
    const uint64_t size = fi_ext::fileSize(in);
    if (size < kFrame * kLeast || size % kFrame != 0) return false;
    if (in.headLength < kFrame * kLeast) return false;
    for (uint32_t at = 0; at + kFrame <= in.headLength; at += kFrame)
        if (!fi_ext::gsmLead({}, in.head[at])) return false;
    return true;
}

// ---- CRI ADX ---------------------------------------------------------------------

// adx: CRI ADX audio: 80 00, the offset of the data less four, an encoding
// (fixed or linear prediction, exponential scale), and the copyright mark
// "(c)CRI" that ends the header, in the six bytes before the data.
bool FIProbeAdx(const FIProbeInput& in, std::string_view) {
    if (in.headLength < 16 || !fi_ext::adxLead({}, in.head[0]) || in.head[1] != 0) return false;
    const uint16_t offset = fi_ext::be16(in.head + 2);
    if (offset < 16 || in.head[4] < 2 || in.head[4] > 4) return false;
    uint8_t mark[6];
    return readAt(in, offset - 2u, mark, 6) && std::memcmp(mark, "(c)CRI", 6) == 0;
}
