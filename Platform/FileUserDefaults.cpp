#include "Platform/FileUserDefaults.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace stayvant {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int formatVersion = 1;
constexpr auto formatKey = "format";
constexpr auto valuesKey = "values";

json encode(const DefaultsValue &value)
{
    struct Encoder
    {
        json operator()(bool flag) const { return {{"bool", flag}}; }
        json operator()(std::int64_t integer) const { return {{"int", integer}}; }
        json operator()(double real) const { return {{"double", real}}; }
        json operator()(const std::string &text) const { return {{"string", text}}; }
        json operator()(Date date) const { return {{"date", secondsSince1970(date)}}; }
        json operator()(const std::vector<std::string> &texts) const { return {{"strings", texts}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<DefaultsValue> decode(const json &entry)
{
    if (!entry.is_object() || entry.size() != 1)
        return std::nullopt;
    const auto only = entry.begin();
    const std::string &tag = only.key();
    const json &payload = only.value();
    if (tag == "bool" && payload.is_boolean())
        return DefaultsValue(payload.get<bool>());
    if (tag == "int" && payload.is_number_integer()) {
        if (payload.is_number_unsigned() && payload.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return DefaultsValue(payload.get<std::int64_t>());
    }
    if (tag == "double" && payload.is_number())
        return DefaultsValue(payload.get<double>());
    if (tag == "string" && payload.is_string())
        return DefaultsValue(payload.get<std::string>());
    if (tag == "date" && payload.is_number())
        return DefaultsValue(dateFromSecondsSince1970(payload.get<double>()));
    if (tag == "strings" && payload.is_array()) {
        std::vector<std::string> texts;
        for (const json &item : payload) {
            if (!item.is_string())
                return std::nullopt;
            texts.push_back(item.get<std::string>());
        }
        return DefaultsValue(std::move(texts));
    }
    return std::nullopt;
}

std::string describe(const char *what, const fs::path &path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Reads the whole file. nullopt with errno 0 means there is no file.
std::optional<std::string> readFile(const fs::path &path, int &error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? 0 : errno;
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        contents.append(buffer, std::size_t(count));
    }
    ::close(fd);
    return contents;
}

bool writeAll(int fd, const std::string &data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0) {
            errno = EIO;
            return false;
        }
        written += std::size_t(count);
    }
    return true;
}

} // namespace

FileUserDefaults::FileUserDefaults(fs::path file)
    : m_file(std::move(file))
{
    load();
}

std::optional<fs::path> FileUserDefaults::defaultPath()
{
    fs::path base;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (config && fs::path(config).is_absolute())
        base = config;
    else if (home && fs::path(home).is_absolute())
        base = fs::path(home) / ".config";
    else
        return std::nullopt;
    return base / "Stayvant" / "settings.json";
}

void FileUserDefaults::load()
{
    int error = 0;
    const auto contents = readFile(m_file, error);
    if (!contents) {
        if (error != 0)
            keepAside();
        return;
    }
    const json document = json::parse(*contents, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains(valuesKey) || !document[valuesKey].is_object()) {
        keepAside();
        return;
    }
    for (const auto &[key, entry] : document[valuesKey].items()) {
        if (auto value = decode(entry))
            m_values.insert_or_assign(key, std::move(*value));
        else
            m_unknownEntries.insert_or_assign(key, entry.dump());
    }
}

void FileUserDefaults::keepAside()
{
    fs::path aside = m_file;
    aside += ".damaged";
    std::error_code error;
    for (int n = 2; fs::symlink_status(aside, error).type() != fs::file_type::not_found; ++n) {
        aside = m_file;
        aside += ".damaged-" + std::to_string(n);
    }
    if (std::rename(m_file.c_str(), aside.c_str()) == 0) {
        m_keptAside = aside;
        return;
    }
    // Never write over a file we could not keep.
    m_mayWrite = false;
    m_lastWriteError = describe("Could not set aside the unreadable settings file", m_file, errno);
}

std::optional<DefaultsValue> FileUserDefaults::object(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void FileUserDefaults::set(std::string_view key, DefaultsValue value)
{
    m_unknownEntries.erase(std::string(key));
    m_values.insert_or_assign(std::string(key), std::move(value));
    save();
}

void FileUserDefaults::remove(std::string_view key)
{
    m_unknownEntries.erase(std::string(key));
    if (auto it = m_values.find(key); it != m_values.end())
        m_values.erase(it);
    save();
}

std::string FileUserDefaults::serialized() const
{
    json values = json::object();
    for (const auto &[key, entry] : m_unknownEntries)
        values[key] = json::parse(entry);
    for (const auto &[key, value] : m_values)
        values[key] = encode(value);
    const json document{{formatKey, formatVersion}, {valuesKey, values}};
    // Invalid UTF-8 in a text must not make the whole file unwritable.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

void FileUserDefaults::save()
{
    if (!m_mayWrite)
        return;
    const fs::path folder = m_file.parent_path();
    std::error_code folderError;
    fs::create_directories(folder, folderError);
    if (folderError) {
        m_lastWriteError = "Could not create the settings folder " + folder.string() + ": " + folderError.message();
        return;
    }

    std::string temporary = m_file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        m_lastWriteError = describe("Could not write the settings file", m_file, errno);
        return;
    }
    int error = 0;
    if (!writeAll(fd, serialized()) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), m_file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        m_lastWriteError = describe("Could not write the settings file", m_file, error);
        return;
    }
    // Make the rename itself durable.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    m_lastWriteError.reset();
}

} // namespace stayvant
