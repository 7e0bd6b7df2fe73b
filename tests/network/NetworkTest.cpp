#include <gtest/gtest.h>

#include "Network/ConfigApiClientClient.h"
#include "Network/ConversionValuesApiClient.h"
#include "Network/EventServerLogApiClient.h"
#include "Network/EventServerLogRequest.h"
#include "Network/EventsApiClient.h"
#include "Network/MockNetworkManager.h"
#include "Network/NetworkManager.h"
#include "Network/RequestBuilder.h"
#include "Network/RequestDecoder.h"
#include "quillmar/platform/URLError.h"
#include "quillmar/simulated/InMemoryHttpTransport.h"
#include "quillmar/simulated/InMemoryUserDefaults.h"
#include "support/RunTask.h"

namespace quillmar::test {
namespace {

using Headers = std::map<std::string, std::string>;

TEST(RequestBuilder, joinsTheUrlAndSetsTheHeadersInTheirOrder) {
  const platform::HttpRequest plain = RequestBuilder().build();
  EXPECT_EQ(plain.url, Config::urlString);
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.timeout.count(), 60.0);
  EXPECT_TRUE(plain.body.empty());

  RequestBuilder builder({{"A", "default"}, {"B", "default"}}, "https://a.example");
  builder.post("/v2/x").headers({{"b", "first"}}).headers({{"b", "request"}, {"content-type", "text/html"}});
  builder.body(std::make_shared<PlainTextBodyContainer>(""));
  const platform::HttpRequest request = builder.build();
  EXPECT_EQ(request.url, "https://a.example//v2/x") << "nothing is normalised";
  EXPECT_EQ(request.headers,
            (Headers{{"A", "default"}, {"b", "request"}, {"Content-Length", "0"}, {"Content-Type", "text/plain"}}));
  EXPECT_EQ(RequestBuilder().delete_("x").build().method, "DELETE");
}

TEST(RequestBuilder, refusesWhatIsNoUrl) {
  const std::string good = "https://u:p%20@a-1.example:8443/v2/x?a=b&c=:@!$'()*+,;/?~#d%2f";
  EXPECT_EQ(RequestBuilder({}, good).build().url, good);
  EXPECT_EQ(RequestBuilder({}, "http://[::1]:1").get("x").build().url, "http://[::1]:1/x");
  EXPECT_THROW(RequestBuilder({}, "https://a").get("a b").build(), std::system_error);
  for (const char* url : {"",
                          "/x",
                          "not a url",
                          "1s://a",
                          "a_b://a",
                          "https:a.example",
                          "https://",
                          "https://:80",
                          "https://a:8o",
                          "https://a@b@c",
                          "https://a<b@c",
                          "https://[::1",
                          "https://[::g]",
                          "https://[]",
                          "https://[::1]x",
                          "https://a\xC3\xA4",
                          "https://a/%4",
                          "https://a/%4x",
                          "https://a?[0]",
                          "https://a#b#"}) {
    EXPECT_THROW(RequestBuilder({}, url).build(), std::system_error) << url;
  }
}

class Client : public ::testing::Test {
 protected:
  std::shared_ptr<simulated::ManualClock> clock =
      std::make_shared<simulated::ManualClock>(platform::Clock::TimePoint{});
  std::shared_ptr<simulated::InMemoryHttpTransport> transport = std::make_shared<simulated::InMemoryHttpTransport>(
      clock, [this](const platform::HttpRequest&) { return simulated::InMemoryAnswer{answer, {}, false}; });
  std::shared_ptr<NetworkManager> manager = std::make_shared<NetworkManager>(transport);
  platform::HttpResult answer{{}, "https://a.example/x", 200, "{}"};

