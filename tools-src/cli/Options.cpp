#include "Options.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "Duration.h"

namespace quillmar::cli {
namespace {

constexpr const char* runFooter =
    R"(Configures the library with the key, reports the events of the input and prints, as JSON Lines, each call that the
library makes to the platform's ad attribution and a summary at the end. Time, HTTP and files are real; the device and
its ad network are simulated. Log lines and bad input lines go to standard error. An interrupt (SIGINT, SIGTERM) ends
the input; a second one ends the program. Without --key and --key-file, the key comes from the environment variable
QUILLMAR_KEY.

Input, one JSON object a line; blank lines are skipped:
  {"event":"purchase","params":{"revenue":9.99}}     report an event; revenue is a number or a text
  {"activate":"application"}  {"activate":"scene"}   the app, or one of its scenes, becomes active
  {"sleep":0.5}                                      wait, in seconds
  {"network":"pause"}  {"network":"resume"}          requests are held back from now on, or go on
  {"reset":true}                                     back to the unconfigured state
  {"configure":"KEY"}                                configure again
  {"consent":"grant"}  {"consent":"revoke"}          the user agrees, or does not: then all that is stored is erased
  {"attribution":"enable"}                           fetch the search-ads attribution, unless it is stored, and listen
                                                     for purchases; waits until both is done
  {"attribution":"disable"}                          listen no more
  {"subscription":{"transaction":{...},"renewalInfo":{...},"state":1}}
                                                     the platform reports a purchase: to the library when it listens,
                                                     else to nobody; "transactionVerified":false or
                                                     "renewalInfoVerified":false make it one with a bad signature)";

constexpr const char* serveFooter =
    R"(A development service for trying the library out. It is no production service: it takes every key, keeps nothing and
listens on the loopback interface only. Prints {"listening":URL} first, then each request as a JSON line, until SIGINT
or SIGTERM.)";

constexpr const char* simulateFooter =
    R"(Lives an install's whole life in milliseconds: the same library, on a virtual clock, with a service in the same
process. Two runs give the same output. The first launch, with the configuration of the library, is at
2026-01-01T09:00:00Z. The app becomes active again at the start of each later day (24, 48, ... hours after the first
launch) before that moment's lines, so that the configuration is refreshed and lock times are checked; not so when the
input has "activate" lines of its own.

Input, one JSON object a line, as for "quillmar run" but without "sleep", "attribution" and "subscription". Each may
say when it happens, as the time since the first launch:
  {"at":"2d4h30m","event":"purchase","params":{"revenue":9.99}}
Without "at" it happens at the time of the line before. A line that is earlier than the one before is an error; it
is left out. Automatic activations are listed only when they made the library call the platform. Of several completed
values the library sends the lowest-ranked one, as it does in an app.

Each call is judged by the platform's rules, and in the end stands what the advertiser receives. An ad of version 4 or
of AdAttributionKit (--ad) has three windows, which the platform counts in hours and the library in whole local days:
where they disagree, the platform's window stands in brackets. Which tier an install gets is up to the platform.)";

constexpr const char* checkFooter =
    R"(Says what is wrong with a configuration, as the service delivers it or as it is stored: which rules can never be sent,
and by which events that shows; ranges that overlap or leave a gap; values that the platform refuses; locks that never
come; and more. Each finding is an error (it cannot do what it says), a warning (it probably does something else than its
author thinks) or a note (worth knowing), with a code, the line, the JSON path, what will happen and what to do.

Exit status: 0 nothing but notes; 1 errors or warnings; 2 the configuration is unusable: the library would refuse it.)";

constexpr const char* inspectFooter =
    R"(Says what an install has stored: since when it is there, the window and the days left, the configuration and what is wrong
with it, the events by name, the last value that was sent, the attribution, which rules are complete, and what the next
event would send. The folder is that of "quillmar run", or one copied from a device. Nothing in it is changed: the files
are copied to a folder of their own first, also those of a running app.

Exit status: 0 all could be read; 1 something is missing, damaged or another program's, and is named; 2 the options cannot
be used.)";

const std::map<std::string, LogLevel> logLevels = {
    {"off", LogLevel::off}, {"error", LogLevel::error}, {"debug", LogLevel::debug}, {"info", LogLevel::info}};

const std::map<std::string, QuillmarLimits::Drop> drops = {{"oldest", QuillmarLimits::Drop::oldest},
                                                           {"newest", QuillmarLimits::Drop::newest}};

