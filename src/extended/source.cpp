#include "extended/source.h"

FIExtSource FIExtOpen(IOHandle* handle, uint64_t budget) {
    FIExtSource s{handle, FIExtSizeUnknown, 0, budget};
    uint64_t end = 0;
    if (handle->Seek(handle, IOSeekEnd, 0) == 0 && handle->Tell(handle, &end) == 0 && end != FIExtSizeUnknown)
        s.size = end;
    handle->Seek(handle, IOSeekStart, 0);
    return s;
}

uint32_t FIExtRead(FIExtSource* s, uint64_t offset, void* buffer, uint32_t n) {
    if (offset >= s->size || s->delivered >= s->budget) return 0;
    if (n > s->size - offset) n = static_cast<uint32_t>(s->size - offset);
    if (n > s->budget - s->delivered) n = static_cast<uint32_t>(s->budget - s->delivered);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (s->handle->Seek(s->handle, IOSeekStart, static_cast<int64_t>(offset)) != 0) return 0;
    uint32_t got = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (got < n) {
        uint32_t count = 0;
        if (s->handle->Read(s->handle, out + got, n - got, &count) != 0) break;
        if (count == 0) {
            // The handle says the data ends here. Where the size was unknown, it
            // is known now, if a byte just before is known to be there (a seek
            // past the end succeeds, so an empty read further on tells no size).
            if (!FIExtSizeKnown(s) && (got > 0 || offset == 0)) s->size = offset + got;
            break;
        }
        if (count > n - got) count = n - got;  // a handle that over-reports is not trusted
        got += count;
    }
    s->delivered += got;
    return got;
}
