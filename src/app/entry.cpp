// Start-up and shutdown of the agent, in the order the modes require.
#include "app/entry.h"

#include <cstdio>

#include <mutex>

#include "agent/agent.h"
#include "app/options.h"
#include "base/files.h"
#include "base/process.h"
#include "base/signal.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/version.h"
#include "nativehost/end_request.h"
#include "nativehost/manifest.h"
#include "nativehost/nativehost.h"
#include "install/install.h"
#include "settings/config.h"
#include "settings/logging.h"
#include "ui/desktop.h"
#include "ui/peer.h"
#include "ui/tray.h"
#include "ui/web.h"
#include "update/authenticode.h"
#include "update/update.h"

namespace navo {
namespace {

constexpr auto kShutdownLimit = std::chrono::seconds(2);

std::string pageAddress(int port) { return format("http://127.0.0.1:%d/", port); }

// The port is taken. A copy of ours that answers there gets the user (its
// page opens); anything else ends this start with a message.
int portTaken(int port, const Error& bindError, const Options& opts) {
  if (portInUse(port)) {
    const PeerOwner owner = listenerOwner(port);
    if (owner.kind != PeerOwner::other) {
      if (!opts.background) openBrowser(pageAddress(port));
      return 0;
    }
    logf("port %d is held by another user of this PC (%s)", port, owner.detail);
    showError(format("Navo Print couldn't start: port %d is in use by another user of this PC, "
                     "who may be running Navo Print. Only one person at a time can run it here.",
                     port));
    return 1;
  }
  logf("can't open local port %d: %v", port, bindError);
  showError(format("Navo Print couldn't start: port %d is unavailable (%v).", port, bindError));
  return 1;
}

// "--uninstall" (what Apps & features runs): the running copy quits, which
// frees its program file, and this start removes the program. This start
// runs from the folder too: the folder's removal, which gives up after a
// minute, starts once the user has closed the confirmation.
int runUninstall(int port, const std::string& dataDir) {
  askRunningToQuit(port);
  const Uninstalled left = removeInstall(dataDir);
  const std::string note = left.note();
  showInfo("Navo Print has been removed from this PC." + (note.empty() ? "" : "\n\n" + note));
  if (auto r = removeFolder(dataDir); !r) {
    logf("uninstall: %v", r.error());
    showError("Navo Print couldn't remove itself: " + r.error().message());
    return 1;
  }
  logf("uninstalled");
  return 0;
}

// A task the agent can't run without had no thread.
int noTask(const char* what) {
  logf("couldn't start %s: no thread", what);
  showError(format("Navo Print couldn't start %s: the system would not start a thread for it.", what));
  return 1;
}

}  // namespace

bool isNativeHostStart(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (startsWith(a, "chrome-extension://") || a == "--native-host") return true;
  return false;
}

int runEntry(const std::vector<std::string>& args) {
  // Started by a browser as the extension's host: no option is parsed and
  // nothing else of the agent runs.
  if (isNativeHostStart(args)) {
    // An uninstall of the folder that the host runs from asks it to end.
    if (const std::string self = selfPath(); !self.empty()) watchForEndRequest(parentPath(self), endHostSession);
    return runNativeHost(args, standardInput(), standardOutput());
  }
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

  // Before any task starts: every later thread inherits the held signals,
  // so only the quit waiter of the tray takes them.
  holdQuitSignals();

  std::string dataDir = defaultDataDir();
  std::string configPath = joinPath(dataDir, "config.json");
  if (!opts.config.empty()) {
    configPath = absolutePath(opts.config);
    dataDir = parentPath(configPath);
  }
  // A folder we cannot create shows up later as a failed log or settings write.
  (void)makePrivateDirs(dataDir);
  setupLogging(joinPath(dataDir, "navo-print.log"));

  int port = static_cast<int>(opts.port);
  std::string pageURL = pageAddress(port);
  if (opts.uninstall) return runUninstall(port, dataDir);

  // A copy started from anywhere else hands over to the installed one;
  // before the port is taken, so that it can ask a running copy to quit.
  if (!opts.noInstall && opts.config.empty()) {
    auto handedOver = maybeInstall(port, opts.background, opts.allowDowngrade);
    if (!handedOver) {
      logf("install: %v", handedOver.error());
      showError("Navo Print couldn't install: " + handedOver.error().message());
      return 1;
    }
    if (*handedOver) return 0;
  }

  // The local port is the single-instance guard: taken before the settings
  // are read.
  auto listened = listenLocal(port);
  if (!listened) return portTaken(port, listened.error(), opts);
  httpServer* server = listened->release();
  if (port == 0) {  // a free port was asked for: the page is where it landed
    port = server->port();
    pageURL = pageAddress(port);
  }

  auto store = loadConfig(configPath);
  if (!store) {
    logf("reading config: %v", store.error());
    showError("Navo Print couldn't read its settings: " + store.error().message());
    return 1;
  }
  logf("Navo Print %s starting (%s, data in %s)", versionText(), osName(), dataDir);
  logf("local page at %s", pageURL);
  const bool installed = isInstalledCopy();
  if (installed) {
    if (auto r = registerNativeHost(); !r) logf("Navo Sticker host registration: %v", r.error());
  }

  prepareUI();
  // The store, the agent and the root context live until the process ends;
  // the tasks are never joined, so nothing they use is ever freed.
  auto* root = new std::pair<Context, CancelFunc>(Context::withCancel(Context::background()));
  configStore* settings = store->release();
  Agent* agent = newAgent(*settings).release();
  agent->setVersionText(versionText(), developmentBuild());
  if (!opts.watchDir.empty()) agent->setWatchOverride(absolutePath(opts.watchDir));
  // Ends when the run loop has returned: after a quit, once the results of
  // the last batch went to Navo Hub or into the job journal.
  auto* ran = new std::pair<Context, CancelFunc>(Context::withCancel(Context::background()));
  if (!startDetachedThread([agent, ctx = root->first, ran] {
        agent->Run(ctx);
        ran->second();
      }))
    return noTask("the agent");
  if (installed) {
    updater* u = newUpdater(*settings, dataDir, [port](const std::string& exe) { return launchUpdate(exe, port); })
                     .release();
    if (!startDetachedThread([u, ctx = root->first] { u->run(ctx); })) logf("couldn't start the updater: no thread");
  }

  auto* quitSignal = new OnceSignal;
  const std::function<void()> quit = [quitSignal] { quitSignal->fire(); };

  const auto uninstallNote = [](const std::string& dir) -> Result<std::string> { return TRY(uninstall(dir)).note(); };
  webServer* web = newWebServer(*agent, port, dataDir, quit, WebDeps{uninstallNote}).release();
  server->set_pre_routing_handler(web->handler());
  if (!startDetachedThread([server] {
        if (auto served = server->serve(); !served) logf("local page stopped: %v", served.error());
      }))
    return noTask("the local page");

  if (!opts.background) openBrowser(pageURL);
  announcePage(pageURL);

  // Once, by whoever comes first: the end of the tray's loop, or the system
  // ending the session (which waits for it). In order, within the 2 s: the
  // root context ends every task's waits; the page server stops accepting
  // and waits for its connection threads; what is left goes to the agent,
  // whose run loop joins its own loops (and their print jobs' follow-ups).
  // The tray's threads were joined in runUI. What may still run when main()
  // ends the process: the agent's thread if its last reports took longer,
  // the updater, an owner lookup or a name lookup waiting on the system, and
  // the quit's delay thread. Each uses only what it shares by a shared
  // pointer or what is never freed (the store, the agent, the log writer,
  // the lookups' state); main() skips the static destructors, so nothing
  // they touch goes before the system ends them with the process.
  auto* stopOnce = new std::once_flag;
  const std::function<void()> stop = [stopOnce, root, server, ran] {
    std::call_once(*stopOnce, [&] {
      logf("Navo Print stopping");
      const auto quitBy = Clock::now() + kShutdownLimit;
      root->second();
      (void)server->shutdown(kShutdownLimit);
      // What is left of the limit goes to the agent's last reports.
      (void)ran->first.wait(std::max<Clock::duration>(quitBy - Clock::now(), Clock::duration::zero()));
    });
  };
  runUI(*agent, pageURL, *quitSignal, quit, stop);
  stop();
  return 0;
}

}  // namespace navo