  platform::HttpRequest request() const { return RequestBuilder({}, "https://a.example").get("x").build(); }
};

TEST_F(Client, statusDecidesBetweenSuccessAndTheThreeErrors) {
  const std::string invalid = "invalidRequest", server = "serverError", unexpected = "unexpectedStatusCode";
  for (const auto& [status, error] : {std::pair(200, std::string()),
                                      {299, ""},
                                      {100, unexpected},
                                      {399, unexpected},
                                      {400, invalid},
                                      {499, invalid},
                                      {500, server},
                                      {599, server},
                                      {600, unexpected}}) {
    answer.statusCode = status;
    EXPECT_EQ(failureOf(manager->perform(request()), clock), error) << status;
  }
}

TEST_F(Client, transportErrorsPassUnchanged) {
  answer = {platform::URLError::timedOut, "", {}, ""};
  EXPECT_EQ(failureOf(manager->perform(request()), clock), "timedOut");
  answer = {{}, "file:///x", {}, ""};
  EXPECT_EQ(failureOf(manager->perform(request()), clock), "badServerResponse");
  EXPECT_EQ(failureOf(manager->perform({}), clock), "unsupportedURL");
}

TEST_F(Client, configurationClientsAskWithTheBareKey) {
  answer.body = R"({"app_id":"x","sdk_enabled":false,"values":[],"lockWindows":{}})";
  EXPECT_EQ(runTask(ConversionValuesApiClient(manager, "abc", "https://a.example").fetchConversionValues(), clock),
            ConversionValues());
  EXPECT_FALSE(runTask(ConfigApiClientClient(manager, "", "https://a.example").fetchConfig(), clock).sdkEnabled);
  const auto requests = transport->requests();
  EXPECT_EQ(requests[0].url, "https://a.example/v2/conversionValues");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers, (Headers{{"Authorization", "abc"}}));
  EXPECT_EQ(requests[1].url, "https://a.example/ios/config");
  EXPECT_EQ(requests[1].headers, (Headers{{"Authorization", ""}})) << "an empty key is sent too";
}

TEST_F(Client, eventLogCarriesTheIdentifiersAndAFreshIdEachTime) {
  const auto defaults = std::make_shared<simulated::InMemoryUserDefaults>();
  EventServerLogApiClient client(manager, "abc", defaults, "https://a.example");
  answer.body = R"({"status":"ok","message":null})";
  EXPECT_EQ(runTask(client.logEvent("a \"quoted\" name"), clock), (EventServerLogResponse{"ok", {}, {}}));
  defaults->set("QuillmarId", "id-1");
  defaults->set("ServerAppId", "app-1");
  answer.body = R"({"status":1})";
  EXPECT_EQ(failureOf(client.logEvent("a"), clock), "typeMismatch: status: expected a string, found another number");
  const auto sent = [this](std::size_t i) {
    return RequestDecoder::decode<EventServerLogRequest>({"", 200, transport->requests()[i].body});
  };
  const std::string first = sent(0).eventId, second = sent(1).eventId;
  EXPECT_EQ(sent(0), (EventServerLogRequest{first, "a \"quoted\" name", "Unknown", "Unknown", "MANUAL", "2.0.0"}));
  EXPECT_EQ(sent(1), (EventServerLogRequest{second, "a", "id-1", "app-1", "MANUAL", "2.0.0"}));
  EXPECT_TRUE(first.size() == 36 && first != second);
  EXPECT_EQ(transport->requests()[0].headers.at("Content-Type"), "application/json");
}

TEST_F(Client, eventsClientSendsTheBytesAsTheyAre) {
  EventsApiClient client(manager, "abc", "https://a.example");
  const std::string bytes("{\"a\":\0\xFF", 7);
  runTask(client.sendEvent(bytes), clock);
  runTask(client.sendEvent(""), clock);
  EXPECT_EQ(transport->requests()[0].body, bytes);
  EXPECT_EQ(transport->requests()[1].headers.at("Content-Length"), "0");
}

TEST(MockNetworkManager, answersEverythingWithTheSameDocument) {
  EXPECT_EQ(MockNetworkManager::conversionValues.size(), 1104u);
  const auto manager = std::make_shared<MockNetworkManager>();
  const ConversionValues values = runTask(ConversionValuesApiClient(manager, "k").fetchConversionValues());
  EXPECT_EQ(values.lockWindows.at("window2").value, 168);
  EXPECT_EQ(runTask(EventsApiClient(manager, "k").sendEvent("x")), EventServerLogResponse());
  EXPECT_EQ(failureOf(manager->perform({})), "invalidURL");
}

}  // namespace
}  // namespace quillmar::test