const std::map<std::string, simulated::SignedAd> ads = {{"skan3", simulated::SignedAd::skAdNetwork3},
                                                        {"skan4", simulated::SignedAd::skAdNetwork4},
                                                        {"aak", simulated::SignedAd::adAttributionKit}};

// What an option's value must be. Each returns what is wrong, or nothing; some replace the value by a plainer form.

std::string notEmpty(const std::string& text) {
  return text.empty() ? "must not be empty" : "";
}

std::string inputFile(const std::string& path) {
  return path == "-" ? std::string() : CLI::ExistingFile(path);
}

std::string dataDirectory(std::string& path) {
  if (path.empty() || CLI::NonexistentPath(path).empty() == CLI::ExistingDirectory(path).empty()) {
    return "the name of a folder is expected, not \"" + path + "\"";
  }
  path = std::filesystem::absolute(path).lexically_normal().string();
  return {};
}

std::string existingDataDirectory(std::string& path) {
  const std::string wrong = CLI::ExistingDirectory(path);
  return wrong.empty() ? dataDirectory(path) : wrong;
}

std::string version(const std::string& text) {
  static const std::regex form("[0-9]+(\\.[0-9]+)*");
  return std::regex_match(text, form) && text.size() <= 20
             ? std::string()
             : "a version such as 17.4.1 is expected, not \"" + text + "\"";
}

/// To whole seconds.
std::string duration(std::string& text) {
  const auto length = parseDuration(text);
  if (!length) {
    return "a duration such as 3d2h or -1h30m is expected, not \"" + text + "\"";
  }
  text = std::to_string(length->count());
  return {};
}

std::string numberOfSeconds(const std::string& text) {
  double number = -1;
  // The comparison refuses what is not a number, too.
  return CLI::detail::lexical_cast(text, number) && number >= 0 && number <= 86400
             ? std::string()
             : "a number of seconds from 0 to 86400 is expected, not \"" + text + "\"";
}

bool isThisMachine(const std::string& host) {
  in_addr address{};
  return CLI::detail::to_lower(host) == "localhost" || host == "[::1]" ||
         (inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24U) == 127);
}

/// To an origin without a slash at its end. Key and token are secrets, so they go over plain HTTP only when they do not
/// leave the machine. A user name, a path or a query would make another part of the text the host.
std::string serviceUrl(std::string& text) {
  static const std::regex form(R"((https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:0*[1-9][0-9]{0,4})?/?)");
  std::smatch parts;
  if (!std::regex_match(text, parts, form) || (parts[3].matched && std::stoi(parts[3].str().substr(1)) > 65535)) {
    return "https://HOST[:PORT], or http://127.0.0.1[:PORT], is expected, not \"" + text + "\"";
  }
  if (parts[1] == "http" && !isThisMachine(parts[2])) {
    return "plain http:// goes to this machine only (127.0.0.0/8, [::1], localhost), not to \"" + text + "\"";
  }
  if (text.back() == '/') {
    text.pop_back();
  }
  return {};
}

std::string windowHours(const std::string& text) {
  static const std::regex form("[1-9][0-9]{0,4},[1-9][0-9]{0,4},[1-9][0-9]{0,4}");
  return std::regex_match(text, form) ? std::string()
                                      : "three numbers of hours such as 48,120,672 are expected, not \"" + text + "\"";
}

void addSeconds(CLI::App& command, const std::string& name, std::chrono::milliseconds& target,
                const std::string& help) {
  command
      .add_option_function<double>(
          name,
          [&target](double count) { target = std::chrono::milliseconds(static_cast<std::int64_t>(count * 1000)); },
          help)
      ->check(CLI::Validator(numberOfSeconds, ""))
      ->type_name("SECONDS")
      ->default_str(fmt::format("{}", target.count() / 1000));
}

void addSystemVersion(CLI::App& command, std::string& target) {
  command.add_option("--os-version", target, "the system version of the device")->check(version)->capture_default_str();
}

void addPage(CLI::App& command, std::string& target) {
  command.add_option("--html", target, "write the same to this file, as a page for a browser")
      ->check(notEmpty)
      ->type_name("FILE");
}

