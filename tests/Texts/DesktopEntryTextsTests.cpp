/*
 * Checks the translated action names put into a desktop entry. One test gives a small entry to
 * DesktopEntryTexts::translated() and looks up the same texts in the core string tables, to find a
 * line for each language and action. The other sends the project's own entry through the same
 * function, writes the result to a temporary file and lets desktop-file-validate judge it. That
 * one needs STAYVANT_SOURCE_DIR and the validator.
 */
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/DesktopEntryTexts.h"
#include "Core/Texts/StringBundle.h"
#include "Core/Texts/TextCatalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace stayvant;

namespace {

// Gives an empty string when the language has no table or the table lacks the key. The line then
// expected has nothing after its "=", so an entry with a real name there does not match.
std::string translation(std::string_view language, std::string_view key)
{
    const auto table = StringBundle::core().openTable(language);
    const StringTable::Entry *entry = table ? table->find(key) : nullptr;
    return entry ? std::string(entry->format) : std::string();
}

// Runs the command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string &command)
{
    std::string output;
    // The shell joins standard error to standard output, so messages from either end up in the one
    // string.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, "could not start " + command};
    char buffer[512];
    // Reads until the pipe closes. This has to come before pclose(), since a command with much to
    // print would otherwise find nobody reading.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    const int status = pclose(pipe);
    // pclose() returns a wait status, not the exit code, which has to be unpacked from it. A
    // command ended by a signal counts as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace

TEST(DesktopEntryTexts, NamesEachActionInEveryLanguage)
{
    // The German name "Alt" is there to be replaced. The second action has no translated names, so
    // its lines must all be added.
    const std::string entry =
        DesktopEntryTexts::translated("[Desktop Entry]\nType=Application\nName=Stayvant\n"
                                      "Actions=settings;stop-keeping-awake;\n\n"
                                      "[Desktop Action settings]\nName=Settings…\nName[de]=Alt\n"
                                      "Exec=Stayvant --action=settings\n\n"
                                      "[Desktop Action stop-keeping-awake]\n"
                                      "Name=Stop Keeping Awake\nExec=Stayvant\n");
    EXPECT_NE(entry.find("Name[de]=Einstellungen…\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Name[de]=Alt"), std::string::npos) << "the tables' names replace older ones";
    EXPECT_NE(entry.find("Name=Settings…\nName["), std::string::npos) << "right under Name=";
    for (std::string_view language : AppLanguage::supported) {
        // English is the plain Name= line and gets no line of its own.
        if (language == "en")
            continue;
        SCOPED_TRACE(std::string(language));
        for (std::string_view key : {"menu.settings", "menu.stopKeepingAwake"}) {
            const std::string line =
                "Name[" + DesktopEntryTexts::locale(language) + "]=" + translation(language, key) + "\n";
            EXPECT_NE(entry.find(line), std::string::npos) << line;
        }
    }
    // Desktop entries write locales with an underscore. Chinese changes from a script to a
    // country, so swapping the hyphen would not be enough.
    EXPECT_EQ(DesktopEntryTexts::locale("pt-BR"), "pt_BR");
    EXPECT_EQ(DesktopEntryTexts::locale("zh-Hans"), "zh_CN");

    // An action without a catalogue text, or named otherwise than the menu, stops the build.
    EXPECT_THROW(DesktopEntryTexts::translated("[Desktop Action pause]\nName=Pause\n"),
                 std::invalid_argument);
    // This action does have a catalogue text, "Settings…", but the entry calls it something else.
    EXPECT_THROW(DesktopEntryTexts::translated("[Desktop Action settings]\nName=Preferences\n"),
                 std::invalid_argument);
}

// The entry as installed still passes the freedesktop.org validator.
TEST(DesktopEntryTexts, TheInstalledEntryIsValid)
{
    const char *source = std::getenv("STAYVANT_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "STAYVANT_SOURCE_DIR is not set: run the test through ctest";
    std::ifstream in(std::filesystem::path(source) / "Stayvant/stayvant.desktop", std::ios::binary);
    ASSERT_TRUE(in) << "cannot read Stayvant/stayvant.desktop";
    const std::string entry = DesktopEntryTexts::translated(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

    // The process id keeps test processes running at the same time out of each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("stayvant-" + std::to_string(getpid()) + ".desktop");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // validator opens the file.
    std::ofstream(file, std::ios::binary) << entry;
    const auto [status, output] = run("desktop-file-validate " + file.string());
    // Removed before the checks, because a failing ASSERT leaves the function at once and the file
    // would stay behind.
    std::filesystem::remove(file);
    // 127 is what the shell returns for a command it cannot find; told apart here from an entry
    // that was refused.
    ASSERT_NE(status, 127) << "desktop-file-validate is missing: scripts/install-deps.sh installs it";
    EXPECT_EQ(status, 0) << output << "\n" << entry;
    // Hints (such as two main categories) are advice; errors and warnings are faults.
    EXPECT_EQ(output.find("error:"), std::string::npos) << output;
    EXPECT_EQ(output.find("warning:"), std::string::npos) << output;
}
