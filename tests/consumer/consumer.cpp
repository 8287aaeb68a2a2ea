// A C++ program using the installed library through tavfi.hpp.
#include <cstdio>

#include <tavfi/tavfi.hpp>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::error_code ec;
    const auto r = tavfi::identify(argv[1], ec);
    if (!r) return 1;
    std::printf("%u %s %s\n", static_cast<unsigned>(r->id), r->name.c_str(), TAVFI_VERSION);
    return FIGetVersion() == TAVFI_VERSION_NUMBER ? 0 : 1;
}
