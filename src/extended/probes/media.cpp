// Audio and video probes: MPEG audio and ADTS frames walked, the brands of
// an ISO base media file, Matroska's DocType, MPEG transport stream packets.
#include <cstdint>
#include <string_view>

#include "extended/probes/probe_util.h"

using fiprobe::readAt;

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
    const uint64_t size = fiprobe::fileSize(in);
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
    const uint64_t size = fiprobe::fileSize(in);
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
    const uint32_t box = fiprobe::be32(h);
    if (box < 16 || box > 1024 || box % 4 != 0) return false;
    if (arg == "*") return true;
    const uint32_t end = box < in.headLength ? box : in.headLength;
    return fiprobe::anyItem(arg, [&](std::string_view item) {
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
    const uint64_t size = fiprobe::fileSize(in);
    int seen = 0;
    for (uint64_t at = first; seen < 5; at += packet) {
        uint8_t b;
        if (at >= size) return seen >= 2 && size % packet == 0;
        if (!readAt(in, at, &b, 1) || b != 0x47) return false;
        ++seen;
    }
    return true;
}
