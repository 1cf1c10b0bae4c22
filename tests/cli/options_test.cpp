// The command line read into commands: every option lands in its field,
// and each bad value is a usage error that names the option.
#include "cli/options.h"

#include "cli/fetch_options.h"
#include "service/rate_limit.h"
#include "text/codepage.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokari::cli {
namespace {

// Puts a program name in front as argv[0], so argc is the argument count plus one. It points each
// argv entry at the buffer of a string in args, which lives until parseCommandLine returns.
Command parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vokari-cli");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Every save option in one command line, using both the short "-o" and the long forms; "-" is kept
// as the batch file's name as given.
TEST(CommandLine, EverySaveOptionLandsInItsField) {
    const Command command = parse({"save", "10020", "10040", "--batch-file", "-", "--dir", "songs", "-o",
                                   "{artist}/{index} {name}.mp3", "--archive", "archive.txt", "--tag", "--dry-run", "-q",
                                   "--jobs", "4", "--retries", "0", "--limit-rate", "500K", "--proxy", "127.0.0.1:3128"});
    const auto* save = std::get_if<SaveCommand>(&command);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->members, (std::vector<std::string>{"10020", "10040"}));
    EXPECT_EQ(save->batchFile, "-");
    EXPECT_EQ(save->dir, "songs");
    EXPECT_EQ(save->output, "{artist}/{index} {name}.mp3");
    EXPECT_EQ(save->archive, "archive.txt");
    EXPECT_TRUE(save->tag && save->dryRun && save->quiet);
    EXPECT_EQ(save->jobs, 4);
    EXPECT_EQ(save->network.retries, 0);
    // K counts in 1024s, so "500K" is 500 * 1024 = 512000 bytes.
    EXPECT_EQ(save->network.limitRate, 500u * 1024u);
    EXPECT_EQ(save->network.proxy, "127.0.0.1:3128");
}

// With only a member given: template "{name}.mp3", three retries, no rate limit, an empty proxy,
// and every flag and optional field unset.
TEST(CommandLine, DefaultsAreTodaysSave) {
    const Command command = parse({"save", "10020"});
    const auto* save = std::get_if<SaveCommand>(&command);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->output, "{name}.mp3");
    EXPECT_EQ(save->network.retries, 3);
    EXPECT_EQ(save->network.limitRate, std::nullopt);
    EXPECT_EQ(save->network.proxy, "");
    EXPECT_FALSE(save->archive || save->batchFile || save->tag || save->dryRun || save->quiet);
    // A batch file alone names members enough.
    EXPECT_TRUE(std::holds_alternative<SaveCommand>(parse({"save", "--batch-file", "members.txt"})));
}

// Eight jobs is accepted on list, while the case table below refuses nine. Choosing --jsonl leaves
// --json off.
TEST(CommandLine, ListTakesJsonLinesPagesAtOnceAndTheNetworkOptions) {
    const Command command = parse({"list", "10040", "--jsonl", "--jobs", "8", "--retries", "5", "--proxy", "[::1]:8080"});
    const auto* list = std::get_if<ListCommand>(&command);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->jsonl);
    EXPECT_FALSE(list->json);
    EXPECT_EQ(list->jobs, 8);
    EXPECT_EQ(list->network.retries, 5);
    EXPECT_EQ(list->network.proxy, "[::1]:8080");
}

// Here, reasonHolds is a piece of text that the usage error's reason must contain, and name gives
// each instantiated test its name.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* reasonHolds;
    VOKARI_PRINT_CASE_BY_NAME(UsageCase)
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// Each case must parse to a UsageError rather than a command. Its reason must contain the expected
// piece, and the whole reason is printed when it does not.
TEST_P(UsageErrors, NameTheOption) {
    const Command command = parse(GetParam().args);
    const auto* error = std::get_if<UsageError>(&command);
    ASSERT_TRUE(error);
    EXPECT_NE(error->reason.find(GetParam().reasonHolds), std::string::npos) << error->reason;
}

