/*
 * Checks the way from a feed document to an offered update: signatures over a statement, parsing
 * of the releases, and the choice among them. Statements and feed entries come from the same
 * helper and are signed with a key made for the test, so an unchanged entry verifies and a case
 * can spoil one thing at a time. Parsing drops an unusable release but keeps the rest, and gives
 * no result when the document as a whole is no feed. The choice is tested on ready-made releases,
 * without JSON or signatures.
 */
#include "DirectFeatures/UpdateFeed.h"

#include "tests/DirectFeatures/TestSigningKey.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stayvant;
using nlohmann::json;
using stayvant::testing::TestSigningKey;

namespace {

const std::string packageBytes = "!<arch>\ndebian-binary   a Debian package, or what stands for one\n";

// Derives version, size and hash from its arguments, so statementFor(7) has version "0.3.7" and
// build 7, and other bytes give another hash.
UpdateStatement statementFor(std::uint64_t build, const std::string &bytes = packageBytes)
{
    return UpdateStatement{"deb", "amd64",      "0.3." + std::to_string(build),
                           build, bytes.size(), UpdateSignature::sha256Hex(bytes)};
}

TEST(UpdateSignature, OnlyTheSignedStatementOfTheReceivedFileByTheKeyPasses)
{
    const TestSigningKey key;
    const TestSigningKey otherKey;
    const UpdateStatement signedStatement = statementFor(7);
    const std::string signature = key.sign(signedStatement);

    std::string flippedFile = packageBytes;
    // Flipping one bit keeps the length, so the statement made from this file differs from the
    // signed one in its hash alone.
    flippedFile[3] ^= 0x01;
    UpdateStatement flippedStatement = signedStatement;
    // Turns '0' into '1', so "0.3.7" becomes "1.3.7": still a plausible version, but not the
    // signed one.
    flippedStatement.version[0] ^= 0x01;
    UpdateStatement swappedBuild = signedStatement;
    swappedBuild.build = 8; // an old signed file offered as a newer build
    std::string flippedSignature = signature;
    flippedSignature[10] ^= 0x01;

    struct Case
    {
        const char *name;
        std::string publicKey;
        UpdateStatement statement;
        std::string signature;
        bool passes;
    };
    // Besides the first row, each changes one of the three inputs to verify. A signature or key
    // one byte short must give false, not an exception.
    const Case cases[] = {
        {"as signed", key.publicKey(), signedStatement, signature, true},
        {"a flipped byte in the file", key.publicKey(), statementFor(7, flippedFile), signature, false},
        {"a flipped byte in the statement", key.publicKey(), flippedStatement, signature, false},
        {"a flipped byte in the signature", key.publicKey(), signedStatement, flippedSignature, false},
        {"another key", otherKey.publicKey(), signedStatement, signature, false},
        {"a swapped build", key.publicKey(), swappedBuild, signature, false},
        {"a 63-byte signature", key.publicKey(), signedStatement, signature.substr(0, 63), false},
        {"a 31-byte key", key.publicKey().substr(0, 31), signedStatement, signature, false},
    };
    for (const Case &each : cases)
        EXPECT_EQ(UpdateSignature::verify(each.publicKey, each.statement, each.signature), each.passes)
            << each.name;
}

// These are the exact bytes that get signed. Another order of lines, a changed space or a missing
// last line feed would make signatures over the present form fail.
TEST(UpdateSignature, TheStatementNamesEveryFactOnItsOwnLine)
{
    EXPECT_EQ(UpdateStatement({"deb", "amd64", "1.2.0", 42, 1000, "ab12"}).text(),
              "stayvant-update 1\nkind deb\narch amd64\nversion 1.2.0\nbuild 42\nsize 1000\nsha256 ab12\n");
}

// Builds feed entries signed by its own key and parses them with the public half. GoogleTest makes
// a new fixture for each test, so each has a fresh key.
class UpdateFeedTest : public ::testing::Test
{
protected:
    // The entry itself carries neither version nor build, although the signature covers both. They
    // have to come from the surrounding release, so release() passes its own build number on to
    // here.
    json file(std::uint64_t build) const
    {
        const UpdateStatement statement = statementFor(build);
        return {{"kind", "deb"},
                {"arch", "amd64"},
                {"url", "https://example.org/stayvant-" + std::to_string(build) + ".deb"},
                {"size", statement.size},
                {"sha256", statement.sha256},
                {"signature", key.signBase64(statement)}};
    }
    json release(std::uint64_t build) const
    {
        return {{"version", "0.3." + std::to_string(build)},
                {"build", build},
                {"notes", "https://example.org/notes"},
                {"files", json::array({file(build)})}};
    }
    // Gives the builds that survive parsing for amd64, in the order parsed. A document that is
    // refused is reported as a failure and then counts as an empty list, so the test goes on
    // without reading an absent value.
    std::vector<std::uint64_t> buildsOf(const json &releases) const
    {
        const auto parsed = UpdateFeed::parse(json{{"releases", releases}}.dump(), "amd64", key.publicKey());
        EXPECT_TRUE(parsed.has_value());
        std::vector<std::uint64_t> builds;
        for (const UpdateFeed::Release &each : parsed.value_or(std::vector<UpdateFeed::Release>{}))
            builds.push_back(each.file.build);
        return builds;
    }

