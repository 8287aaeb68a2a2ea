#include "support.h"

#include <fstream>
#include <iterator>

namespace fitest {

std::string fixturePath(const std::string& name) { return std::string(TAVFI_FIXTURES) + "/" + name; }

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fitest
