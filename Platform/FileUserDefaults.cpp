#include "Platform/FileUserDefaults.h"

#include "Core/Integrations/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    std::optional<std::string> contents;
    try {
        contents = ConfigFile(m_file).read();
    } catch (const ConfigFileError &) {
        keepAside();
        return;
    }
    if (!contents)
        return;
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

    try {
        // Only the user may read the settings.
        writeAtomically(m_file, serialized(), 0600);
    } catch (const ConfigFileError &error) {
        m_lastWriteError = describe("Could not write the settings file", m_file, error.code());
        return;
    }
    m_lastWriteError.reset();
}

} // namespace stayvant
