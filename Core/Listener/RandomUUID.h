#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace stayvant {

// A random (version 4) UUID from the kernel's cryptographically secure source, in its canonical
// 36-character form with upper-case hexadecimal digits. Throws std::system_error when the kernel
// cannot give random bytes.
std::string randomUUIDText();

// The canonical upper-case text of 16 bytes, taken as they are.
std::string uuidText(const std::array<std::uint8_t, 16> &bytes);

} // namespace stayvant
