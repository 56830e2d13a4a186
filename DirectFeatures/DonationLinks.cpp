/*
 * Turns a JSON document into the donation links to show. links() parses the text and checks its
 * entry as a whole, link() turns each item into a Link or rejects it, and ordered() brings the
 * preferred payer forward. A malformed document or entry gives an empty list, while one unusable
 * item costs only itself.
 */
#include "DirectFeatures/DonationLinks.h"

#include "Core/Texts/AppLanguage.h"
#include "DirectFeatures/BuildSettings.h"

#include <algorithm>

#include <QUrl>
#include <nlohmann/json.hpp>

namespace stayvant::DonationLinks {

namespace {

constexpr std::string_view entryName = "VantorelDonationLinks";
constexpr std::string_view securePrefix = "https://";

// link() relies on this check: reading a value that is not a string through get_ref would throw.
// Keys that link() does not use must hold strings too.
bool isDictionaryOfStrings(const nlohmann::json &item)
{
    return item.is_object()
           && std::ranges::all_of(item, [](const nlohmann::json &value) { return value.is_string(); });
}

} // namespace

std::optional<Link> link(const nlohmann::json &item)
{
    const auto title = item.find("title");
    if (title == item.end() || title->get_ref<const std::string &>().empty())
        return std::nullopt;
    const auto url = item.find("url");
    if (url == item.end())
        return std::nullopt;
    const auto &address = url->get_ref<const std::string &>();
    if (!address.starts_with(securePrefix))
        return std::nullopt;
    const QUrl parsed(QString::fromStdString(address), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;

    Link result{title->get<std::string>(), address, std::nullopt};
    // An unknown payer does not drop the link; it stays without one and so gets no caption.
    if (const auto payer = item.find("payer"); payer != item.end()) {
        if (*payer == "russia")
            result.payer = Payer::russia;
        else if (*payer == "elsewhere")
            result.payer = Payer::elsewhere;
    }
    return result;
}

std::vector<Link> ordered(std::vector<Link> links, Payer preferred)
{
    // Stable, so elsewhere, none, russia with russia preferred becomes russia, elsewhere, none.
    std::ranges::stable_partition(links, [preferred](const Link &each) { return each.payer == preferred; });
    return links;
}

Payer preferredPayer(std::string_view language)
{
    // Only the exact code "ru" matches; "ru-RU" counts as elsewhere.
    return language == "ru" ? Payer::russia : Payer::elsewhere;
}

std::vector<Link> links(std::string_view document, std::string_view language)
{
    // With exceptions off, text that is not JSON gives a discarded value, which the object test
    // below turns away.
    const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
    if (!parsed.is_object())
        return {};
    const auto entry = parsed.find(entryName);
    if (entry == parsed.end() || !entry->is_array() || !std::ranges::all_of(*entry, isDictionaryOfStrings))
        return {};
    std::vector<Link> result;
    for (const nlohmann::json &item : *entry) {
        if (std::optional<Link> each = link(item))
            result.push_back(std::move(*each));
    }
    return ordered(std::move(result), preferredPayer(language));
}

std::vector<Link> links()
{
    return links(donationLinksDocument, AppLanguage::current());
}

TextKey caption(Payer payer)
{
    return payer == Payer::russia ? TextKey("direct.donate.fromRussia")
                                  : TextKey("direct.donate.fromElsewhere");
}

} // namespace stayvant::DonationLinks
