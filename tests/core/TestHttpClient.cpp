/*
 * Checks two things about reaching the search service. The HTTP client goes straight to the server
 * even when the environment names a proxy, yet it sends requests through a proxy set on the client
 * itself. ApplyLocalPauses shortens a job's waits from environment values only when the endpoint's
 * host is this machine. ScopedEnvironment changes process variables for one block and restores
 * them when the block ends, so the stale proxy cannot leak into later tests.
 */
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "../support/TestServer.h"
#include "StopFlag.h"
#include "job/Job.h"
#include "job/LocalPacing.h"
#include "net/HttpClient.h"

using namespace kobarin;

namespace {

// Sets environment variables for the length of a test and puts the old values back.
class ScopedEnvironment final {
public:
    // A null value unsets the variable, which here clears any no_proxy list that could exempt the
    // loopback address and hide whether the proxy was used.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            // The set flag is kept apart from the value because qgetenv gives the same empty array
            // for an unset variable and for one set to empty.
            m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            if (value != nullptr) {
                qputenv(name, value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // Each name must be listed once: with a repeat, the second record holds the value the first
    // one set, and restoring it last would leave that value behind.
    ~ScopedEnvironment() {
        for (const auto& [name, value, wasSet] : m_saved) {
            if (wasSet) {
                qputenv(name, value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

}  // namespace

TEST(HttpClient, AProxyOfTheEnvironmentIsNotUsedButASetOneIs) {
    test::TestServer server;
    StopFlag stop;
    HttpClient http;
    {
        // A stale proxy in the environment: nothing listens on port 1.
        const ScopedEnvironment stale({{"http_proxy", "http://127.0.0.1:1"},
                                       {"HTTP_PROXY", "http://127.0.0.1:1"},
                                       {"ALL_PROXY", "http://127.0.0.1:1"},
                                       {"all_proxy", "http://127.0.0.1:1"},
                                       {"no_proxy", nullptr},
                                       {"NO_PROXY", nullptr}});
        // This succeeds only if the environment's proxy was passed over.
        const auto direct = http.get(server.url("/direct"), "t", stop);
        ASSERT_TRUE(direct) << direct.error().toStdString();
        EXPECT_EQ(direct.value().status, 200);
    }
    http.proxy = "http://127.0.0.1:1";
    EXPECT_FALSE(http.get(server.url("/through"), "t", stop));
    // The server sees only the direct request, so the failing second one went to the set proxy and
    // never straight to the server.
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/direct"});
}

TEST(LocalPacing, TheShortcutsNeverApplyToAnEndpointOffThisMachine) {
    QProcessEnvironment environment;
    environment.insert("KOBARIN_LOCAL_REQUEST_PAUSE_MS", "0");
    environment.insert("KOBARIN_LOCAL_IMAGE_PAUSE_MS", "1");
    environment.insert("KOBARIN_LOCAL_RETRY_WAIT_MS", "2");
    const struct {
        const char* endpoint;
        bool local;
    } cases[] = {
        {"https://shopping.yahooapis.jp/ShoppingWebService/V3/itemSearch", false},
        {"http://127.0.0.1:8080/ShoppingWebService/V3/itemSearch", true},
        {"http://localhost/api", true},
        {"http://LOCALHOST/api", true},
        {"http://127.0.0.1.example.com/api", false},
        {"http://127.0.0.1@example.com/api", false},
        {"http://localhost.example.com/api", false},
        {"http://example.com/127.0.0.1", false},
    };
    for (const auto& c : cases) {
        JobSpec job;
        job.endpoint = QString::fromLatin1(c.endpoint);
        ApplyLocalPauses(job, environment);
        // Off this machine the defaults hold: 2000, 300, 5000 and 60000 ms. On it, the retry value
        // also sets the rate-limit wait.
        EXPECT_EQ(job.requestPauseMs, c.local ? 0 : 2000) << c.endpoint;
        EXPECT_EQ(job.imagePauseMs, c.local ? 1 : 300) << c.endpoint;
        EXPECT_EQ(job.retryWaitMs, c.local ? 2 : 5000) << c.endpoint;
        EXPECT_EQ(job.rateLimitWaitMs, c.local ? 2 : 60000) << c.endpoint;
    }
    // With no variables set, even a local endpoint keeps the defaults.
    JobSpec unset;
    unset.endpoint = QStringLiteral("http://127.0.0.1:8080/api");
    ApplyLocalPauses(unset, QProcessEnvironment());
    EXPECT_EQ(unset.requestPauseMs, 2000);
    EXPECT_EQ(unset.imagePauseMs, 300);
}
