#pragma once

#include "Core/Texts/TextCatalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace stayvant {

// The donation services of a build, read from a JSON document compiled in with the build setting
// STAYVANT_DONATION_LINKS. The services for the payers of the interface language come first.
namespace DonationLinks {

enum class Payer : std::uint8_t { russia, elsewhere };

struct Link
{
    std::string title;
    std::string url;
    std::optional<Payer> payer;

    friend bool operator==(const Link &, const Link &) = default;
};

// The document's "VantorelDonationLinks" entry, ordered for the language. A missing entry, or one
// that is not an array of objects whose values are all strings, gives none; unusable items are
// dropped.
std::vector<Link> links(std::string_view document, std::string_view language);

// The links of this build, ordered for the interface language in force.
std::vector<Link> links();

// One item: none without a title or without a valid URL that begins with "https://".
std::optional<Link> link(const nlohmann::json &item);

// Links of the preferred payer first; the order of the items otherwise.
std::vector<Link> ordered(std::vector<Link> links, Payer preferred);

Payer preferredPayer(std::string_view language);

TextKey caption(Payer payer);

} // namespace DonationLinks

} // namespace stayvant
