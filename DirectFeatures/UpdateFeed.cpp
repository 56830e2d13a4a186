/*
 * Turns the feed's JSON text into releases that can be offered and picks one of them. parse()
 * walks the releases, and for each one usableFile() looks for a package that fits the architecture
 * and whose signature verifies. offer() then compares build numbers alone; version strings play no
 * part in the choice. The helpers report a missing or wrongly typed member as null or none, so odd
 * input leads to a skipped entry and not to an exception.
 */
#include "DirectFeatures/UpdateFeed.h"

#include <algorithm>

#include <QByteArray>
#include <QSysInfo>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace stayvant::UpdateFeed {

namespace {

using nlohmann::json;

// The pointer refers to the string inside the JSON value and is valid only as long as that value
// lives unchanged.
const std::string *stringMember(const json &object, std::string_view name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

std::optional<std::uint64_t> countMember(const json &object, std::string_view name)
{
    const auto it = object.find(name);
    // Negative numbers, fractions and numbers in quotes are refused: 12 passes, while -12, 12.5
    // and "12" do not.
    if (it == object.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// Upper-case digits are refused because the download later compares this text with lowerHex()
// output, which they could never equal.
bool isSha256Hex(const std::string &text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> base64(const std::string &text)
{
    // Without this option Qt would skip invalid characters and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

// The first file of ours in the release whose signature holds.
std::optional<Release> usableFile(const json &files, const std::string &version, std::uint64_t build,
                                  std::string_view arch, std::string_view publicKey)
{
    for (const json &file : files) {
        if (!file.is_object())
            continue;
        const std::string *kind = stringMember(file, "kind");
        const std::string *fileArch = stringMember(file, "arch");
        const std::string *url = stringMember(file, "url");
        const std::string *sha256 = stringMember(file, "sha256");
        const std::string *signature = stringMember(file, "signature");
        const std::optional<std::uint64_t> size = countMember(file, "size");
        // The plain checks come before the signature, so nothing is decoded or verified for a file
        // that could not be used anyway.
        if (!kind || *kind != "deb" || !fileArch || *fileArch != arch || !url || !isHttps(*url) || !sha256
            || !isSha256Hex(*sha256) || !signature || !size || *size == 0)
            continue;
        const std::optional<std::string> signatureBytes = base64(*signature);
        // Version and build come from the enclosing release, so a signature made for one build
        // does not hold when the file is listed under another. The address is not part of the
        // signed statement; the signed size and hash are what tie the downloaded bytes to it.
        Release release{UpdateStatement{*kind, *fileArch, version, build, *size, *sha256}, *url,
                        std::nullopt};
        if (!signatureBytes || !UpdateSignature::verify(publicKey, release.file, *signatureBytes))
            continue;
        return release;
    }
    return std::nullopt;
}

} // namespace

bool isHttps(std::string_view url)
{
    if (!url.starts_with("https://"))
        return false;
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

std::optional<std::vector<Release>> parse(std::string_view document, std::string_view arch,
                                          std::string_view publicKey)
{
    // Tested before parsing, so an oversized document costs no parsing work.
    if (document.size() > maximumSize)
        return std::nullopt;
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // ends at the next check.
    const json parsed = json::parse(document, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    const auto releases = parsed.find("releases");
    if (releases == parsed.end() || !releases->is_array())
        return std::nullopt;

    std::vector<Release> result;
    for (const json &release : *releases) {
        if (!release.is_object())
            continue;
        const std::string *version = stringMember(release, "version");
        const std::optional<std::uint64_t> build = countMember(release, "build");
        const auto files = release.find("files");
        if (!version || version->empty() || !build || files == release.end() || !files->is_array())
            continue;
        std::optional<Release> usable = usableFile(*files, *version, *build, arch, publicKey);
        if (!usable)
            continue;
        // A missing or non-https notes address drops only the notes; the release itself stays
        // usable.
        if (const std::string *notes = stringMember(release, "notes"); notes && isHttps(*notes))
            usable->notes = *notes;
        result.push_back(std::move(*usable));
    }
    // May be empty: the document was a feed, but held nothing usable. That differs from none.
    return result;
}

std::optional<Release> offer(const std::vector<Release> &releases, std::uint64_t ourBuild,
                             std::optional<std::uint64_t> skippedBuild)
{
    // With our build 120 and 125 skipped, the floor is 125: build 125 stays hidden and 126 is
    // offered. A skipped build below ours changes nothing.
    const std::uint64_t floor = std::max(ourBuild, skippedBuild.value_or(0));
    std::optional<Release> best;
    for (const Release &release : releases) {
        // Both comparisons are strict, so of two releases with the same build the earlier one in
        // the list wins.
        if (release.file.build > floor && (!best || release.file.build > best->file.build))
            best = release;
    }
    return best;
}

std::string debianArchitecture()
{
    const QString cpu = QSysInfo::buildCpuArchitecture();
    if (cpu == u"x86_64")
        return "amd64";
    if (cpu == u"i386")
        return "i386";
    // Has to come before the "arm" test, which would match "arm64" too and return armhf.
    if (cpu.startsWith(u"arm64"))
        return "arm64";
    if (cpu.startsWith(u"arm"))
        return "armhf";
    // Other names pass through unchanged.
    return cpu.toStdString();
}

} // namespace stayvant::UpdateFeed
