#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace stayvant {

// Moves files into the user's Trash.
class Trash
{
public:
    virtual ~Trash() = default;
    // False with the system's reason when the item stays where it is.
    virtual bool moveToTrash(const std::filesystem::path &path, std::string *error) = 0;
};

// The desktop's Trash under the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
class XdgTrash : public Trash
{
public:
    bool moveToTrash(const std::filesystem::path &path, std::string *error) override;
};

// Records what it was asked to trash; fails on request.
class FakeTrash : public Trash
{
public:
    bool moveToTrash(const std::filesystem::path &path, std::string *error) override;

    std::vector<std::filesystem::path> trashed;
    bool fails = false;
};

} // namespace stayvant
