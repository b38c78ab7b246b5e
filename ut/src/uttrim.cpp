// Trailing white space of fixed-width texts.
#include "ut/src/uttrim.h"

#include <cstring>

void exTrimRight(char* text, int n) {
    if (text == nullptr) return;
    const std::size_t len = std::strlen(text);
    // Bounding n by the length keeps the scan inside the text: "ab  cd" with n = 4 becomes "ab".
    std::size_t end = n <= 0 || static_cast<std::size_t>(n) > len ? len : static_cast<std::size_t>(n);
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
    text[end] = '\0';
}
