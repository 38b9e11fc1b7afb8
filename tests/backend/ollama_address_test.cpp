// Which Ollama server gets the documents: loopback unless the user names another one.
#include "backend_harness.h"
#include "fake_ollama.h"
#include "ollama/ollama_address.h"
#include "ollama/ollama_client.h"
#include "ollama/ollama_services.h"

#include <gtest/gtest.h>

namespace {

// One parametrised case: the text a user types and the address normaliseOllamaUrl must return for
// it. An expected empty string means the input must be refused, so no accepted address can ever be
// expected as empty.
struct UrlCase {
    const char* typed;
    const char* normalised; // empty: refused
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

// The fixture adds nothing; each UrlCase in the instantiation below becomes its own test.
class OllamaUrlNormalising : public ::testing::TestWithParam<UrlCase> {};

// Searches the rows that recentLogs(50) returns for any message containing text. It returns false
// when none match, including when the log is empty.
bool logged(BackendHarness& h, const std::string& text) {
    for (const auto& row : h.app->store().recentLogs(50))
        if (row.message.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// Checks both outputs together. The result must equal the expected form, and the error must be
// empty exactly when the result is not, so a refusal always carries a reason and an accepted
// address never does.
TEST_P(OllamaUrlNormalising, MakesHostAndPortOrRefuses) {
    std::string error;
    const std::string got = normaliseOllamaUrl(GetParam().typed, &error);
    EXPECT_EQ(got, GetParam().normalised);
    EXPECT_EQ(error.empty(), got.size() > 0) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, OllamaUrlNormalising,
                         ::testing::Values(UrlCase{"http://gpu-box:11434", "http://gpu-box:11434"},
                                           UrlCase{"  gpu-box  ", "http://gpu-box:11434"},
                                           UrlCase{"HTTP://10.0.0.5:8080/", "http://10.0.0.5:8080"},
                                           UrlCase{"http://[fd00::5]:11434", "http://[fd00::5]:11434"},
                                           UrlCase{"localhost:11435", "http://localhost:11435"},
                                           UrlCase{"https://gpu-box:11434", ""}, UrlCase{"ftp://gpu-box", ""},
                                           UrlCase{"http://user:pw@gpu-box:11434", ""},
                                           UrlCase{"http://gpu-box:11434/api", ""},
                                           UrlCase{"http://gpu-box:11434?x=1", ""}, UrlCase{"http://gpu-box:0", ""},
                                           UrlCase{"http://gpu-box:99999", ""}, UrlCase{"http://gpu box", ""},
                                           UrlCase{"http://-gpu", ""}, UrlCase{"http://[fd00::5", ""},
                                           UrlCase{"", ""}));

// resolve takes the command-line value, the environment value, the saved setting and a warnings
// sink. Precedence is command line, then environment, then setting, then the loopback default.
// source names the winner, and remote is false for loopback hosts.
TEST(OllamaAddressChoice, ExplicitChoicesWinInOrderAndLoopbackIsTheOnlyDefault) {
    std::vector<std::string> warnings;
    auto c = OllamaAddress::resolve("", "", std::nullopt, &warnings);
    EXPECT_EQ(c.url, "http://127.0.0.1:11434");
    EXPECT_EQ(c.source, "default");
    EXPECT_FALSE(c.remote);

    // A bare host name from the setting gets the scheme and default port, and counts as remote.
    c = OllamaAddress::resolve("", "", std::string("gpu-box"), &warnings);
    EXPECT_EQ(c.url, "http://gpu-box:11434");
    EXPECT_EQ(c.source, "setting");
    EXPECT_TRUE(c.remote);

    c = OllamaAddress::resolve("", "http://10.0.0.7:11434", std::string("gpu-box"), &warnings);
    EXPECT_EQ(c.url, "http://10.0.0.7:11434");
    EXPECT_EQ(c.source, "environment");

    // localhost is not remote. No warnings so far, because every value given up to here was valid.
    c = OllamaAddress::resolve("http://localhost:9999", "http://10.0.0.7:11434", std::string("gpu-box"), &warnings);
    EXPECT_EQ(c.url, "http://localhost:9999");
    EXPECT_EQ(c.source, "command_line");
    EXPECT_FALSE(c.remote);
    EXPECT_TRUE(warnings.empty());

    // A broken variable or setting is named, never silently replaced by a guess.
    c = OllamaAddress::resolve("", "https://gpu-box", std::string("http://x/y"), &warnings);
    // Both invalid values fall through to the default rather than being repaired.
    EXPECT_EQ(c.source, "default");
    // warnings was still empty before this call, so both entries come from it, environment first,
    // then setting.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("VELLUMAR_OLLAMA_URL is ignored"), std::string::npos);
    EXPECT_NE(warnings[1].find("saved Ollama address is ignored"), std::string::npos);
}

// The user's choice is saved, applied at once (the next call goes to the new server), and
// said plainly in the system log; clearing it goes back to this machine.
TEST(OllamaAddressEndpoint, SavesAppliesAndAnnouncesTheAddress) {
    FakeOllama fake;
    fake.setModels({{"llama3.1:latest", 4'700'000'000, "llama", {"completion"}}});
    fake.start();
    BackendHarness h;

    // Before any POST nothing is saved, so the reply reports the command-line address the harness
    // starts with.
    auto r = h.get("/api/ollama/address");
    ASSERT_TRUE(r);
    EXPECT_EQ(BackendHarness::json(r)["source"], "command_line"); // the harness's closed port

    // Although a command-line address exists, a posted address reports source "setting", so the
    // endpoint's choice outranks the startup order that resolve applies.
    r = h.post("/api/ollama/address", Json{{"url", "http://gpu-box:11434"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    Json j = BackendHarness::json(r);
    EXPECT_EQ(j["url"], "http://gpu-box:11434");
    EXPECT_EQ(j["remote"], true);
    EXPECT_EQ(j["source"], "setting");
    // The same notice must appear both in the reply's message and in the system log.
    const std::string notice =
        "document text and scanned pages are sent to http://gpu-box:11434 for extraction and chat";
    EXPECT_NE(j["message"].get<std::string>().find(notice), std::string::npos);
    EXPECT_TRUE(logged(h, notice));
    EXPECT_EQ(h.app->store().setting(OllamaAddress::kSettingKey), std::optional<std::string>("http://gpu-box:11434"));
    // The live client's base URL changes without a restart, which is what "applied at once" rests
    // on.
    EXPECT_EQ(h.app->ollama().runtime->client().baseUrl(), "http://gpu-box:11434");

    // Another loopback server: the status answers from it straight away.
    r = h.post("/api/ollama/address", Json{{"url", fake.url()}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(BackendHarness::json(r)["remote"], false);
    // The status is read from the newly chosen fake server straight away, so online, remote and
    // address all reflect it.
    const Json ollama = BackendHarness::json(h.get("/api/system/status"))["processes"]["ollama"];
    EXPECT_EQ(ollama["online"], true);
    EXPECT_EQ(ollama["remote"], false);
    EXPECT_EQ(ollama["address"], fake.url());

    // A null url clears the choice. The setting row remains, holding an empty string, and the
    // address falls back to the loopback default rather than to the harness's command-line port.
    r = h.post("/api/ollama/address", Json{{"url", nullptr}});
    ASSERT_TRUE(r);
    j = BackendHarness::json(r);
    EXPECT_EQ(j["url"], "http://127.0.0.1:11434");
    EXPECT_EQ(j["source"], "default");
    EXPECT_EQ(h.app->store().setting(OllamaAddress::kSettingKey), std::optional<std::string>(""));
}

TEST(OllamaAddressEndpoint, RefusesWhatIsNotAPlainHttpAddress) {
    BackendHarness h;
    // Refused bodies: an https address, one with credentials, and a url that is not a string. Each
    // must get 422 with a non-empty detail.
    for (const Json& body : {Json{{"url", "https://gpu-box"}}, Json{{"url", "http://a@b"}}, Json{{"url", 5}}}) {
        auto r = h.post("/api/ollama/address", body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << body.dump();
        EXPECT_FALSE(BackendHarness::json(r)["detail"].get<std::string>().empty());
    }
    // After the refusals the client still points at the harness's address, and no setting row
    // exists at all, unlike the empty string that clearing leaves.
    EXPECT_EQ(h.app->ollama().runtime->client().baseUrl(), "http://127.0.0.1:9");
    EXPECT_FALSE(h.app->store().setting(OllamaAddress::kSettingKey).has_value());
}

// A server on another machine is not installed or started from here.
TEST(OllamaAddressEndpoint, NothingIsInstalledOrStartedForAnotherMachine) {
    BackendHarness h;
    // The address is saved with 200 even though nothing listens there; it is not probed first.
    ASSERT_EQ(h.post("/api/ollama/address", Json{{"url", "http://127.0.0.2:9"}})->status, 200);
    // Only 127.0.0.1, localhost and [::1] count as this machine; 127.0.0.2 stands in for
    // another one without any traffic leaving the host.
    auto r = h.postEmpty("/api/ollama/start");
    // Starting is refused with 503 for a non-local address, and the detail tells the user to start
    // it on that machine.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(BackendHarness::json(r)["detail"].get<std::string>().find("start it there"), std::string::npos);
}
