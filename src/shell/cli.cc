// Command line and version banner.
#include "shell/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "logic/admin_commands.h"
#include "shell/end_signals.h"
#include "util/error.h"
#include "util/log.h"
#include "version.h"

namespace opl {

std::string GetVersionString() {
  const bool dirty = OPL_WORKING_COPY_MODIFIED[0] != '\0';
  return StringFormat("v%s (%s%s)", OPL_VERSION, OPL_REVISION, dirty ? "-dirty" : "");
}

namespace {

[[noreturn]] void EndCommand(int status) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// "debug, info, warning, error, fatal": the level names in the order of the
// levels, for the help text (CLI11 would show the transformer's map).
std::string LevelNames() {
  std::string names;
  for (const auto& [name, level] : kLogLevelNames)
    names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace

std::string ProcessCli(int argc, char** argv) {
  // The program's name heads the usage line of the help.
  CLI::App cli("", "orvanta-pallock");
  std::string config_path;

  // Callbacks run after the whole line is read and before required options are
  // checked, so --version works without a configuration path.
  cli.add_flag_callback(
      "--log-colorless", [] { g_logger.SetColored(false); }, "Disable log coloring");
  std::map<std::string, Logger::Level> levels;
  for (const auto& [name, level] : kLogLevelNames) levels.emplace(name, level);
  cli.add_option_function<Logger::Level>(
         "-l,--log-level", [](const Logger::Level& level) { g_logger.SetMinLevel(level); },
         "Minimum event level to appear in the log\n(" + LevelNames() +
             "; any letter case; default info)")
      ->transform(CLI::CheckedTransformer(levels, CLI::ignore_case).description(""))
      ->type_name("LEVEL");
  cli.add_flag_callback(
      "-v,--version",
      [] {
        std::printf("Orvanta Pallock %s\n", GetVersionString().c_str());
        EndCommand(0);
      },
      "Print version and exit");
  // The administrator's commands need no display and start nothing, so they end
  // here without the exit routine and its cache clean-up, like --version.
  // --check is a flag on the configuration file named as for a session, so
  // "--check --strict FILE", "--check FILE --strict" and "--strict --check FILE"
  // all check FILE.
  CLI::Option* check =
      cli.add_flag("--check")->description("Check the configuration file and exit");
  CLI::Option* strict =
      cli.add_flag("--strict")
          ->description("With --check: end with status 2 when there are warnings");
  cli.add_flag_callback(
      "--hash-password",
      [] {
        ReleaseEndSignals();
        EndCommand(RunHashPassword());
      },
      "Read a quit password twice and print its hash for quitPasswordHash");
  cli.add_option("config-file", config_path, "Configuration file")->required();

  // The arguments arrive in the locale's multibyte encoding already.
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  try {
    cli.parse(args);  // CLI11 takes the arguments in reverse order
    // Not CLI11's own "needs", which the help would show as part of the name.
    if (strict->count() > 0 && check->count() == 0)
      throw CLI::RequiresError(strict->get_name(), check->get_name());
  } catch (const CLI::ParseError& error) {
    // Help and a mistyped line end before the session lock is taken: the cache
    // may belong to a session that runs.
    EndCommand(cli.exit(error) != 0 ? Error::kBadCliArguments : Error::kOk);
  }
  if (check->count() > 0) {
    ReleaseEndSignals();
    EndCommand(RunConfigCheck(config_path,
                              strict->count() > 0 ? CheckWarnings::kFail : CheckWarnings::kPass));
  }
  return config_path;
}

}  // namespace opl
