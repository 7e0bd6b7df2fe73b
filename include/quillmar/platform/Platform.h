#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillmar/Export.h"
#include "quillmar/platform/AdAttributionKit.h"
#include "quillmar/platform/AttributionToken.h"
#include "quillmar/platform/Bundle.h"
#include "quillmar/platform/Clock.h"
#include "quillmar/platform/Device.h"
#include "quillmar/platform/Executor.h"
#include "quillmar/platform/FileManager.h"
#include "quillmar/platform/HttpTransport.h"
#include "quillmar/platform/LogSink.h"
#include "quillmar/platform/NotificationCenter.h"
#include "quillmar/platform/StoreKitAdNetwork.h"
#include "quillmar/platform/SubscriptionUpdates.h"
#include "quillmar/platform/UserDefaults.h"

namespace quillmar::platform {

/// Everything outside the library that the library touches. No member may be null, unless it says so.
struct Platform {
  std::shared_ptr<Executor> executor;
  /// Where the ad networks are called, one item at a time. Null: the serial queue on `executor` that events
  /// are handled on.
  std::shared_ptr<Executor> mainExecutor;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<HttpTransport> http;
  std::shared_ptr<FileManager> files;
  std::shared_ptr<UserDefaultsProvider> userDefaults;
  std::shared_ptr<StoreKitAdNetwork> storeKitAdNetwork;
  std::shared_ptr<AdAttributionKit> adAttributionKit;
  std::shared_ptr<Device> device;
  std::shared_ptr<NotificationCenter> notifications;
  std::shared_ptr<LogSink> logSink;
  /// Where the library prints the few lines that it writes beside the log, without their line ends. Called from any
  /// thread. Null: the standard output of the process.
  std::function<void(std::string_view line)> standardOutput;
  /// The event service: an origin, "https://host[:port]", with a path behind it or not. The library appends its own
  /// paths, such as "/ios/config"; a trailing "/" makes no difference. Empty: the one built in.
  std::string serviceUrl;
  std::shared_ptr<AttributionTokenProvider> attributionToken;
  std::shared_ptr<SubscriptionStatusUpdates> subscriptionUpdates;
  /// Where attribution tokens are exchanged, in the form of `serviceUrl`. Empty: the one built in.
  std::string attributionUrl;
};

/// What can be chosen about the platform's own adapters.
struct DefaultPlatformOptions {
  /// The folder for settings and documents. Empty: a folder of the user's own.
  std::string dataDirectory = {};
  /// Replaces the built-in event service (tests, staging); see `Platform::serviceUrl`.
  std::string serviceUrl = {};
  /// A file of trusted certificates (PEM) in place of the system's.
  std::string caFile = {};
  /// Replaces where attribution tokens are exchanged (tests, staging), likewise.
  std::string attributionUrl = {};
  /// The proxy for https, such as "http://proxy:3128", which sees no more than which hosts are called. Empty: none,
  /// unless `proxyFromEnvironment` is on. A user and a password stand in front of the host, with percent escapes where
  /// they hold ":", "/", "@" or "%": "http://user:pass%40word@proxy:3128". They go to the proxy as they are, so better
  /// by "https://". Plain http to a service, which is for tests, does without a proxy: it could read it. On Apple
  /// systems: the system's proxies are used, whatever is chosen here.
  std::string proxy = {};
  /// The largest answer of a service, counted after decompression; a larger one fails. The memory that an answer may
  /// take is proportional to it.
  std::size_t maxAnswerBytes = std::size_t{2} << 20U;
  /// Connections at a time, 1 to 1000; as many as a URL session opens to a host. A service that offers HTTP/2 gets one,
  /// for up to a hundred requests at a time.
  std::size_t maxConnections = 6;
  /// Asks the environment for the proxy when `proxy` is empty: https_proxy, else HTTPS_PROXY, for all hosts but those
  /// of no_proxy, else NO_PROXY ("*", or names, with all below them, addresses and networks, between commas). Once,
  /// now. A program that runs with more rights than whoever started it does not ask.
  bool proxyFromEnvironment = false;
};

/// The adapters of the system that the library was built for. On a system without StoreKit and AdAttributionKit the ad
/// networks do nothing and no subscription updates come; without AdServices the request for an attribution token fails.
/// Does no I/O: folders, files and connections are opened at their first use.
QUILLMAR_API Platform makeDefaultPlatform(const DefaultPlatformOptions& options = {});

/// The platform of `Quillmar::shared()`, and of the log. The first call without an earlier `setSharedPlatform` makes
/// the default one.
QUILLMAR_API const Platform& sharedPlatform();

/// Puts `platform` in the place of the default one. Call it before the library is first used: a `shared()` that exists
/// keeps the platform that it was made with, while the log moves to the sink of the new one. Any thread.
QUILLMAR_API void setSharedPlatform(Platform platform);

}  // namespace quillmar::platform