    TestSigningKey key;
};

TEST_F(UpdateFeedTest, ReleasesThatCannotBeOfferedAreSkippedNotTheFeed)
{
    // Changes a fresh copy of a good release, so one row's damage does not reach another.
    const auto broken = [this](std::uint64_t build, auto change) {
        json each = release(build);
        change(each);
        return each;
    };
    // Each release has its own build number, so one let through by mistake shows up by number in
    // the result. Build 18 carries a genuine signature by the right key, but over the statement of
    // build 99. Build 20 has a file that is no object and one with no fields; neither may end the
    // parsing of the whole feed.
    const json releases = json::array({
        release(10),
        broken(11, [](json &r) { r.erase("version"); }),
        broken(12, [](json &r) { r["build"] = "12"; }),
        broken(13, [](json &r) { r["files"][0]["arch"] = "arm64"; }),
        broken(14, [](json &r) { r["files"][0]["url"] = "http://example.org/stayvant.deb"; }),
        broken(15, [](json &r) { r["files"][0]["kind"] = "rpm"; }),
        broken(16, [](json &r) { r["files"][0]["sha256"] = "ABCD"; }),
        broken(17, [](json &r) { r["files"][0]["signature"] = "not base64!"; }),
        broken(18, [this](json &r) { r["files"][0]["signature"] = key.signBase64(statementFor(99)); }),
        broken(19, [](json &r) { r["files"][0].erase("size"); }),
        broken(20,
               [](json &r) {
                   r["files"] = json::array({"a string", json::object()});
               }),
        "not a release",
        // a file of another architecture first, ours second: ours is offered
        broken(21,
               [this](json &r) {
                   json foreign = file(21);
                   foreign["arch"] = "arm64";
                   r["files"] = json::array({foreign, file(21)});
               }),
    });
    EXPECT_EQ(buildsOf(releases), (std::vector<std::uint64_t>{10, 21}));
}

TEST_F(UpdateFeedTest, ReleaseNotesOnlyAtAnHttpsAddress)
{
    json plain = release(5);
    // An http address costs the release its notes only, whereas the same scheme in a file's url,
    // as in build 14 above, costs the whole release.
    plain["notes"] = "http://example.org/notes";
    const auto parsed =
        UpdateFeed::parse(json{{"releases", {release(4), plain}}}.dump(), "amd64", key.publicKey());
    ASSERT_TRUE(parsed && parsed->size() == 2);
    EXPECT_EQ((*parsed)[0].notes, "https://example.org/notes");
    EXPECT_EQ((*parsed)[0].url, "https://example.org/stayvant-4.deb");
    EXPECT_EQ((*parsed)[1].notes, std::nullopt);
}

TEST_F(UpdateFeedTest, DocumentsThatAreNoFeed)
{
    // The padding alone is as long as the limit, so the document around it is certainly over it,
    // while its one release is good.
    json large = {{"releases", {release(4)}}, {"padding", std::string(UpdateFeed::maximumSize, 'x')}};
    for (const std::string &document :
         {std::string("[]"), std::string("{\"releases\":{}}"), std::string("{\"releases\":"), large.dump()})
        EXPECT_EQ(UpdateFeed::parse(document, "amd64", key.publicKey()), std::nullopt)
            << document.substr(0, 40);
}

TEST(UpdateFeed, OfferIsTheHighestBuildAboveOursAndTheSkippedOne)
{
    // Leaves the signatures out, since choosing an offer takes releases that are already parsed.
    const auto releases = [](std::initializer_list<std::uint64_t> builds) {
        std::vector<UpdateFeed::Release> result;
        for (std::uint64_t build : builds)
            result.push_back({statementFor(build), "https://example.org/p.deb", std::nullopt});
        return result;
    };
    struct Case
    {
        std::vector<UpdateFeed::Release> releases;
        std::uint64_t ours;
        std::optional<std::uint64_t> skipped;
        std::optional<std::uint64_t> offered;
    };
    // A build has to be above both ours and the skipped one. With ours 4 and 9 skipped, {5, 9}
    // offers nothing, not even 5, while {5, 9, 10} offers 10. With 2 skipped the bar stays at 4
    // and 9 is offered. The list need not be sorted: {3, 9, 5} gives 9. A build equal to ours is
    // no update.
    const Case cases[] = {
        {releases({3, 9, 5}), 4, std::nullopt, 9},
        {releases({3, 4}), 4, std::nullopt, std::nullopt},
        {releases({}), 4, std::nullopt, std::nullopt},
        {releases({5, 9}), 4, 9, std::nullopt},
        {releases({5, 9, 10}), 4, 9, 10},
        {releases({5, 9}), 4, 2, 9}, // a skipped build below ours changes nothing
    };
    for (const Case &each : cases) {
        const auto offer = UpdateFeed::offer(each.releases, each.ours, each.skipped);
        // Reduces the offer to its build number, so that no offer compares equal to an empty
        // expectation. In the failure message, skipped 0 stands for none.
        EXPECT_EQ(offer ? std::optional(offer->file.build) : std::nullopt, each.offered)
            << "ours " << each.ours << " skipped " << each.skipped.value_or(0);
    }
}

} // namespace
