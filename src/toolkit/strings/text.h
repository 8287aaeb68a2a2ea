// Text written into a caller's buffer, as the C API hands it out: cut to the
// room there is and always NUL-terminated (nothing at all when the buffer is
// null or has no room). The one implementation of that copy.
#ifndef TAVFI_SRC_TOOLKIT_STRINGS_TEXT_H
#define TAVFI_SRC_TOOLKIT_STRINGS_TEXT_H

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

// Builds a text piece by piece into buffer[0..size); what does not fit is
// dropped.
struct LOText {
    char* buffer;
    uint32_t size;
    uint32_t length = 0;

    LOText(char* b, uint32_t n) : buffer(n > 0 ? b : nullptr), size(b != nullptr ? n : 0) {
        if (buffer != nullptr) buffer[0] = '\0';
    }
    LOText& add(std::string_view s) {
        if (buffer == nullptr) return *this;
        std::size_t n = s.size();
        if (n > size - 1 - length) n = size - 1 - length;
        std::memcpy(buffer + length, s.data(), n);
        length += static_cast<uint32_t>(n);
        buffer[length] = '\0';
        return *this;
    }
    LOText& add(const char* s) { return s != nullptr ? add(std::string_view(s)) : *this; }
    LOText& number(uint32_t v) {
        char digits[12];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        return add(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
    }
};

// Copies text into buffer (size bytes of room), cut to size - 1 bytes.
inline void LOCopyText(const char* text, char* buffer, uint32_t size) { LOText(buffer, size).add(text); }

#endif
