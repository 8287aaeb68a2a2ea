// The PUID table (puids.def) with its build-time checks, and the C functions
// that answer from it: LOGetPuid, LOGetVersion, FIGetAnswerPuid.
#include <array>
#include <cstddef>
#include <string_view>

#include "extended/best.h"
#include "extended/pronom/pronom.h"
#include "tavfi/strings.h"
#include "tavfi/tavfi.h"

namespace {

constexpr FIPuidRow kRows[] = {
#define FI_PUID(id, version, name, puid) {id, version, name, puid},
#include "extended/pronom/puids.def"
#undef FI_PUID
};

// PRONOM's PUIDs, sorted, from formats.tsv at configure time (cmake/pronom.cmake);
// the last entry is an empty sentinel.
constexpr std::string_view kPronom[] = {
#include "pronom_formats.inc"
    "",
};
constexpr std::size_t kPronomCount = sizeof kPronom / sizeof kPronom[0] - 1;

// Every extended identifier of formats.def.
constexpr uint16_t kExtendedIds[] = {
#define FI_FORMAT(id, ...) id,
#include "extended/formats.def"
#undef FI_FORMAT
};

constexpr bool wellFormed(std::string_view p) {
    std::size_t i = p.starts_with("fmt/") ? 4 : p.starts_with("x-fmt/") ? 6 : 0;
    if (i == 0 || i == p.size() || p[i] == '0') return false;
    for (; i < p.size(); ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

constexpr bool inPronom(std::string_view p) {
    std::size_t lo = 0, hi = kPronomCount;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (kPronom[mid] == p) return true;
        if (kPronom[mid] < p) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

constexpr bool sortedPronom() {
    for (std::size_t i = 1; i < kPronomCount; ++i)
        if (!(kPronom[i - 1] < kPronom[i])) return false;
    return true;
}

constexpr bool extendedId(uint16_t id) {
    for (uint16_t e : kExtendedIds)
        if (e == id) return true;
    return false;
}

// 0 when every row is good, else the 1-based number of the first bad row.
constexpr std::size_t firstBadRow() {
    constexpr std::size_t n = sizeof kRows / sizeof kRows[0];
    for (std::size_t i = 0; i < n; ++i) {
        const FIPuidRow& r = kRows[i];
        const std::string_view name(r.name);
        if (!wellFormed(r.puid) || !extendedId(r.id)) return i + 1;
        if (TAVFI_PRONOM_CHECKED && !inPronom(r.puid)) return i + 1;
        if ((r.version == 0) != name.empty()) return i + 1;
        for (std::size_t j = 0; j < i; ++j)
            if (kRows[j].id == r.id && (kRows[j].version == r.version || (!name.empty() && name == kRows[j].name)))
                return i + 1;
    }
    return 0;
}

template <std::size_t Row>
struct PuidRowIsBad {
    static_assert(Row == 0, "puids.def: this row (counted from the first FI_PUID, 1-based) has a malformed PUID, "
                            "one that formats.tsv does not list, an identifier that formats.def does not have, a "
                            "version 0 with a name or a version with none, or a repeated (identifier, version)");
    static constexpr bool ok = true;
};
static_assert(PuidRowIsBad<firstBadRow()>::ok);
static_assert(sortedPronom(), "pronom_formats.inc is not sorted");

// The rows of each identifier, in the order written: rows[byId[first[i]] ..
// byId[first[i] + count[i]]) for identifier FIExtendedFirst + i, laid out at
// build time so that a lookup by identifier walks no other format's rows.
constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

constexpr uint16_t lastId() {
    uint16_t last = FIExtendedFirst;
    for (const FIPuidRow& r : kRows) last = r.id > last ? r.id : last;
    return last;
}
constexpr std::size_t kSpan = lastId() - FIExtendedFirst + 1u;

struct RowsById {
    std::array<uint16_t, kRowCount> byId{};
    std::array<uint16_t, kSpan> first{};
    std::array<uint16_t, kSpan> count{};
    constexpr RowsById() {
        for (const FIPuidRow& r : kRows) ++count[r.id - FIExtendedFirst];
        uint16_t at = 0;
        for (std::size_t i = 0; i < kSpan; ++i) first[i] = at, at = static_cast<uint16_t>(at + count[i]);
        std::array<uint16_t, kSpan> filled{};
        for (std::size_t k = 0; k < kRowCount; ++k) {
            const std::size_t i = kRows[k].id - FIExtendedFirst;
            byId[first[i] + filled[i]++] = static_cast<uint16_t>(k);
        }
    }
};
constexpr RowsById kById;

// The rows of identifier id: [*begin, *begin + return value) of kById.byId.
std::size_t rowsOf(uint16_t id, const uint16_t** begin) {
    if (id < FIExtendedFirst || static_cast<std::size_t>(id - FIExtendedFirst) >= kSpan) return 0;
    const std::size_t i = id - FIExtendedFirst;
    *begin = kById.byId.data() + kById.first[i];
    return kById.count[i];
}

const FIPuidRow* findRow(uint16_t id, uint16_t version) {
    const uint16_t* rows = nullptr;
    for (std::size_t k = 0, n = rowsOf(id, &rows); k < n; ++k)
        if (kRows[rows[k]].version == version) return &kRows[rows[k]];
    return nullptr;
}

bool hasRows(uint16_t id) {
    const uint16_t* rows = nullptr;
    return rowsOf(id, &rows) != 0;
}

}  // namespace

uint16_t FIPuidOwner(uint16_t id) {
    for (int steps = 0; id != 0 && steps < 64; id = LOGetParent(id), ++steps)
        if (hasRows(id)) return id;
    return 0;
}

const FIPuidRow* FIPuidRows(uint32_t* count) {
    *count = static_cast<uint32_t>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

uint16_t FIPronomVersionNumber(uint16_t id, std::string_view name) {
    if (name.empty()) return 0;
    const uint16_t* rows = nullptr;
    for (std::size_t k = 0, n = rowsOf(id, &rows); k < n; ++k) {
        const FIPuidRow& r = kRows[rows[k]];
        if (r.version != 0 && name == r.name) return r.version;
    }
    return 0;
}

extern "C" {

const char* LOGetPuid(uint16_t id, uint16_t version) {
    const FIPuidRow* r = version != 0 ? findRow(id, version) : nullptr;
    if (r == nullptr) r = findRow(id, 0);
    return r != nullptr ? r->puid : nullptr;
}

const char* LOGetVersion(uint16_t id, uint16_t version) {
    const FIPuidRow* r = version != 0 ? findRow(id, version) : nullptr;
    return r != nullptr ? r->name : nullptr;
}

const char* FIGetAnswerPuid(const FIAnswer* answer) {
    if (answer == nullptr || answer->extendedId == 0) return nullptr;
    // The extended line's PUID stands for the best answer when the best
    // answer is that line's, or the program's answer names the same format.
    if (answer->id != answer->extendedId && !FIBestSameFormat(answer->id, answer->extendedId)) return nullptr;
    const uint16_t owner = FIPuidOwner(answer->extendedId);
    return owner != 0 ? LOGetPuid(owner, answer->version) : nullptr;
}

const char* FIGetAnswerVersion(const FIAnswer* answer) {
    if (answer == nullptr || answer->extendedId == 0 || answer->version == 0) return nullptr;
    if (answer->id != answer->extendedId && !FIBestSameFormat(answer->id, answer->extendedId)) return nullptr;
    return LOGetVersion(FIPuidOwner(answer->extendedId), answer->version);
}

}  // extern "C"
