// Start-up and shutdown of the agent, in the order the modes require.
#include "app/entry.h"

#include <cstdio>

#include <thread>

#include "agent/agent.h"
#include "ui/desktop.h"
#include "ui/tray.h"
#include "app/options.h"
#include "base/files.h"
#include "base/process.h"
#include "base/signal.h"
#include "base/text.h"
#include "base/version.h"
#include "nativehost/manifest.h"
#include "nativehost/nativehost.h"
#include "platform/install.h"
#include "settings/config.h"
#include "settings/logging.h"
#include "update/authenticode.h"
#include "update/update.h"

namespace navo {

bool isNativeHostStart(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (startsWith(a, "chrome-extension://") || a == "--native-host") return true;
  return false;
}

int runEntry(const std::vector<std::string>& args) {
  // Started by a browser as the extension's host: no option is parsed and
  // nothing else of the agent runs.
  if (isNativeHostStart(args)) return runNativeHost(args, standardInput(), standardOutput());
  const ParseOutcome parsed = parseOptions(args);
  if (parsed.kind == ParseOutcome::Help) {
    std::fputs(usageText().c_str(), stderr);
    return 0;
  }
  if (parsed.kind == ParseOutcome::Invalid) {
    std::fputs((parsed.error + "\n" + usageText()).c_str(), stderr);
    return 2;
  }
  const Options& opts = parsed.options;
  // The one-shot modes, whose reports end their lines with "\n" alone; the
  // signer report wins when both are asked for.
  if (!opts.signerInfo.empty() || opts.updateCheck) setBinaryStdio();
  if (!opts.signerInfo.empty()) return printSignerInfo(opts.signerInfo);
  if (opts.updateCheck) return runUpdateCheck();

  std::string dataDir = defaultDataDir();
  std::string configPath = joinPath(dataDir, "config.json");
  if (!opts.config.empty()) {
    configPath = absolutePath(opts.config);
    dataDir = parentPath(configPath);
  }
  // A folder we cannot create shows up later as a failed log or settings write.
  (void)makePrivateDirs(dataDir);
  setupLogging(joinPath(dataDir, "navo-print.log"));
  const std::string pageAddress = format("http://127.0.0.1:%d/", opts.port);

  // A copy started from anywhere else hands over to the installed one.
  if (!opts.noInstall && opts.config.empty()) {
    auto handedOver = maybeInstall(static_cast<int>(opts.port), opts.background);
    if (!handedOver) {
      logf("install: %v", handedOver.error());
      showError("Navo Print couldn't install: " + handedOver.error().message());
      return 1;
    }
    if (*handedOver) return 0;
  }

  auto store = loadConfig(configPath);
  if (!store) {
    logf("reading config: %v", store.error());
    showError("Navo Print couldn't read its settings: " + store.error().message());
    return 1;
  }
  logf("Navo Print %s starting (%s, data in %s)", kVersion, osName(), dataDir);
  const bool installed = isInstalledCopy();
  if (installed) {
    if (auto r = registerNativeHost(); !r) logf("Navo Sticker host registration: %v", r.error());
  }

  // Before any task starts: on Linux every later thread inherits the
  // blocked quit signals, so only the waiter takes them.
  auto* quitSignal = new OnceSignal;
  installQuitTriggers([quitSignal] { quitSignal->fire(); });

  // The store, the agent and the root context live until the process ends;
  // the tasks are never joined, so nothing they use is ever freed.
  auto* root = new std::pair<Context, CancelFunc>(Context::withCancel(Context::background()));
  configStore* settings = store->release();
  Agent* agent = newAgent(*settings).release();
  if (!opts.watchDir.empty()) agent->setWatchOverride(absolutePath(opts.watchDir));
  std::thread([agent, ctx = root->first] { agent->Run(ctx); }).detach();
  if (installed) {
    updater* u = newUpdater(*settings, dataDir, launchUpdate).release();
    std::thread([u, ctx = root->first] { u->run(ctx); }).detach();
  }

  if (!opts.background) openBrowser(pageAddress);
  runUI(*agent, pageAddress, *quitSignal, [quitSignal] { quitSignal->fire(); });

  logf("Navo Print stopping");
  root->second();
  return 0;
}

}  // namespace navo
