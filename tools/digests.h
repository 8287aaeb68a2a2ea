// tavfi: the digests of --hash, from the system's libcrypto, loaded only
// when a digest is asked for.
#ifndef TAVFI_TOOLS_DIGESTS_H
#define TAVFI_TOOLS_DIGESTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "options.h"

struct evp_md_ctx_st;

namespace tool {

// Fetches the digest implementations that --hash asks for; false (with a
// message on stderr) when the crypto library has one of them not.
bool prepareDigests(uint8_t hashes);

// One thread's digests of one file at a time.
class Digests {
public:
    Digests() = default;
    ~Digests();
    Digests(const Digests&) = delete;
    Digests& operator=(const Digests&) = delete;

    void start(uint8_t hashes);
    void add(uint8_t hashes, const unsigned char* p, std::size_t n);
    // The digests asked for, in kHashNames order, hex, one after the other;
    // valid until the next start.
    const char* end(uint8_t hashes);

private:
    evp_md_ctx_st* ctx_[kHashCount] = {};
    std::string hex_;
};

}  // namespace tool

#endif
