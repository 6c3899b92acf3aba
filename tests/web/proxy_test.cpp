// The environment's proxies are honoured the way curl honours them: which variable applies to
// which address, the exceptions no_proxy makes, and the service's certificate still checked
// through an https proxy's tunnel.

#include "web/curl_exchange.h"

#include "support/loopback_sites.h"
#include "support/test_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace yejian::web {
namespace {

constexpr const char* proxy_variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the given proxy variables for one case, every other one unset; all unset again after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::vector<std::pair<std::string, std::string>>& variables)
    {
        clear();
        for (const auto& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() { clear(); }

private:
    static void clear()
    {
        for (const char* name : proxy_variables)
            ::unsetenv(name);
    }
};

class ProxyTest : public testing_support::LoopbackSitesTest {
protected:
    // The service's plain http host is not routed here: a request for it that goes straight
    // out cannot resolve the name, one that goes through the proxy lets the proxy resolve it
    // (and the proxy sends it on to the loopback site). Routed, libcurl would tunnel it
    // instead, as it does for any routed address.
    void SetUp() override
    {
        LoopbackSitesTest::SetUp();
        const char* routes = std::getenv("YEJIAN_CONNECT_TO");
        saved_routes_ = routes ? routes : "";
        std::string https_only;
        for (std::size_t start = 0; start < saved_routes_.size();) {
            const std::size_t end = std::min(saved_routes_.find(',', start), saved_routes_.size());
            const std::string entry = saved_routes_.substr(start, end - start);
            if (entry.rfind("yejian.example:80:", 0) != 0)
                https_only += (https_only.empty() ? "" : ",") + entry;
            start = end + 1;
        }
        ::setenv("YEJIAN_CONNECT_TO", https_only.c_str(), 1);
    }
    void TearDown() override { ::setenv("YEJIAN_CONNECT_TO", saved_routes_.c_str(), 1); }

    // A proxy of its own for each case, so that no case reuses a connection of another.
    static std::unique_ptr<testing_support::TestProxy> new_proxy()
    {
        return std::make_unique<testing_support::TestProxy>(
            std::map<std::string, int>{{"yejian.example:80", sites_->wire().port()}});
    }

    static Response get(const std::string& url)
    {
        Request request;
        request.url = url;
        request.timeouts = Timeouts{5000, 5000, 5000, 5000};
        return perform_exchange(request, RequestSettings::from_environment());
    }

    std::string saved_routes_;
};

TEST_F(ProxyTest, EachVariableAppliesWhereCurlAppliesIt)
{
    const std::string proxy = "PROXY";
    const std::string https_tunnel = "CONNECT 127.0.0.1:" + std::to_string(sites_->https().port()) + " HTTP/1.1";
    const std::string http_forward = "GET http://yejian.example/final HTTP/1.1";
    const std::string straight = "";
    struct Case {
        std::vector<std::pair<std::string, std::string>> variables;
        const char* url;
        std::string expected_request_line; // empty: the request went straight out
    };
    const Case cases[] = {
        {{}, "https://yejian.example/final", straight},
        {{}, "http://yejian.example/final", straight},
        {{{"https_proxy", proxy}}, "https://yejian.example/final", https_tunnel},
        {{{"HTTPS_PROXY", proxy}}, "https://yejian.example/final", https_tunnel},
        {{{"http_proxy", proxy}}, "http://yejian.example/final", http_forward},
        // An upper-case HTTP_PROXY is ignored, as curl ignores it: any CGI request can set it.
        {{{"HTTP_PROXY", proxy}}, "http://yejian.example/final", straight},
        {{{"https_proxy", proxy}}, "http://yejian.example/final", straight},
        {{{"http_proxy", proxy}}, "https://yejian.example/final", straight},
        {{{"all_proxy", proxy}}, "http://yejian.example/final", http_forward},
        {{{"ALL_PROXY", proxy}}, "https://yejian.example/final", https_tunnel},
        {{{"https_proxy", proxy}, {"no_proxy", "yejian.example"}}, "https://yejian.example/final", straight},
        {{{"all_proxy", proxy}, {"NO_PROXY", "example"}}, "http://yejian.example/final", straight},
        {{{"all_proxy", proxy}, {"no_proxy", "*"}}, "https://yejian.example/final", straight},
        {{{"all_proxy", proxy}, {"no_proxy", "other.example"}}, "https://yejian.example/final", https_tunnel},
    };
    for (const Case& c : cases) {
        const auto test_proxy = new_proxy();
        std::vector<std::pair<std::string, std::string>> variables;
        std::string described = c.url;
        for (const auto& [name, value] : c.variables) {
            variables.emplace_back(name, value == proxy ? test_proxy->address() : value);
            described += " " + name + "=" + value;
        }
        SCOPED_TRACE(described);
        ProxyEnvironment environment(variables);
        const Response response = get(c.url);
        const auto lines = test_proxy->take_request_lines();
        if (c.expected_request_line.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.expected_request_line});
        }
        if (c.expected_request_line.empty() && std::string(c.url).rfind("http:", 0) == 0) {
            // Straight out, the program had to resolve the unrouted name itself.
            EXPECT_EQ(transport_name(response.transport), "unresolved") << response.error;
            continue;
        }
        ASSERT_TRUE(response.completed()) << response.error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "final");
    }
}

TEST_F(ProxyTest, TheCertificateIsStillCheckedThroughTheTunnel)
{
    const auto proxy = new_proxy();
    ProxyEnvironment environment({{std::string("https_proxy"), proxy->address()}});
    for (const char* url : {"https://untrusted.yejian.example/final", "https://wrong-name.yejian.example/final"}) {
        const Response response = get(url);
        EXPECT_EQ(transport_name(response.transport), "tls-failed") << url << ": " << response.error;
        EXPECT_EQ(proxy->take_request_lines().size(), 1u) << url;
    }
}

TEST_F(ProxyTest, AProxyThatCannotBeReachedIsAFailureBeforeAnythingWasSent)
{
    ProxyEnvironment environment({{std::string("https_proxy"), std::string("http://127.0.0.1:1")}});
    const Response response = get("https://yejian.example/final");
    EXPECT_EQ(transport_name(response.transport), "refused") << response.error;
    EXPECT_TRUE(nothing_was_sent(response.transport));
}

} // namespace
} // namespace yejian::web
