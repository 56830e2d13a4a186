/*
 * Checks how a JSON text and a language code become an ordered list of donation links. The helpers
 * wrap a raw entry in the surrounding object and reduce the result to its titles, so that a table
 * row can state input and outcome in one line. The first test settles which items survive, the
 * second in what order they come and which payer they carry.
 */
#include "DirectFeatures/DonationLinks.h"

#include <gtest/gtest.h>

using namespace stayvant;
using DonationLinks::Link;
using DonationLinks::Payer;

namespace {

std::vector<std::string> titles(const std::vector<Link> &links)
{
    std::vector<std::string> result;
    for (const Link &each : links)
        result.push_back(each.title);
    return result;
}

// The entry is pasted in as raw JSON without quoting, so "null" yields a real null and a string
// value has to bring its own quotes.
std::string document(const std::string &entry)
{
    return R"({"VantorelDonationLinks": )" + entry + "}";
}

// Two kinds of bad input are told apart. A value of the wrong type, such as the number under
// "size", empties the whole list, even when the item before it is good. A missing or unsuitable
// URL or an empty title drops just that item: of A, B and C with http, HTTPS and https, C remains.
TEST(DonationLinks, WhichItemsBecomeLinks)
{
    struct Case
    {
        const char *name;
        std::string entry;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"no entry", "null", {}},
        {"a single dictionary", R"({"title": "A", "url": "https://a.example"})", {}},
        {"a number spoils the entry",
         R"([{"title": "A", "url": "https://a.example"}, {"title": "B", "size": 3}])",
         {}},
        {"not a dictionary spoils the entry", R"([{"title": "A", "url": "https://a.example"}, "B"])", {}},
        {"plain and capital schemes",
         R"([{"title": "A", "url": "http://a.example"}, {"title": "B", "url": "HTTPS://b.example"},
             {"title": "C", "url": "https://c.example/page"}])",
         {"C"}},
        {"no URL, or none to parse", R"([{"title": "A"}, {"title": "B", "url": "https://"}])", {}},
        {"empty title dropped, spaces kept",
         R"([{"title": "", "url": "https://a.example"}, {"title": "  ", "url": "https://b.example"}])",
         {"  "}},
        {"other keys ignored", R"([{"title": "A", "url": "https://a.example", "colour": "red"}])", {"A"}},
    };
    for (const Case &each : cases)
        EXPECT_EQ(titles(DonationLinks::links(document(each.entry), "en")), each.titles) << each.name;
    EXPECT_TRUE(DonationLinks::links("", "en").empty());
    EXPECT_TRUE(DonationLinks::links(R"({"other": []})", "en").empty());
}

// Links whose payer fits the language move forward and the rest keep their order: for "ru", E R1 N
// R2 becomes R1 R2 E N. For "en" and "de" the elsewhere link E already stands first, so the
// document's order remains.
TEST(DonationLinks, ServicesForTheLanguagesPayersComeFirst)
{
    const std::string items = document(R"([
        {"title": "E", "url": "https://e.example", "payer": "elsewhere"},
        {"title": "R1", "url": "https://r1.example", "payer": "russia"},
        {"title": "N", "url": "https://n.example", "payer": "Russia"},
        {"title": "R2", "url": "https://r2.example", "payer": "russia"}])");
    EXPECT_EQ(titles(DonationLinks::links(items, "ru")), (std::vector<std::string>{"R1", "R2", "E", "N"}));
    EXPECT_EQ(titles(DonationLinks::links(items, "en")), (std::vector<std::string>{"E", "R1", "N", "R2"}));
    EXPECT_EQ(titles(DonationLinks::links(items, "de")), (std::vector<std::string>{"E", "R1", "N", "R2"}));

    const std::vector<Link> links = DonationLinks::links(items, "en");
    EXPECT_EQ(links[0], (Link{"E", "https://e.example", Payer::elsewhere}));
    EXPECT_EQ(links[2].payer, std::nullopt); // "Russia" is no payer: no caption, never moved forward
}

} // namespace