void addLibraryOptions(CLI::App& command, QuillmarOptions& options) {
  command.add_flag("--reliable-delivery", options.reliableDelivery,
                   "keep events and purchases on disk until the service has accepted them, and send them again");
  command.add_flag("--live-attribution", options.liveAttribution,
                   "take the search-ads attribution with identifiers that are integers, and ask again for it");
  command.add_flag("--update-both-networks", options.updateBothNetworks,
                   "tell values to SKAdNetwork, too, from system 18.0 on");
  command.add_flag("--strict-switch", options.strictSwitch,
                   "let the service's switch stop parked events and what is on its way, too");
  command.add_flag("--use-stored-configuration", options.useStoredConfiguration,
                   "go on with the configuration of the last run until it is fetched");
  command.add_flag("--send-user-agent", options.sendUserAgent, "tell the event service who asks, in \"User-Agent\"");
  command.add_flag("--only-complete-halves", options.onlyCompleteHalves,
                   "send, rank and lock by those halves of a rule that are complete");
  command.add_flag("--honour-single-bounds", options.honourSingleBounds, "let a single revenue bound of a rule count");
  command.add_flag("--never-send-lower", options.neverSendLower,
                   "send no value that ranks below the last one of its window");
  command.add_flag("--current-window-only", options.currentWindowOnly,
                   "let rules count the events of the current window only");
  command.add_flag("--skip-repeated-updates", options.skipRepeatedUpdates,
                   "send no update that repeats the last one of its window");
  command.add_flag("--skip-repeated-locks", options.skipRepeatedLocks, "send no lock for a window that is locked");
  command.add_flag("--require-consent", options.requireConsent,
                   R"(store, send and ask nothing before a line {"consent":"grant"})");
  command
      .add_option("--hold-events", options.eventsHeldForConsent,
                  "hold so many events that come before consent; others are dropped")
      ->capture_default_str();
  command.add_flag("--platform-windows", options.platformWindows,
                   "choose the window by the platform's hours in place of local days");
  QuillmarLimits& limits = options.limits;
  const auto addLimit = [&command](const char* name, std::size_t& target, const char* help) {
    command.add_option(name, target, help)->check(CLI::Range(1, 1'000'000'000))->type_name("COUNT");
  };
  addLimit("--max-parked", limits.parkedEvents, "how many events may wait for the configuration");
  addLimit("--max-queued", limits.queuedEvents, "how many events may wait for their turn");
  addLimit("--max-event-bytes", limits.eventBytes, "the largest event; a larger one is refused");
  command.add_option("--history-days", limits.historyDays, "forget events of the history that are older, at the start")
      ->check(CLI::Range(1, 36500))
      ->type_name("DAYS");
  command
      .add_option_function<std::string>(
          "--drop", [&limits](const std::string& name) { limits.drop = drops.at(name); },
          "which event goes when too many wait")
      ->check(CLI::IsMember(drops))
      ->default_str("oldest");
}

std::string keyFromFile(const std::string& path, const std::string& events) {
  if (path == "-" && events == "-") {
    throw UsageError("run: --key-file: standard input has the events; take them from elsewhere with --events");
  }
  std::ifstream file;
  if (path != "-") {
    file.open(path);
    if (!file) {
      throw UsageError("run: --key-file: cannot read " + path + ": " + std::strerror(errno));
    }
  }
  std::string key;
  std::getline(path == "-" ? std::cin : file, key);
  if (!key.empty() && key.back() == '\r') {
    key.pop_back();
  }
  if (key.empty()) {
    throw UsageError("run: --key-file: no key in the first line of " + path);
  }
  return key;
}

/// Of the command line, else of the file, else of the environment.
std::string verificationKey(const RunOptions& run, const std::string& keyFile) {
  if (!run.key.empty()) {
    return run.key;
  }
  if (!keyFile.empty()) {
    return keyFromFile(keyFile, run.events);
  }
  const char* const variable = std::getenv("QUILLMAR_KEY");
  if (variable == nullptr || *variable == '\0') {
    throw UsageError("run: a key is expected: --key, --key-file or QUILLMAR_KEY in the environment");
  }
  return variable;
}

void addRun(CLI::App& app, RunOptions& run, std::string& keyFile) {
  CLI::App& command = *app.add_subcommand("run", "Report events, in real time, to a real service")->footer(runFooter);
  CLI::Option* key =
      command
          .add_option("--key", run.key, "the verification key; the list of processes shows it, unlike the other ways")
          ->check(notEmpty);
  command.add_option("--key-file", keyFile, "the file whose first line is the key; -: standard input")
      ->check(CLI::Validator(inputFile, "FILE"))
      ->excludes(key);
  command
      .add_option("--service", run.service,
                  "the event service: https://..., or http:// to this machine (without it: an embedded\n"
                  "development service on a free port)")
      ->transform(CLI::Validator(serviceUrl, "URL"));
  command
      .add_option("--attribution-service", run.attributionService,
                  "where the attribution token is exchanged, in the same form (default: the event service)")
      ->transform(CLI::Validator(serviceUrl, "URL"));
  command
      .add_option("--attribution-token", run.attributionToken,
                  "the token (default: development-token when the embedded service is asked, else none: then\n"
                  "the platform has no token to give)")
      ->check(notEmpty);
  command
      .add_option("--data", run.dataDirectory,
                  "the folder for settings and documents (default: a folder of the user's own)")
      ->transform(CLI::Validator(dataDirectory, "DIR"));
  command.add_option("--events", run.events, "where the input comes from; -: standard input")
      ->check(CLI::Validator(inputFile, "FILE"))
      ->capture_default_str();
  addSystemVersion(command, run.osVersion);
  command
      .add_option_function<std::int64_t>(
          "--clock-offset", [&run](std::int64_t count) { run.clockOffset = std::chrono::seconds(count); },
          "shifts the clock, for example 3d2h or -1h30m, so that a later day can be tried on the\n"
          "same --data folder")
      ->transform(CLI::Validator(duration, ""))
      ->type_name("DURATION");
  command
      .add_option_function<std::string>(
          "--log-level", [&run](const std::string& name) { run.logLevel = logLevels.at(name); },
          "how much is logged; info is the most verbose level")
      ->check(CLI::IsMember(logLevels))
      ->default_str("off");
  command.add_option("--ca-file", run.caFile, "trusted certificates (PEM) in place of the system's")
      ->check(CLI::ExistingFile);
  command
      .add_option("--proxy", run.proxy,
                  "the proxy for https, such as http://USER:PASSWORD@proxy:3128; the list of processes shows it")
      ->check(notEmpty)
      ->type_name("URL");
  command.add_flag("--proxy-from-environment", run.proxyFromEnvironment,
                   "take the proxy, without --proxy, from https_proxy and no_proxy");
  addSeconds(command, "--drain-timeout", run.drainTimeout, "how long to wait, at the end, for what is in flight");
  command.add_flag("--mock", run.mock,
                   "the library's mock mode: no service is asked, so events wait for a configuration");
  command.add_flag("--explain", run.explain, "print, for each event, what became of it and why");
  command.add_flag("--health", run.health, "print, at the end, where each event is and what is wrong");
  addLibraryOptions(command, run.library);
}

void addServe(CLI::App& app, ServeOptions& serve) {
  CLI::App& command = *app.add_subcommand("serve", "A development service to report events to")->footer(serveFooter);
  command.add_option("--port", serve.port, "the port; 0: a free one")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  command.add_option("--config", serve.config, "the conversion values, as JSON (default: built in)")
      ->check(CLI::ExistingFile);
  CLI::Option* certificate =
      command.add_option("--tls-cert", serve.tlsCertificate, "serve HTTPS with this certificate (PEM)")
          ->check(CLI::ExistingFile);
  CLI::Option* key =
      command.add_option("--tls-key", serve.tlsKey, "the key of the certificate (PEM)")->check(CLI::ExistingFile);
  certificate->needs(key);
  key->needs(certificate);
  command.add_option("--status", serve.status, "answer each request with this HTTP status")
      ->check(CLI::Range(200, 599));
  command
      .add_option("--attribution-status", serve.attributionStatus,
                  "answer attribution tokens with this status, whatever the token (default: 200, or 400 for\n"
                  "none and for \"invalid-token\")")
      ->check(CLI::IsMember({"200", "400", "404", "500"}));
  addSeconds(command, "--delay", serve.delay, "wait before each answer");
  command.add_option("--fail-first", serve.failFirst, "answer so many requests with status 503 first")
      ->check(CLI::Range(0, 1'000'000))
      ->capture_default_str();
}

void addSimulate(CLI::App& app, SimulateOptions& simulate) {
  CLI::App& command =
      *app.add_subcommand("simulate", "A whole install's life on a virtual clock")->footer(simulateFooter);
  command.add_option("--config", simulate.config, "the conversion values that the service delivers, as JSON")
      ->required()
      ->check(CLI::ExistingFile);
  command.add_option("--events", simulate.events, "what happens; -: standard input")
      ->required()
      ->check(CLI::Validator(inputFile, "FILE"));
  addSystemVersion(command, simulate.osVersion);
  command.add_option("--days", simulate.days, "how long the life is; later lines are errors")
      ->check(CLI::Range(1, 3650))
      ->capture_default_str();
  command
      .add_option_function<std::string>(
          "--ad", [&simulate](const std::string& name) { simulate.ad = ads.at(name); },
          "how the ad was signed that led to the install (default: aak from system 18.0 on, else skan4 from\n"
          "16.1 on, else skan3)")
      ->check(CLI::IsMember(ads));
  command
      .add_option_function<std::string>(
          "--window-hours",
          [&simulate](const std::string& text) {
            std::istringstream hours(text);
            for (auto& length : simulate.windowHours) {
              int count = 0;
              hours >> count;
              hours.ignore();
              length = std::chrono::hours(count);
            }
          },
          "how long the platform's windows last")
      ->check(CLI::Validator(windowHours, ""))
      ->type_name("HOURS")
      ->default_str("48,120,672");
  command.add_flag("--json", simulate.json, "print JSON Lines in place of the table");
  addPage(command, simulate.html);
  command.add_flag("--explain", simulate.explain, "tell, below each event, what became of it and why");
  command.add_flag("--health", simulate.health, "tell, at the end, where each event is and what is wrong");
  command
      .add_option_function<std::int64_t>(
          "--service-down", [&simulate](std::int64_t count) { simulate.serviceDown = std::chrono::seconds(count); },
          "how long, from the first launch on, the service answers with status 503, for example 10m")
      ->transform(CLI::Validator(duration, ""))
      ->type_name("DURATION");
  addLibraryOptions(command, simulate.library);
}

void addCheck(CLI::App& app, CheckOptions& check) {
  CLI::App& command =
      *app.add_subcommand("check", "What is wrong with a configuration, before users find out")->footer(checkFooter);
  command.add_option("CONFIG", check.config, "the configuration, as JSON; -: standard input")
      ->required()
      ->check(CLI::Validator(inputFile, "FILE"));
  command.add_flag("--json", check.json, "print JSON Lines in place of text");
}

void addInspect(CLI::App& app, InspectOptions& inspect) {
  CLI::App& command = *app.add_subcommand("inspect", "What an install has stored")->footer(inspectFooter);
  command.add_option("--data", inspect.dataDirectory, "the folder for settings and documents")
      ->required()
      ->transform(CLI::Validator(existingDataDirectory, "DIR"));
  command.add_flag("--json", inspect.json, "print one JSON line in place of text");
  addPage(command, inspect.html);
}

}  // namespace

Command parseCommandLine(std::vector<std::string> arguments) {
  RunOptions run;
  ServeOptions serve;
  SimulateOptions simulate;
  CheckOptions check;
  InspectOptions inspect;
  CLI::App app("A host app in a box for the Quillmar library", "quillmar");
  app.set_version_flag("--version", "quillmar " QUILLMAR_VERSION);
  app.footer(
      "Exit status: 0 done; 1 done, but some input lines were bad or something failed; 2 the options cannot be used.");
  std::string keyFile;
  addRun(app, run, keyFile);
  addSimulate(app, simulate);
  addCheck(app, check);
  addInspect(app, inspect);
  addServe(app, serve);
  std::reverse(arguments.begin(), arguments.end());  // as the parser wants them
  try {
    app.parse(std::move(arguments));
  } catch (const CLI::Success& wish) {
    std::ostringstream text;
    app.exit(wish, text, text);
    return Information{text.str()};
  } catch (const CLI::ParseError& error) {
    const auto chosen = app.get_subcommands();
    throw UsageError((chosen.empty() ? "" : chosen.front()->get_name() + ": ") + error.what());
  }
  if (app.got_subcommand("run")) {
    run.key = verificationKey(run, keyFile);
    return run;
  }
  if (app.got_subcommand("serve")) {
    return serve;
  }
  if (app.got_subcommand("simulate")) {
    if (simulate.ad && !simulated::supports(simulate.osVersion, *simulate.ad)) {
      throw UsageError("simulate: --ad: system " + simulate.osVersion + " does not know ads signed for " +
                       std::string(rawValue(*simulate.ad)) + " (see --os-version)");
    }
    return simulate;
  }
  if (app.got_subcommand("check")) {
    return check;
  }
  if (app.got_subcommand("inspect")) {
    return inspect;
  }
  throw UsageError("a command is expected: run, simulate, check, inspect or serve (see quillmar --help)");
}

}  // namespace quillmar::cli