// "17592186044416M" is 2^44 MiB, which is 2^64 bytes and one past what a std::uint64_t holds, so
// it is refused as too large. The 20-digit number is also above the uint64 maximum. A rate of zero
// is refused in either form, and the only units are K and M. List refuses --limit-rate and more
// than one member, and save needs a member or a batch file.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    testing::Values(UsageCase{"RateZero", {"save", "1", "--limit-rate", "0"}, "--limit-rate 0"},
                    UsageCase{"RateZeroKilobytes", {"save", "1", "--limit-rate", "0K"}, "--limit-rate 0K"},
                    UsageCase{"RateNotANumber", {"save", "1", "--limit-rate", "abc"}, "--limit-rate abc"},
                    UsageCase{"RateInGigabytes", {"save", "1", "--limit-rate", "1G"}, "units are K"},
                    UsageCase{"RateTooLarge", {"save", "1", "--limit-rate", "17592186044416M"}, "too large"},
                    UsageCase{"RateLargerThanANumber", {"save", "1", "--limit-rate", "99999999999999999999"}, "too large"},
                    UsageCase{"RateWithAFraction", {"save", "1", "--limit-rate", "1.5M"}, "--limit-rate 1.5M"},
                    UsageCase{"RateOnList", {"list", "1", "--limit-rate", "5K"}, "--limit-rate"},
                    UsageCase{"RetriesNegative", {"save", "1", "--retries", "-1"}, "--retries"},
                    UsageCase{"RetriesNotANumber", {"list", "1", "--retries", "many"}, "--retries"},
                    UsageCase{"ProxyWithAScheme", {"save", "1", "--proxy", "http://proxy:3128"}, "--proxy"},
                    UsageCase{"ProxyWithoutPort", {"list", "1", "--proxy", "proxy"}, "--proxy"},
                    UsageCase{"ProxyPortZero", {"save", "1", "--proxy", "proxy:0"}, "--proxy"},
                    UsageCase{"ProxyPortTooLarge", {"save", "1", "--proxy", "proxy:65536"}, "--proxy"},
                    UsageCase{"ProxyEmpty", {"save", "1", "--proxy", ""}, "--proxy"},
                    UsageCase{"ProxyUserAndPassword", {"save", "1", "--proxy", "me:secret@proxy:3128"}, "--proxy"},
                    UsageCase{"TemplateAbsolute", {"save", "1", "-o", "/tmp/{name}.mp3"}, "--output"},
                    UsageCase{"TemplateClimbs", {"save", "1", "--output", "../{name}.mp3"}, "'..'"},
                    UsageCase{"TemplateUnknownField", {"save", "1", "-o", "{title}.mp3"}, "{title}"},
                    UsageCase{"TemplateLoneBrace", {"save", "1", "-o", "{name.mp3"}, "'{'"},
                    UsageCase{"JsonAndJsonLines", {"list", "1", "--json", "--jsonl"}, "--jsonl"},
                    UsageCase{"ListJobsTooMany", {"list", "1", "--jobs", "9"}, "--jobs"},
                    UsageCase{"SaveWithoutMembers", {"save", "--dir", "x"}, "MEMBER"},
                    UsageCase{"ListOfTwoMembers", {"list", "1", "2"}, "2"}),
    testing_support::caseName);

// Units are case-blind and binary, so "2M" = 2 * 1048576 = 2097152. The largest value accepted,
// 17592186044415M, is 2^64 - 2^20 bytes, so it still fits.
TEST(Rates, KAndMAreBinaryAndPlainNumbersAreBytes) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases{
        {"500K", 512000}, {"500k", 512000}, {"2M", 2097152}, {"2m", 2097152}, {"1", 1}, {"65536", 65536},
        {"17592186044415M", 17592186044415ull * 1024 * 1024}};
    for (const auto& [text, bytes] : cases) {
        std::string why;
        EXPECT_EQ(parseRate(text, why), bytes) << text << ": " << why;
    }
    // Every refusal must fill why. The refused forms are: empty text, a unit alone, a sign, a
    // space before the unit, a trailing "B", a doubled unit, the "T" unit and zero.
    for (const char* bad : {"", "K", "-1", "+5K", "5 K", "5KB", "5KK", "1T", "0M"}) {
        std::string why;
        EXPECT_EQ(parseRate(bad, why), std::nullopt) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// The host may hold letters, digits, dots, hyphens and underscores, or it may be a bracketed IPv6
// address. The port is digits only; "[::1]:65535" shows that 65535 is allowed.
TEST(Proxies, AreAHostOrAnAddressAndAPort) {
    for (const char* good : {"proxy:3128", "proxy.example:8080", "127.0.0.1:1", "[::1]:65535", "my-proxy_1:80"}) {
        EXPECT_TRUE(isHostAndPort(good)) << good;
    }
    // Refused forms: an empty host or port, a sign or trailing text in the port, a bracketed
    // address without a port, empty or unclosed brackets, a host starting with '-' or '.', and a
    // space or slash anywhere.
    for (const char* bad : {":3128", "proxy:", "proxy:+80", "proxy:80x", "[::1]", "[]:80", "[::1:80", "-proxy:80",
                            ".proxy:80", "pro xy:80", "proxy/x:80", "proxy:3128/"}) {
        EXPECT_FALSE(isHostAndPort(bad)) << bad;
    }
}

// The options reach the settings every fetch of the run reads.
TEST(CommandLine, TheNetworkOptionsBecomeTheRunsFetchSettings) {
    // Default network options give a direct connection, three retries and no rate limiter at all;
    // the null pointer stands for no limit.
    const FetchSettings direct = fetchSettingsFor({});
    EXPECT_TRUE(direct.proxy.empty());
    EXPECT_EQ(direct.retry.retries, 3);
    EXPECT_EQ(direct.rateLimit, nullptr);

    // The proxy goes back through textToUtf8 to compare as UTF-8. A set limit gives a non-null
    // limiter reporting 512000 bytes per second.
    const FetchSettings chosen = fetchSettingsFor({.proxy = "127.0.0.1:3128", .retries = 0, .limitRate = 512000});
    EXPECT_EQ(textToUtf8(chosen.proxy), "127.0.0.1:3128");
    EXPECT_EQ(chosen.retry.retries, 0);
    ASSERT_NE(chosen.rateLimit, nullptr);
    EXPECT_EQ(chosen.rateLimit->bytesPerSecond(), 512000u);
}

}  // namespace
}  // namespace vokari::cli
