#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// Where the user's zsh reads its rc file, and which shell the user logs in with.
namespace ShellRCPath {

// zsh reads $ZDOTDIR/.zshrc, and ZDOTDIR is often set in ~/.zshenv: only zsh itself can tell.
inline constexpr std::string_view question = "print -rn -- $'\\0'${ZDOTDIR:-$HOME}";
// A ~/.zshenv that waits must not hold up the application's start.
inline constexpr std::chrono::milliseconds answerLimit{1000};

// The login shell's program from the account database; none without an entry or a shell.
std::optional<std::filesystem::path> loginShell();

// The rc file's path: asks the login shell when it is zsh, else the zsh on the environment's PATH,
// with the given environment ("NAME=value" entries). Without an answer: the real home's .zshrc.
std::filesystem::path discover(const std::optional<std::filesystem::path> &loginShell,
                               const std::vector<std::string> &environment);
// This process's environment, as "NAME=value" entries.
std::vector<std::string> processEnvironment();
// The rc file zsh reads unless its ~/.zshenv moves it: $ZDOTDIR/.zshrc, else the real home's.
std::filesystem::path withoutAsking(const std::vector<std::string> &environment);

// The rc file named by zsh's answer: what follows its last NUL, when that is an absolute path to an
// existing folder; otherwise none.
std::optional<std::filesystem::path> fromAnswer(std::string_view answer);

} // namespace ShellRCPath

} // namespace stayvant
