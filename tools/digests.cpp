// tavfi: --hash digests through libcrypto's EVP calls.
#include "digests.h"

#include <dlfcn.h>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstdio>

namespace tool {

namespace {

// Indexed like the bits of a hashes mask: bit k selects gDigests[k], kHashNames[k] and a Digests
// object's ctx_[k]. prepareDigests fills the entries asked for, and start reads them for each new
// digest.
const EVP_MD* gDigests[kHashCount] = {};

// libcrypto is loaded only when --hash asks for a digest: a run that does not
// hash pays nothing for it at start-up, and the system's shared library (with
// its security updates) is the one used.
struct Crypto {
    // decltype does not evaluate its operand, so these take the header's prototypes without making
    // the program link against libcrypto.
    decltype(&EVP_MD_fetch) mdFetch;
    decltype(&EVP_MD_CTX_new) ctxNew;
    decltype(&EVP_MD_CTX_free) ctxFree;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
};
Crypto gCrypto = {};

// Two steps are needed: TAVFI_STR expands its argument before TAVFI_STR2 quotes it. With a major
// version of 3 the name becomes libcrypto.so.3; a single step would quote the macro's own name.
#define TAVFI_STR2(x) #x
#define TAVFI_STR(x) TAVFI_STR2(x)
constexpr const char* kCryptoLibrary = "libcrypto.so." TAVFI_STR(OPENSSL_VERSION_MAJOR);

bool loadCrypto() {
    // gCrypto is assigned whole, and only after all six symbols were found, so one non-null member
    // proves the rest.
    if (gCrypto.final != nullptr) return true;
    void* lib = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "tavfi: --hash: cannot load %s: %s\n", kCryptoLibrary, dlerror());
        return false;
    }
    Crypto c;
    c.mdFetch = reinterpret_cast<decltype(c.mdFetch)>(dlsym(lib, "EVP_MD_fetch"));
    c.ctxNew = reinterpret_cast<decltype(c.ctxNew)>(dlsym(lib, "EVP_MD_CTX_new"));
    c.ctxFree = reinterpret_cast<decltype(c.ctxFree)>(dlsym(lib, "EVP_MD_CTX_free"));
    c.init = reinterpret_cast<decltype(c.init)>(dlsym(lib, "EVP_DigestInit_ex"));
    c.update = reinterpret_cast<decltype(c.update)>(dlsym(lib, "EVP_DigestUpdate"));
    c.final = reinterpret_cast<decltype(c.final)>(dlsym(lib, "EVP_DigestFinal_ex"));
    if (!c.mdFetch || !c.ctxNew || !c.ctxFree || !c.init || !c.update || !c.final) {
        std::fprintf(stderr, "tavfi: --hash: %s lacks the EVP digest calls\n", kCryptoLibrary);
        return false;
    }
    gCrypto = c;  // the library stays loaded for the rest of the run
    return true;
}

}  // namespace

// Must succeed for a mask before start is given it. It writes gCrypto and gDigests without a lock,
// so it belongs before any threads that hash. A mask of 0x05 fetches MD5 and SHA256; digests
// fetched before a failure are kept, and a later call skips them.
bool prepareDigests(uint8_t hashes) {
    static const char* const kFetch[kHashCount] = {"MD5", "SHA1", "SHA256", "SHA512"};
    if (hashes == 0) return true;
    if (!loadCrypto()) return false;
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0 || gDigests[k] != nullptr) continue;
        gDigests[k] = gCrypto.mdFetch(nullptr, kFetch[k], nullptr);  // once: no fetch per file
        if (gDigests[k] == nullptr) {
            std::fprintf(stderr, "tavfi: --hash %s: the crypto library does not offer it\n", kHashNames[k]);
            return false;
        }
    }
    return true;
}

Digests::~Digests() {
    for (auto& d : ctx_)
        if (d != nullptr) gCrypto.ctxFree(d);
}

// A context is made on first use and kept, so one object can hash file after file; init resets it
// each time.
void Digests::start(uint8_t hashes) {
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0) continue;
        if (ctx_[k] == nullptr) ctx_[k] = gCrypto.ctxNew();
        gCrypto.init(ctx_[k], gDigests[k], nullptr);
    }
}

// Takes the data in order, in pieces of any size. The mask may hold only bits given to start, as
// the other contexts may not exist.
void Digests::add(uint8_t hashes, const unsigned char* p, std::size_t n) {
    for (int k = 0; k < kHashCount; ++k)
        if ((hashes & (1u << k)) != 0) gCrypto.update(ctx_[k], p, n);
}

// Joins the digests in bit order with no separator: MD5 and SHA1 together give 32 + 40 = 72
// characters. The pointer is into hex_, so it holds only until the next end or the object's
// destruction. The contexts are finished here and need start before more data.
const char* Digests::end(uint8_t hashes) {
    static const char kDigits[] = "0123456789abcdef";
    hex_.clear();
    for (int k = 0; k < kHashCount; ++k) {
        if ((hashes & (1u << k)) == 0) continue;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        gCrypto.final(ctx_[k], md, &n);
        for (unsigned int i = 0; i < n; ++i) {
            // High half first: the byte 0xA7 becomes "a7".
            hex_.push_back(kDigits[md[i] >> 4]);
            hex_.push_back(kDigits[md[i] & 15]);
        }
    }
    return hex_.c_str();
}

}  // namespace tool
