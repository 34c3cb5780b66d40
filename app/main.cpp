#include <QApplication>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/brelix_platform.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_size_signal.h"
#include "app/model/file_writer.h"
#include "app/model/platform_services.h"
#include "app/model/preference.h"
#include "app/platform/dbus_wake_lock.h"
#include "app/platform/host_device_info.h"
#include "app/platform/qt_locale_service.h"
#include "app/platform/qt_scheduler.h"
#include "app/platform/quit_signals.h"
#include "app/ui/shell/data_folder_check.h"
#include "app/ui/shell/data_folder_claim.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/my_app.h"
#include "app/ui/shell/page_home.h"
#include "app/ui/shell/shell_platform.h"
#include "host/program/plugin_host.h"

int main(int argc, char** argv) {
  quorvane::catchFileSizeSignal();
#ifdef __GLIBC__
  // One heap for every thread: a thread's own heap grows a page at a time, which made the record
  // list's load on its thread (some 100 MB of small blocks) 1.5 times as slow as on the UI thread.
  mallopt(M_ARENA_MAX, 1);
#endif
  // Before any thread starts: it may set HOME.
  const std::optional<quorvane::UserText> noHome = quorvane::settleHomeFolder();
  QApplication app(argc, argv);
  quorvane::installDocumentsFolder();
  quorvane::QtLocaleService locale;
  quorvane::AppLocalizations::setActive(quorvane::chooseLanguageCode(locale.uiLanguages()));
  if (const char* named = std::getenv("QUORVANE_DATA_DIR"); noHome && !(named && *named)) {
    quorvane::refuseStart(*noHome);
    return 1;
  }
  // Held until the program ends; a second start on the same folder stops here.
  quorvane::DataFolderLock folderLock;
  const quorvane::DataFolderClaim claim =
      quorvane::claimDataFolder(folderLock, quorvane::Preference::getAppDirectory());
  if (!claim.run) return 1;

  quorvane::QtScheduler scheduler;
  // Declared after the scheduler: the plug-ins stop their threads before the scheduler goes.
  host::PluginHost pluginHost([&scheduler](std::function<void()> task) { scheduler.post(std::move(task)); });
  std::string error;
  if (!pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
  }
  quorvane::BrelixPlatform::setDefaultMessenger(pluginHost.messenger());

  quorvane::GrantingPermissionService permissions;
  quorvane::DbusWakeLock wakeLock;
  quorvane::DesktopShellPlatform platform(permissions, &wakeLock);
  // Syncs and saves wait on this thread, never on the window's.
  quorvane::FileWriter writer(scheduler);
  quorvane::FileWriter::setCurrent(&writer);
  int rc = 0;
  {
    quorvane::MyApp myApp(scheduler, locale, platform);
    myApp.window().show();
    // The record list is read while the window comes up, so its first use seldom waits.
    myApp.home().startLoadingRecords();
    // A folder that cannot hold files is told by the window already; its lock's failure says no more.
    const bool folderUsable = !quorvane::dataFolderProblem(quorvane::Preference::getAppDirectory());
    if (!claim.notice.isEmpty() && folderUsable) myApp.window().navigator()->notifications()->enqueue(claim.notice);
    // A logout, a shutdown or Ctrl+C ends the program as a quit does, without the leave
    // questions nobody is there to answer; the saves below are still drained.
    quorvane::QuitSignals quitSignals([&myApp](int number) {
      std::fprintf(stderr, "quorvane: signal %d, quitting\n", number);
      myApp.window().quitWithoutQuestions();
    });
    // A second signal once the quit is under way changes nothing: it is passed over until the
    // process ends, through the drain below, the screens' end, the writer's join and the rest.
    quitSignals.keepCaughtAfterEnd();
    rc = app.exec();
    // The window stayed until the saves asked before it closed were heard and told; whatever was
    // asked after still reaches the disk, with what follows on it, before the screens go.
    while (!writer.settled()) {
      writer.waitIdle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
  quorvane::FileWriter::setCurrent(nullptr);
  quorvane::BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
  pluginHost.shutdown();
  return rc;
}
