/*
 * Draws sixteen bytes from the kernel, overwrites the version and variant bits, then hands them to
 * a formatter that renders its sixteen bytes unaltered.
 */
#include "Core/Listener/RandomUUID.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace stayvant {

std::string uuidText(const std::array<std::uint8_t, 16> &bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string randomUUIDText()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder after
    // those already filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += std::size_t(got);
    }
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuidText(bytes);
}

} // namespace stayvant
