/*
 * Reads the whole template into memory, has translated add the names and writes the result in
 * binary mode, so line endings stay as they are. The output is opened only after the translation
 * has succeeded, so a rejected template leaves an existing output file untouched. The exit code is
 * 2 for wrong usage and 1 for a failure.
 */
#include "Core/Texts/DesktopEntryTexts.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

// Writes the desktop entry with its actions' names in every interface language:
//   stayvant_desktop_entry <template> <output>
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <template> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const std::string out = stayvant::DesktopEntryTexts::translated(entry);
        std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
        file << out;
        // Closing flushes the buffer, so the check below catches a failed open as well as a failed
        // write.
        file.close();
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
        return 1;
    }
    return 0;
}
